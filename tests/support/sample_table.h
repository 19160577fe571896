#pragma once
// The sample conference file's lines in a LineTable, as a load of the file
// leaves them. Header only: the support library sits below the conference
// folder, whose tests (and those above it) are the only users.

#include "conference/line_table.h"
#include "sample_board.h"

namespace conftrade::testing {

// Lines 1 to count of the sample conference file at indexes 1 to count; the
// other entries empty.
inline conference::LineTable sample_line_table(int count = 1320) {
  conference::LineTable table;
  for (int k = 1; k <= count; ++k) {
    table.store(k, tools::sample_conference_line(k));
  }
  return table;
}

}  // namespace conftrade::testing
