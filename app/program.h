#pragma once
// The run from the first action to the exit status.

#include "console/console.h"

namespace conftrade::app {

// Arms the error trap, runs the program on console and gives back its exit
// status once it has ended: every file closed, row 25 blanked, the cursor
// shown where it stands, the screen presented. The terminal's own modes are
// the caller's to restore.
[[nodiscard]] int run_program(console::Console& console);

}  // namespace conftrade::app
