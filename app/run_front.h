#pragma once
// What a run faces: the operator at the screen, or the command line with
// standard output. The run's steps are the same for both; the front tells
// what to do next and shows what was done.

#include "app/program_state.h"
#include "conference/progress.h"
#include "screens/swap_dialog.h"

namespace conftrade::app {

class RunFront {
 public:
  RunFront() = default;
  RunFront(const RunFront&) = delete;
  RunFront& operator=(const RunFront&) = delete;

  // Where the work reports its progress.
  [[nodiscard]] virtual conference::ProgressObserver& progress() = 0;
  // pcboard.dat does not set 39 conferences; the run ends kAborted.
  virtual void board_refused() = 0;
  // What to do next: asked before every pass, with the table as it stands.
  [[nodiscard]] virtual screens::DialogChoice next_choice(const ProgramState& state) = 0;
  // The pair just chosen has traded places.
  virtual void exchanged() = 0;
  // Every line is in the conference file's place.
  virtual void saved(const ProgramState& state) = 0;
  // 0: the run ends with nothing written.
  virtual void left() = 0;

 protected:
  ~RunFront() = default;
};

}  // namespace conftrade::app
