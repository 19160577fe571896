#pragma once
// The keyboard entry of one number at the cursor, line-edited and echoed.

#include "console/console.h"

namespace conftrade::console {

// Writes "? ", takes an edited entry and gives back its value as a
// single-precision number; asks again after "Redo from start" until the entry
// converts. A break (Ctrl-C) ends the program from inside (throws ProgramEnd).
[[nodiscard]] float input_number(Console& console);

}  // namespace conftrade::console
