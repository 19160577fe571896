#include "app/start_up.h"

#include <string>
#include <utility>

#include "app/board_config.h"
#include "app/main_loop.h"
#include "conference/conference_file.h"
#include "console/failure.h"
#include "console/file_errors.h"

namespace conftrade::app {

std::optional<RunEnd> check_board_config(ProgramState& state, RunFront& front) {
  console::TextFiles& files = state.files;
  front.progress().loading_started();

  files.open_for_input(kBoardConfigName, kBoardConfigChannel);
  const std::string host_path = files.host_path(kBoardConfigChannel);
  std::optional<BoardConfigLines> read;
  try {
    read = read_board_config(files, kBoardConfigChannel);
  } catch (const console::Failure& failure) {
    throw console::about(failure, kBoardConfigName, host_path);
  }
  files.close_all_files();
  if (!read) {
    return RunEnd::kTerminated;
  }
  BoardConfigLines& lines = *read;
  state.conference_path = std::move(lines.conference_path);
  state.conference_count = std::move(lines.conference_count);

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
