#pragma once
// The passes of the program: a choice from the front, then the exchange, the
// save or the leave it asks for.

#include "app/program_state.h"
#include "app/run_end.h"
#include "app/run_front.h"

namespace conftrade::app {

// Runs pass after pass on the loaded table until the front chooses to save
// or to leave, or its keys end the run; gives back how the run ended.
// Failures are thrown (console/failure.h).
[[nodiscard]] RunEnd main_loop(ProgramState& state, RunFront& front);

// Makes the two conferences of pair trade places in the table.
void exchange_pair(ProgramState& state, const screens::ConferencePair& pair, conference::ProgressObserver& progress);

}  // namespace conftrade::app
