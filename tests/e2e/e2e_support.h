#pragma once
// What the end-to-end tests share: typing an entry, and the looks at a board
// and at its terminal after a run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch_directory.h"
#include "support/tmux_session.h"

namespace conftrade::testing {

// Types an entry and ends it with Enter.
inline void enter(TmuxSession& tmux, const std::string& entry) {
  tmux.type(entry);
  tmux.press("Enter");
}

// The terminal's modes, as the session recorded them in the board, are the
// same after the run as before it.
inline void expect_terminal_restored(const std::filesystem::path& board) {
  EXPECT_EQ(read_bytes(board / "stty_after"), read_bytes(board / "stty_before"));
}

// No replacement file or other leftover of a save beside the board's files.
inline void expect_no_stray_files(const std::filesystem::path& board) {
  for (const auto& entry : std::filesystem::directory_iterator(board)) {
    EXPECT_EQ(entry.path().filename().string().find(".conftrade-"), std::string::npos) << entry.path();
  }
}

}  // namespace conftrade::testing
