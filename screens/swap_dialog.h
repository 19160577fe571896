#pragma once
// The prompt bar on row 24 that asks for the two conferences to exchange.

#include <string>

#include "conference/line_table.h"
#include "console/console.h"

namespace conftrade::screens {

struct ConferencePair {
  int from_conf = 0;
  int to_conf = 0;

  friend bool operator==(const ConferencePair&, const ConferencePair&) = default;
};

// Writes the names, then asks until it has a valid pair, which it gives back
// after writing "Working.." on row 3. 0 at the first entry ends the program
// without writing anything; 99 saves and ends it. Neither returns.
[[nodiscard]] ConferencePair run_swap_dialog(console::Console& console, const conference::LineTable& table,
                                             int line_count, const std::string& conference_path);

}  // namespace conftrade::screens
