#include "conference/block_exchange.h"

#include <utility>

namespace conftrade::conference {

int copy_block_out(ProgressObserver& progress, const LineTable& table, ScratchBlock& scratch, int n) {
  const int start = block_start(n);
  const int last = start + LINES_PER_CONFERENCE - 1;
  for (int i = start; i <= last; ++i) {
    // Assignment reuses the scratch entry's storage where it can; a failure
    // to get more is std::bad_alloc, for the error trap.
    scratch[i - start + 1] = table[i];
  }
  progress.block_copied(start);
  return start;
}

void exchange_blocks(LineTable& table, ScratchBlock& from_scratch, ScratchBlock& to_scratch, int from_start,
                     int to_start) {
  using std::swap;
  // Every step trades two entries, so no text is copied. After the first pass
  // from_scratch holds to_conf's lines; the second and third passes each trade
  // a scratch block with a table block, which leaves both scratch blocks as
  // copy_block_out filled them (holding views of the file where the table had
  // them).
  for (int i = 1; i <= LINES_PER_CONFERENCE; ++i) {
    swap(from_scratch[i], to_scratch[i]);
  }
  for (int k = 1; k <= LINES_PER_CONFERENCE; ++k) {
    table.exchange(from_start + k - 1, from_scratch[k]);
  }
  for (int k = 1; k <= LINES_PER_CONFERENCE; ++k) {
    table.exchange(to_start + k - 1, to_scratch[k]);
  }
}

}  // namespace conftrade::conference
