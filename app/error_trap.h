#pragma once
// The program's one failure handler: from the moment it is armed, every
// failure of a console or file operation ends here, and the run ends.

#include <functional>
#include <optional>

#include "console/console.h"
#include "console/failure.h"

namespace conftrade::app {

class ErrorTrap {
 public:
  explicit ErrorTrap(console::Console& console) : console_(console) {}

  // Runs work with the trap armed. A failure inside it (console::Failure, or
  // memory running out) is reported and ends the program: this throws
  // console::ProgramEnd, whatever happens.
  [[noreturn]] void run(const std::function<void()>& work);

  // Reports error_number: cursor to row 4, a beep, "File not found." for 53,
  // nothing more for any other number; then ends the program.
  [[noreturn]] void handle(int error_number);

  // The error number the trap was given; nullopt while nothing has failed.
  [[nodiscard]] std::optional<int> trapped_error_number() const {
    return trapped_failure_ ? std::optional<int>(trapped_failure_->error_number()) : std::nullopt;
  }
  // The failure the trap was given, with what it concerned.
  [[nodiscard]] const std::optional<console::Failure>& trapped_failure() const { return trapped_failure_; }

 private:
  // The report on the screen, then the end of the program.
  [[noreturn]] void report(int error_number);

  console::Console& console_;
  std::optional<console::Failure> trapped_failure_;
};

}  // namespace conftrade::app
