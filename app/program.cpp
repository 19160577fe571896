// The interactive run inside the error trap, and what it hands to the words
// after it.

#include "app/program.h"

#include "app/emergency_words.h"
#include "app/error_trap.h"
#include "app/program_state.h"
#include "app/screen_front.h"
#include "app/start_up.h"

namespace conftrade::app {

UnsavedExchanges unsaved_in(const ProgramState& state) {
  return {state.exchanges, !state.order.as_loaded(), state.conference_path};
}

RunResult run_program(console::Console& console, const EndKnown& end_known, const UnsavedChanged& unsaved_changed) {
  RunResult result;
  console.files().set_emergency_wording(emergency_words);
  ErrorTrap trap(&console.screen());
  // The state is made inside the trap: even its tables' memory is guarded.
  result.end = trap.run([&console, &result, &unsaved_changed] {
    ProgramState state(console.files());
    ScreenFront front(console, unsaved_changed);
    const RunEnd end = start_up(state, front);
    if (end != RunEnd::kSaved) {
      result.unsaved = unsaved_in(state);
    }
    // The words after the abort screen name what the board is set to.
    if (end == RunEnd::kAborted) {
      result.conference_count = state.conference_count;
    }
    return end;
  });
  result.failure = trap.trapped_failure();
  result.recovered = console.files().recovered();
  result.recovered_name = console.files().claimed_name();
  if (end_known) {
    end_known(result.end);
  }
  console.files().close_all_files_at_exit();
  // A termination from outside leaves the screen as it stands, as the
  // emergency end does: the terminal's restore puts the prompt below it.
  if (result.end != RunEnd::kTerminated) {
    console.screen().finish();
    console.present();
  }
  return result;
}

}  // namespace conftrade::app
