#pragma once
// The screens the program ends on: after a save, and after 0.

#include <string>

#include "console/text_screen.h"

namespace conftrade::screens {

// What the credit lines tell of the save.
struct SavedRun {
  int exchanges = 0;             // exchanges made before the save
  std::string backup_name;       // the backup's name as it stands on disk; empty: none was made
  bool nothing_written = false;  // the lines were the file's own bytes, so the save wrote nothing
};

// Clears the screen in light grey on black and writes the PCSETUP reminder
// and the credit lines: the program, how many exchanges were saved, and the
// backup. Every line ends by column 80; a backup name too long for its row
// is shown with its middle left out.
void draw_closing_screen(console::TextScreen& screen, const SavedRun& saved);

// After 0: the screen cleared in light grey on black.
void draw_leaving_screen(console::TextScreen& screen);

}  // namespace conftrade::screens
