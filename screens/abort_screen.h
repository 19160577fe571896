#pragma once
// The screen a run ends on when the board is not set to 39 conferences.

#include "console/text_screen.h"

namespace conftrade::screens {

// Clears the screen and asks, in yellow and light grey on black with a
// blinking "PCBSETUP", for 39 conferences and a new start.
void draw_abort_screen(console::TextScreen& screen);

}  // namespace conftrade::screens
