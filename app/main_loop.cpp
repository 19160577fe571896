#include "app/main_loop.h"

#include "conference/block_exchange.h"
#include "screens/main_screen.h"
#include "screens/swap_dialog.h"

namespace conftrade::app {

void run_pass(ProgramState& state) {
  console::TextScreen& screen = state.console.screen();
  screen.clear_screen();
  screens::draw_main_screen(screen);
  const screens::ConferencePair pair =
      screens::run_swap_dialog(state.console, state.table, state.line_count, state.conference_path);
  state.from_conf = pair.from_conf;
  state.to_conf = pair.to_conf;
  state.from_start = conference::copy_block_out(screen, state.table, state.from_scratch, state.from_conf);
  state.to_start = conference::copy_block_out(screen, state.table, state.to_scratch, state.to_conf);
  conference::exchange_blocks(state.table, state.from_scratch, state.to_scratch, state.from_start, state.to_start);
  // The only place that sets the border; from the second pass on it is black.
  screen.set_color(console::kBlue, console::kBlack, console::kBlack);
}

void main_loop(ProgramState& state) {
  for (;;) {
    run_pass(state);
  }
}

}  // namespace conftrade::app
