#pragma once
// The run's front at the screen: the main screen and the swap dialog ask,
// the progress and the closing screens show, and the dialog's choices become
// the run's steps.

#include "app/run_front.h"
#include "console/console.h"
#include "screens/progress_screen.h"
#include "screens/swap_dialog.h"

namespace conftrade::app {

class ScreenFront final : public RunFront {
 public:
  explicit ScreenFront(console::Console& console) : console_(console), progress_(console.screen()) {}

  [[nodiscard]] conference::ProgressObserver& progress() override { return progress_; }
  // A beep and the abort screen.
  void board_refused() override;
  // The main screen drawn afresh from the table, then the swap dialog.
  [[nodiscard]] RunStep next_step(const ProgramState& state) override;
  // From the second pass on the border is black.
  void exchanged() override;
  void saved(const ProgramState& state) override;
  void left() override;
  // "Hit any key to return to system", and the wait for the key.
  [[nodiscard]] RunEnd after_break() override;

 private:
  console::Console& console_;
  screens::ProgressScreen progress_;
};

}  // namespace conftrade::app
