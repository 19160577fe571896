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

// Why the dialog turns a conference or a pair away.
enum class Refusal {
  kNone,
  kNotAConference,  // not a whole number from 1 to 39 (0 as the second number included)
  kSameConference,  // the second number is the first again
  kBeyondFile,      // the conference's block is not wholly within the file's lines
};

struct PairRefusal {
  Refusal reason = Refusal::kNone;
  float conference = 0;  // the number refused; the second one for kSameConference

  friend bool operator==(const PairRefusal&, const PairRefusal&) = default;
};

// The dialog's rule for one entry: whether `entry` names a conference whose
// block lies wholly within lines 1 to line_count, so that exchanging it moves
// only lines that were read.
[[nodiscard]] Refusal conference_refusal(float entry, int line_count);

// The dialog's rule for a pair: the first entry, then the second, then that
// they differ.
[[nodiscard]] PairRefusal pair_refusal(float from_conf, float to_conf, int line_count);

// Writes the names, then asks until it has a valid pair, which it gives back
// after writing "Working.." on row 3. 0 at the first entry ends the program
// without writing anything; 99 saves and ends it. Neither returns.
[[nodiscard]] ConferencePair run_swap_dialog(console::Console& console, const conference::LineTable& table,
                                             int line_count, const std::string& conference_path);

}  // namespace conftrade::screens
