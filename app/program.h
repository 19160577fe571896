#pragma once
// The run from the first action to the exit status.

#include <functional>
#include <optional>
#include <string>

#include "app/program_state.h"
#include "app/run_end.h"
#include "console/console.h"
#include "console/failure.h"
#include "platform/journal.h"

namespace conftrade::app {

// What a run was there to do, for the words of a run that ended before it
// was done.
enum class Work {
  kSave,     // the screen, or --swap: exchanges, then the save
  kList,     // --list
  kDryRun,   // --dry-run: read and shown, never written
  kRestore,  // --restore
};

// The exchanges a run ended without saving.
struct UnsavedExchanges {
  int exchanges = 0;
  bool changes = false;         // false when they undid one another
  std::string conference_file;  // its name as line 31 of pcboard.dat gives it
};

// How a run ended, with what the words after it need.
struct RunResult {
  RunEnd end = RunEnd::kLeft;
  // The failure that reached the error trap; none when the run ended without one.
  std::optional<console::Failure> failure;
  // What line 108 of pcboard.dat held when it was not 39 (the abort screen).
  std::string conference_count;
  // Why a pair from the command line was refused, in words.
  std::string refusal;
  // Words for standard error about a run that ended well: what --list
  // could not show.
  std::string note;
  // What the run put right of a save or restore an earlier run left cut
  // short, on the file of that name (told before the run's own words).
  platform::Recovery recovered{};
  std::string recovered_name{};
  // Whether the keys came from a terminal, which ends them only by going
  // away, rather than from a pipe or a file.
  bool keys_from_terminal = false;
  Work work = Work::kSave;
  // For an end other than the save: the exchanges it dropped.
  UnsavedExchanges unsaved;
  // For kTerminated: the signal that asked for it, once the caller that
  // watches the signals has told; 0 while none is known.
  int termination_signal = 0;

  [[nodiscard]] int exit_status() const { return exit_status_of(end); }
};

// What the run has not saved, as state stands: nothing once it is saved.
[[nodiscard]] UnsavedExchanges unsaved_in(const ProgramState& state);

// Told how the run ended as soon as that is known, before the files are
// closed and the last screen is shown: the caller may make the end stand
// whatever comes while the run finishes (app/main.cpp settles the signals).
using EndKnown = std::function<void(RunEnd)>;

// Told what the run would drop if it ended now, after every exchange: the
// caller may keep the words an emergency end writes up to date.
using UnsavedChanged = std::function<void(const UnsavedExchanges&)>;

// Arms the error trap, runs the program on console and gives back how it
// ended: every file closed, row 25 blanked, the cursor shown where it
// stands, the screen presented. The terminal's own modes are the caller's
// to restore.
[[nodiscard]] RunResult run_program(console::Console& console, const EndKnown& end_known = {},
                                    const UnsavedChanged& unsaved_changed = {});

}  // namespace conftrade::app
