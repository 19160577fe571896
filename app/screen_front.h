#pragma once
// The run's front at the screen: the main screen and the swap dialog ask,
// the progress and the closing screens show, and the dialog's choices become
// the run's steps.

#include <functional>
#include <utility>

#include "app/program.h"
#include "app/run_front.h"
#include "console/console.h"
#include "screens/progress_screen.h"
#include "screens/swap_dialog.h"

namespace conftrade::app {

class ScreenFront final : public RunFront {
 public:
  // Told what the run would drop, after every exchange.
  using UnsavedChanged = std::function<void(const UnsavedExchanges&)>;

  explicit ScreenFront(console::Console& console, UnsavedChanged unsaved_changed = {})
      : console_(console), progress_(console.screen()), unsaved_changed_(std::move(unsaved_changed)) {}

  [[nodiscard]] conference::ProgressObserver& progress() override { return progress_; }
  // A beep and the abort screen.
  void board_refused() override;
  // The main screen drawn afresh from the table, then the swap dialog.
  [[nodiscard]] RunStep next_step(const ProgramState& state) override;
  // From the second pass on the border is black.
  void exchanged(const ProgramState& state) override;
  void saved(const ProgramState& state) override;
  void left() override;
  // "Hit any key to return to system", and the wait for the key.
  [[nodiscard]] RunEnd after_break() override;

 private:
  console::Console& console_;
  screens::ProgressScreen progress_;
  UnsavedChanged unsaved_changed_;
};

}  // namespace conftrade::app
