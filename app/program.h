#pragma once
// The run from the first action to the exit status.

#include <optional>

#include "console/console.h"
#include "console/failure.h"

namespace conftrade::app {

// Arms the error trap, runs the program on console and gives back its exit
// status once it has ended: every file closed, row 25 blanked, the cursor
// shown where it stands, the screen presented. The terminal's own modes are
// the caller's to restore.
[[nodiscard]] int run_program(console::Console& console);

// How a run ended.
struct RunOutcome {
  int exit_status = 0;
  console::RunEnd end = console::RunEnd::kLeft;
  // The error number that reached the error trap; nullopt when the run ended
  // without a failure.
  std::optional<int> trapped_error_number;
};

// run_program, telling also which failure, if any, ended the run.
[[nodiscard]] RunOutcome run_program_with_outcome(console::Console& console);

}  // namespace conftrade::app
