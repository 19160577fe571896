#pragma once
// The passes of the program: a step from the front, then the exchange, the
// save or the end it asks for.

#include "app/program_state.h"
#include "app/run_end.h"
#include "app/run_front.h"
#include "conference/pair_rules.h"

namespace conftrade::app {

// Runs pass after pass on the loaded table until the front chooses to save
// or to leave, or its keys end the run; gives back how the run ended. Every
// end but a failure comes back here as a value, and the loop closes the
// files for it. Failures are thrown (console/failure.h).
[[nodiscard]] RunEnd main_loop(ProgramState& state, RunFront& front);

// Makes the two conferences of pair trade places in the table.
void exchange_pair(ProgramState& state, const conference::ConferencePair& pair, conference::ProgressObserver& progress);

}  // namespace conftrade::app
