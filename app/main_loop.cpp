// The main loop: the front says what to do, the loop does it, and every end
// of the run but a failure comes back through here.

#include "app/main_loop.h"

#include "conference/block_exchange.h"
#include "conference/conference_file.h"

namespace conftrade::app {

void exchange_pair(ProgramState& state, const conference::ConferencePair& pair,
                   conference::ProgressObserver& progress) {
  const int from_start = conference::copy_block_out(progress, state.table, state.from_scratch, pair.from_conf);
  const int to_start = conference::copy_block_out(progress, state.table, state.to_scratch, pair.to_conf);
  conference::exchange_blocks(state.table, state.from_scratch, state.to_scratch, from_start, to_start);
  ++state.exchanges;
  state.order.exchange(pair);
}

RunEnd main_loop(ProgramState& state, RunFront& front) {
  for (;;) {
    const RunStep next = front.next_step(state);
    switch (next.step) {
      case Step::kExchange:
        exchange_pair(state, next.pair, front.progress());
        front.exchanged(state);
        break;
      case Step::kSave:
        // The save closes its own files, and only once it has put every line
        // in place.
        if (conference::save_conference_file(state.files, state.table, state.line_count, state.conference_path,
                                             front.progress()) == conference::SaveEnd::kTerminated) {
          return RunEnd::kTerminated;
        }
        front.saved(state);
        return RunEnd::kSaved;
      case Step::kLeave:
        state.files.close_all_files();
        front.left();
        return RunEnd::kLeft;
      case Step::kBreak:
        // Closed before the front waits for its key: the board is free while
        // "Hit any key" stands on the screen.
        state.files.close_all_files_at_exit();
        return front.after_break();
      case Step::kInputEnded:
        state.files.close_all_files_at_exit();
        return RunEnd::kInputEnded;
      case Step::kTerminated:
        state.files.close_all_files_at_exit();
        return RunEnd::kTerminated;
    }
  }
}

}  // namespace conftrade::app
