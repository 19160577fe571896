#include "app/error_trap.h"

#include <new>

#include "console/failure.h"

namespace conftrade::app {
namespace {

constexpr int kReportRow = 4;
constexpr std::string_view kFileNotFoundReport = "File not found.";

}  // namespace

void ErrorTrap::run(const std::function<void()>& work) {
  try {
    work();
    // Every way through the program ends it; work that simply returns is
    // ended here the same way.
    throw console::ProgramEnd{console::RunEnd::kLeft};
  } catch (const console::Failure& failure) {
    trapped_failure_ = failure;
  } catch (const std::bad_alloc&) {
    trapped_failure_ = console::Failure(console::kOutOfMemory);
  }
  report(trapped_failure_->error_number());
}

void ErrorTrap::handle(int error_number) {
  trapped_failure_ = console::Failure(error_number);
  report(error_number);
}

void ErrorTrap::report(int error_number) {
  console::TextScreen& screen = console_.screen();
  screen.locate(kReportRow, std::nullopt);
  screen.beep();
  if (error_number == console::kFileNotFound) {
    screen.print_text(kFileNotFoundReport, console::LineEnd::kYes);
  }
  throw console::ProgramEnd{console::RunEnd::kFailed};
}

}  // namespace conftrade::app
