#pragma once
// The program's one failure handler: from the moment it is armed, every
// failure of a console or file operation ends here, and the run ends.

#include <functional>
#include <optional>

#include "app/run_end.h"
#include "console/failure.h"
#include "console/text_screen.h"

namespace conftrade::app {

class ErrorTrap {
 public:
  // The report goes on `screen`; a run without a screen gives none.
  explicit ErrorTrap(console::TextScreen* screen) : screen_(screen) {}

  // Runs work with the trap armed and gives back how it ended. A failure
  // inside it (console::Failure, or memory running out) is kept, reported
  // (cursor to row 4, a beep, "File not found." for 53, nothing more for
  // any other number), and the run ends kFailed.
  [[nodiscard]] RunEnd run(const std::function<RunEnd()>& work);

  // The failure the trap was given, with what it concerned.
  [[nodiscard]] const std::optional<console::Failure>& trapped_failure() const { return trapped_failure_; }

 private:
  void report(int error_number);

  console::TextScreen* screen_;
  std::optional<console::Failure> trapped_failure_;
};

}  // namespace conftrade::app
