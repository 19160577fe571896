#pragma once
// What a run faces: the operator at the screen, or the command line with
// standard output. The run's steps are the same for both; the front tells
// what to do next and shows what was done. The steps are the run's own
// words: a front that asks through a screen maps its answers onto them.

#include "app/program_state.h"
#include "app/run_end.h"
#include "conference/pair_rules.h"
#include "conference/progress.h"

namespace conftrade::app {

// What the run does next.
enum class Step {
  kExchange,    // the pair trades places
  kSave,        // every line goes back into the conference file
  kLeave,       // the run ends with nothing written
  kBreak,       // Ctrl-C: the run ends as a break
  kInputEnded,  // the keys ran out before 0 or 99
  kTerminated,  // a termination request came while the front waited
};

struct RunStep {
  Step step = Step::kLeave;
  conference::ConferencePair pair;  // for kExchange only

  friend bool operator==(const RunStep&, const RunStep&) = default;
};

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
  [[nodiscard]] virtual RunStep next_step(const ProgramState& state) = 0;
  // The pair just chosen has traded places; state counts it.
  virtual void exchanged(const ProgramState& state) = 0;
  // Every line is in the conference file's place.
  virtual void saved(const ProgramState& state) = 0;
  // 0: the run ends with nothing written.
  virtual void left() = 0;
  // A break, once the files are closed: how the run then ends, kBreak, or
  // kTerminated when a termination request comes first.
  [[nodiscard]] virtual RunEnd after_break() = 0;

 protected:
  ~RunFront() = default;
};

}  // namespace conftrade::app
