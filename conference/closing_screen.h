#pragma once
// The screen the program ends on after a save.

#include "console/text_screen.h"

namespace conftrade::conference {

// Clears the screen in light grey on black and writes the PCSETUP reminder
// and the credit lines.
void draw_closing_screen(console::TextScreen& screen);

}  // namespace conftrade::conference
