#pragma once
// The loading of the board for a run: pcboard.dat's two lines, the first of
// the board's files to be read, and with them the start of the progress a
// front shows.

#include <optional>

#include "app/board_config.h"
#include "app/start_up.h"
#include "conference/progress.h"
#include "console/text_files.h"

namespace conftrade::app {

// Tells progress that the loading starts, then reads lines 31 and 108 of
// pcboard.dat in the current folder, every file closed again. None when a
// termination request stopped the reading. Failures throw, naming the file.
[[nodiscard]] std::optional<BoardConfigLines> read_board_config(console::TextFiles& files,
                                                                conference::ProgressObserver& progress);

}  // namespace conftrade::app
