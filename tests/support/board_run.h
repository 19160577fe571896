#pragma once
// The whole program run in a scratch board directory, on a display that
// keeps what it was shown, scripted keys and the host's real file calls.
// Header only: it is used by the program's own tests, which link the whole
// program.

#include <string>
#include <string_view>

#include "app/program.h"
#include "console/console.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/fake_host.h"
#include "support/scratch_directory.h"

namespace conftrade::testing {

struct BoardRun {
  // An empty board directory, for the test to fill.
  BoardRun() = default;
  // The sample board, made with options.
  explicit BoardRun(const tools::SampleBoardOptions& options) { tools::write_sample_board(board.path(), options); }

  // Queues typed and runs the program with the board as working directory;
  // gives the exit status, and keeps how the run ended in `result`.
  int start(std::string_view typed, const app::EndKnown& end_known = {}) {
    WorkingDirectory cwd(board.path());
    keyboard.type(typed);
    result = app::run_program(console, end_known);
    return result.exit_status();
  }

  [[nodiscard]] console::TextScreen& screen() { return console.screen(); }
  [[nodiscard]] std::string conference_file() const { return read_bytes(board / "cnames"); }

  ScratchDirectory board;
  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  platform::PosixFileSystem files;
  console::Console console{display, keyboard, files};
  app::RunResult result;
};

}  // namespace conftrade::testing
