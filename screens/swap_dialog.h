#pragma once
// The prompt bar on row 24 that asks for the two conferences to exchange.

#include <optional>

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
  int conference = 0;  // the number refused; the second one for kSameConference

  friend bool operator==(const PairRefusal&, const PairRefusal&) = default;
};

// The dialog's rule for one number: whether `number` names a conference
// whose block lies wholly within lines 1 to line_count, so that exchanging
// it moves only lines that were read.
[[nodiscard]] Refusal conference_refusal(int number, int line_count);

// The dialog's rule for a pair: the first number, then the second, then that
// they differ.
[[nodiscard]] PairRefusal pair_refusal(int from_conf, int to_conf, int line_count);

// An entry's value as the whole number the rules take; none for a value
// with a fraction or beyond the range of int, which names no conference.
[[nodiscard]] std::optional<int> whole_number(float value);

// What the operator chose, or how the keys ended the dialog first.
enum class Choice {
  kExchange,    // a valid pair
  kSave,        // 99 at the first entry
  kLeave,       // 0 at the first entry
  kBreak,       // Ctrl-C, then a key
  kInputEnded,  // the keys ran out
  kTerminated,  // a termination request came while a key was awaited
};

struct DialogChoice {
  Choice choice = Choice::kLeave;
  ConferencePair pair;  // for kExchange only

  friend bool operator==(const DialogChoice&, const DialogChoice&) = default;
};

// Writes the names, then asks until it has a choice. A valid pair is given
// back after "Working.." is written on row 3; 0 and 99 at the first entry
// are given back as they are, the screen left as the entry left it.
[[nodiscard]] DialogChoice run_swap_dialog(console::Console& console, const conference::LineTable& table,
                                           int line_count);

// One pass at the screen: the screen cleared, the main screen drawn afresh,
// then the dialog's choice.
[[nodiscard]] DialogChoice ask_on_main_screen(console::Console& console, const conference::LineTable& table,
                                              int line_count);

}  // namespace conftrade::screens
