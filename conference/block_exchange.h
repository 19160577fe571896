#pragma once
// Two conferences trading places in the line table.

#include "conference/line_table.h"
#include "conference/progress.h"

namespace conftrade::conference {

// Copies conference n's block into scratch entries 1 to 33, tells progress
// where the block starts, and gives back block_start(n).
[[nodiscard]] int copy_block_out(ProgressObserver& progress, const LineTable& table, ScratchBlock& scratch, int n);

// Makes the blocks at from_start and to_start trade their lines, by exchanging
// entries only; both scratch blocks end as copy_block_out left them.
void exchange_blocks(LineTable& table, ScratchBlock& from_scratch, ScratchBlock& to_scratch, int from_start,
                     int to_start);

}  // namespace conftrade::conference
