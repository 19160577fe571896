#include "app/main_loop.h"

#include "conference/block_exchange.h"
#include "conference/conference_file.h"

namespace conftrade::app {

void exchange_pair(ProgramState& state, const screens::ConferencePair& pair, conference::ProgressObserver& progress) {
  const int from_start = conference::copy_block_out(progress, state.table, state.from_scratch, pair.from_conf);
  const int to_start = conference::copy_block_out(progress, state.table, state.to_scratch, pair.to_conf);
  conference::exchange_blocks(state.table, state.from_scratch, state.to_scratch, from_start, to_start);
}

RunEnd main_loop(ProgramState& state, RunFront& front) {
  for (;;) {
    const screens::DialogChoice next = front.next_choice(state);
    switch (next.choice) {
      case screens::Choice::kExchange:
        exchange_pair(state, next.pair, front.progress());
        ++state.exchanges;
        front.exchanged();
        break;
      case screens::Choice::kSave:
        if (conference::save_conference_file(state.files, state.table, state.line_count, state.conference_path,
                                             front.progress()) == conference::SaveEnd::kTerminated) {
          return RunEnd::kTerminated;
        }
        front.saved(state);
        return RunEnd::kSaved;
      case screens::Choice::kLeave:
        state.files.close_all_files();
        front.left();
        return RunEnd::kLeft;
      case screens::Choice::kBreak:
        return RunEnd::kBreak;
      case screens::Choice::kInputEnded:
        return RunEnd::kInputEnded;
      case screens::Choice::kTerminated:
        return RunEnd::kTerminated;
    }
  }
}

}  // namespace conftrade::app
