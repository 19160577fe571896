#pragma once
// The keyboard entry of one number at the cursor, line-edited and echoed,
// and the wait for a key that follows a break. Number entry only reads keys
// and draws: what an entry means, and what is done about a break, is its
// caller's.

#include "console/console.h"

namespace conftrade::console {

// How an entry ended: with a number, or with one of the ends of the run that
// the keyboard brings.
enum class EntryEnd {
  kNumber,      // Enter on an entry that converts
  kBreak,       // Ctrl-C: "*Break*" written
  kInputEnded,  // the keys ran out: "*Break*" written, and no key will come
  kTerminated,  // a termination request came while a key was awaited
};

struct NumberEntry {
  EntryEnd end = EntryEnd::kNumber;
  float value = 0;     // the number, for kNumber only
  bool empty = false;  // for kNumber: nothing but blanks was typed, which is 0

  friend bool operator==(const NumberEntry&, const NumberEntry&) = default;
};

// Writes "? ", takes an edited entry and gives back its value as a
// single-precision number; asks again after "Redo from start" until the entry
// converts. A break or the end of the keys writes "*Break*" at the cursor and
// is given back at once; a termination request is given back as it comes.
[[nodiscard]] NumberEntry input_number(Console& console);

// After a break: "Hit any key to return to system" on the next line, and
// the wait for any key. Gives kBreak once a key came or the keys ran out,
// kTerminated when a termination request came first.
[[nodiscard]] EntryEnd await_key_after_break(Console& console);

}  // namespace conftrade::console
