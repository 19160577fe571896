#include "conference/block_exchange.h"

#include <optional>
#include <utility>

namespace conftrade::conference {
namespace {

// The dialog leaves "Working.." on this row; the dots extend it.
constexpr int kProgressRow = 3;
// One dot for every this many lines before the block.
constexpr int kLinesPerDot = 60;
constexpr std::string_view kDot = ".";

}  // namespace

int copy_block_out(console::TextScreen& screen, const LineTable& table, ScratchBlock& scratch, int n) {
  const int start = block_start(n);
  const int last = start + LINES_PER_CONFERENCE - 1;
  screen.locate(kProgressRow, std::nullopt);
  for (int i = start; i <= last; ++i) {
    // Assignment reuses the scratch entry's storage where it can; a failure
    // to get more is std::bad_alloc, for the error trap.
    scratch[i - start + 1] = table[i];
  }
  // A dot for each of the lines 60, 120, 180, ... that come before the block.
  const int dots = (start - 1) / kLinesPerDot;
  for (int dot = 1; dot <= dots; ++dot) {
    screen.print_text(kDot, console::LineEnd::kNo);
  }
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
