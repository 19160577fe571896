/*
 * Catches console failures and exhausted memory thrown by the work, keeps them as one stored
 * failure and turns them into kFailed; an exception of another type passes through to the caller.
 */
#include "app/error_trap.h"

#include <new>
#include <string_view>

namespace conftrade::app {
namespace {

constexpr int kReportRow = 4;
constexpr std::string_view kFileNotFoundReport = "File not found.";

}  // namespace

RunEnd ErrorTrap::run(const std::function<RunEnd()>& work) {
  try {
    return work();
  } catch (const console::Failure& failure) {
    trapped_failure_ = failure;
  } catch (const std::bad_alloc&) {
    trapped_failure_ = console::Failure(console::kOutOfMemory);
  }
  report(trapped_failure_->error_number());
  return RunEnd::kFailed;
}

void ErrorTrap::report(int error_number) {
  // With no screen nothing is shown here; the stored failure is still there for the caller.
  if (screen_ == nullptr) {
    return;
  }
  screen_->locate(kReportRow, std::nullopt);
  screen_->beep();
  if (error_number == console::kFileNotFound) {
    screen_->print_text(kFileNotFoundReport, console::LineEnd::kYes);
  }
}

}  // namespace conftrade::app
