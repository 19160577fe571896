#include "app/start_up.h"

#include "app/main_loop.h"
#include "conference/conference_file.h"

namespace conftrade::app {

std::optional<RunEnd> check_board_config(ProgramState& state, RunFront& front) {
  console::TextFiles& files = state.files;
  front.progress().loading_started();

  files.open_for_input(kBoardConfigName, kBoardConfigChannel);
  int line_counter = 1;
  for (;;) {
    state.conference_path = files.read_line(kBoardConfigChannel);
    if (line_counter == CONF_FILE_LINE) {
      break;
    }
    ++line_counter;
  }
  do {
    state.conference_count = files.read_line(kBoardConfigChannel);
    ++line_counter;
  } while (line_counter != CONF_COUNT_LINE);
  files.close_all_files();
  if (files.stopped_by_termination()) {
    return RunEnd::kTerminated;
  }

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
  if (!line_count) {
    return RunEnd::kTerminated;
  }
  state.line_count = *line_count;
  return main_loop(state, front);
}

}  // namespace conftrade::app
