#pragma once
// The keyboard entry of one number at the cursor, line-edited and echoed.

#include "console/console.h"

namespace conftrade::console {

// How an entry ended: with a number, or with one of the ends of the run that
// the keyboard brings.
enum class EntryEnd {
  kNumber,      // Enter on an entry that converts
  kBreak,       // Ctrl-C: "*Break*", then any key was pressed
  kInputEnded,  // the keys ran out: "*Break*" and no key to wait for
  kTerminated,  // a termination request came while a key was awaited
};

struct NumberEntry {
  EntryEnd end = EntryEnd::kNumber;
  float value = 0;  // the number, for kNumber only

  friend bool operator==(const NumberEntry&, const NumberEntry&) = default;
};

// Writes "? ", takes an edited entry and gives back its value as a
// single-precision number; asks again after "Redo from start" until the entry
// converts. A break or the end of the keys writes "*Break*" and closes the
// files before it is given back; after a break, "Hit any key to return to
// system" waits for a key.
[[nodiscard]] NumberEntry input_number(Console& console);

}  // namespace conftrade::console
