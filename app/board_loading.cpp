// Reading pcboard.dat at the start of the loading (see the header).

#include "app/board_loading.h"

#include <string>

#include "console/failure.h"
#include "console/file_errors.h"

namespace conftrade::app {

std::optional<BoardConfigLines> read_board_config(console::TextFiles& files, conference::ProgressObserver& progress) {
  progress.loading_started();
  files.open_for_input(kBoardConfigName, kBoardConfigChannel);
  // Taken before the files are closed, because the lines are checked only afterwards and a failure
  // found then still needs the path.
  const std::string host_path = files.host_path(kBoardConfigChannel);
  const console::FileBytes bytes = files.read_remaining_bytes(kBoardConfigChannel);
  files.close_all_files();
  if (files.stopped_by_termination()) {
    return std::nullopt;
  }
  try {
    return board_config_lines(bytes.view());
  } catch (const console::Failure& failure) {
    throw console::about(failure, kBoardConfigName, host_path);
  }
}

}  // namespace conftrade::app
