#pragma once
// The screens the program ends on: after a save, and after 0.

#include "console/text_screen.h"

namespace conftrade::screens {

// Clears the screen in light grey on black and writes the PCSETUP reminder
// and the credit lines.
void draw_closing_screen(console::TextScreen& screen);

// After 0: the screen cleared in light grey on black.
void draw_leaving_screen(console::TextScreen& screen);

}  // namespace conftrade::screens
