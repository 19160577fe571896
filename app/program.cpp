#include "app/program.h"

#include "app/error_trap.h"
#include "app/program_state.h"
#include "app/start_up.h"
#include "console/failure.h"

namespace conftrade::app {

int run_program(console::Console& console) {
  int exit_status = 0;
  try {
    ErrorTrap trap(console);
    // The state is made inside the trap: even its tables' memory is guarded.
    trap.run([&console] {
      ProgramState state(console);
      start_up(state);
    });
  } catch (const console::ProgramEnd& end) {
    exit_status = end.exit_status;
  }
  console.files().close_all_files_at_exit();
  console.screen().finish();
  console.present();
  return exit_status;
}

}  // namespace conftrade::app
