#pragma once
// The prompt bar on row 24 that asks for the two conferences to exchange.

#include <optional>

#include "conference/line_table.h"
#include "conference/pair_rules.h"
#include "console/console.h"

namespace conftrade::screens {

// An entry's value as the whole number the rules take; none for a value
// with a fraction or beyond the range of int, which names no conference.
[[nodiscard]] std::optional<int> whole_number(float value);

// What the operator chose, or how the keys ended the dialog first.
enum class Choice {
  kExchange,    // a valid pair
  kSave,        // 99 at the first entry
  kLeave,       // 0 at the first entry, or an empty one with nothing unsaved
  kBreak,       // Ctrl-C, then a key
  kInputEnded,  // the keys ran out
  kTerminated,  // a termination request came while a key was awaited
};

struct DialogChoice {
  Choice choice = Choice::kLeave;
  conference::ConferencePair pair;  // for kExchange only

  friend bool operator==(const DialogChoice&, const DialogChoice&) = default;
};

// Whether exchanges made so far would be lost by leaving.
enum class Unsaved {
  kNothing,
  kExchanges,
};

// Writes the names, then asks until it has a choice. A valid pair is given
// back after "Working.." is written on row 3; 0 and 99 at the first entry
// are given back as they are, the screen left as the entry left it. An empty
// first entry is 0 while nothing is unsaved; with exchanges unsaved it is
// refused like a number that names no conference, so a stray Enter never
// drops them.
[[nodiscard]] DialogChoice run_swap_dialog(console::Console& console, const conference::LineTable& table,
                                           int line_count, Unsaved unsaved);

// One pass at the screen: the screen cleared, the main screen drawn afresh,
// then the dialog's choice.
[[nodiscard]] DialogChoice ask_on_main_screen(console::Console& console, const conference::LineTable& table,
                                              int line_count, Unsaved unsaved);

}  // namespace conftrade::screens
