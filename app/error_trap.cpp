#include "app/error_trap.h"

#include <new>

#include "console/failure.h"

namespace conftrade::app {
namespace {

constexpr int kReportRow = 4;
constexpr std::string_view kFileNotFoundReport = "File not found.";

}  // namespace

void ErrorTrap::run(const std::function<void()>& work) {
  int error_number = 0;
  try {
    work();
    // Every way through the program ends it; work that simply returns is
    // ended here the same way.
    throw console::ProgramEnd{0};
  } catch (const console::Failure& failure) {
    error_number = failure.error_number();
  } catch (const std::bad_alloc&) {
    error_number = console::kOutOfMemory;
  }
  handle(error_number);
}

void ErrorTrap::handle(int error_number) {
  trapped_error_number_ = error_number;
  console::TextScreen& screen = console_.screen();
  screen.locate(kReportRow, std::nullopt);
  screen.beep();
  if (error_number == console::kFileNotFound) {
    screen.print_text(kFileNotFoundReport, console::LineEnd::kYes);
  }
  throw console::ProgramEnd{0};
}

}  // namespace conftrade::app
