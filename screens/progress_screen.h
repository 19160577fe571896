#pragma once
// The work's progress as the screen shows it: " Loading file...." on a
// cleared screen, the exchange's dots after "Working.." on row 3, and
// "Saving file." on row 3 with its dots.

#include "conference/progress.h"
#include "console/text_screen.h"

namespace conftrade::screens {

class ProgressScreen final : public conference::ProgressObserver {
 public:
  explicit ProgressScreen(console::TextScreen& screen) : screen_(screen) {}

  // Clears the screen and writes the loading message at the top left.
  void loading_started() override;
  // A dot at the cursor on row 3 for each of the lines 60, 120, 180, ...
  // that come before the block.
  void block_copied(int first_line) override;
  // "Saving file." in bright white on black at row 3, column 33.
  void saving_started() override;
  // One dot after the message, or after the dots before it.
  void saving_progressed() override;

 private:
  console::TextScreen& screen_;
};

}  // namespace conftrade::screens
