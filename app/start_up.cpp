// The run from pcboard.dat to the end of the main loop.

#include "app/start_up.h"

#include <utility>

#include "app/board_loading.h"
#include "app/main_loop.h"
#include "conference/conference_file.h"

namespace conftrade::app {

std::optional<RunEnd> check_board_config(ProgramState& state, RunFront& front) {
  std::optional<BoardConfigLines> lines = read_board_config(state.files, front.progress());
  if (!lines) {
    return RunEnd::kTerminated;
  }
  // Both values are stored before the check, because a refused run still needs them: run_program
  // copies the count into its result for kAborted, and unsaved_in takes the path.
  state.conference_path = std::move(lines->conference_path);
  state.conference_count = std::move(lines->conference_count);

  // Compared as text, not as a number: "039" would not match.
  if (state.conference_count == kRequiredConferenceCount) {
    return std::nullopt;
  }
  front.board_refused();
  return RunEnd::kAborted;
}

RunEnd start_up(ProgramState& state, RunFront& front) {
  if (const std::optional<RunEnd> end = check_board_config(state, front)) {
    return *end;
  }
  const std::optional<int> line_count =
      conference::load_conference_file(state.files, state.conference_path, state.table);
  // Tests whether there is a count, not its value: 0 lines loaded still goes on to the main loop.
  if (!line_count) {
    return RunEnd::kTerminated;
  }
  state.line_count = *line_count;
  return main_loop(state, front);
}

}  // namespace conftrade::app
