#pragma once
// The passes of the program: the main screen, the swap dialog, the exchange.

#include "app/program_state.h"

namespace conftrade::app {

// Runs pass after pass; the run ends inside the swap dialog (0 or 99) or
// through a failure. Never returns.
[[noreturn]] void main_loop(ProgramState& state);

// One pass: draws the main screen from the table, asks for a pair and
// exchanges the two blocks.
void run_pass(ProgramState& state);

}  // namespace conftrade::app
