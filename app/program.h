#pragma once
// The run from the first action to the exit status.

#include <optional>
#include <string>

#include "app/run_end.h"
#include "console/console.h"
#include "console/failure.h"
#include "platform/journal.h"

namespace conftrade::app {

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

  [[nodiscard]] int exit_status() const { return exit_status_of(end); }
};

// Arms the error trap, runs the program on console and gives back how it
// ended: every file closed, row 25 blanked, the cursor shown where it
// stands, the screen presented. The terminal's own modes are the caller's
// to restore.
[[nodiscard]] RunResult run_program(console::Console& console);

}  // namespace conftrade::app
