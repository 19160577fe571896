#include "app/program.h"

#include "app/error_trap.h"
#include "app/program_state.h"
#include "app/start_up.h"
#include "console/failure.h"

namespace conftrade::app {

int run_program(console::Console& console) { return run_program_with_outcome(console).exit_status; }

RunOutcome run_program_with_outcome(console::Console& console) {
  RunOutcome outcome;
  ErrorTrap trap(console);
  try {
    // The state is made inside the trap: even its tables' memory is guarded.
    trap.run([&console] {
      ProgramState state(console);
      start_up(state);
    });
  } catch (const console::ProgramEnd& end) {
    outcome.exit_status = end.exit_status();
    outcome.end = end.how;
  }
  outcome.trapped_error_number = trap.trapped_error_number();
  console.files().close_all_files_at_exit();
  console.screen().finish();
  console.present();
  return outcome;
}

}  // namespace conftrade::app
