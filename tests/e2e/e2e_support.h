#pragma once
// What the end-to-end tests share: the sample file after exchanges, typing
// an entry, running under job control, and the looks at a board, at its
// terminal and at the program's process after a run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sample_board.h"
#include "support/scratch_directory.h"
#include "support/tmux_session.h"

namespace conftrade::testing {

// The sample conference file with the given exchanges made in order.
inline std::string sample_file_with(const std::vector<std::pair<int, int>>& exchanges) {
  std::vector<std::string> lines = tools::sample_conference_lines();
  for (const auto& [a, b] : exchanges) {
    tools::exchange_blocks_in(lines, a, b);
  }
  return tools::dos_text(lines);
}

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

// Run under a shell with job control, as from an interactive one: the
// program gets a process group of its own, so Ctrl-Z or a SIGTSTP stops it;
// the shell then writes the file "was_stopped" and, once the file "continue"
// exists, its fg makes the program the foreground job again and continues it.
inline std::string under_job_control(const std::string& command) {
  return "set -m\n" + command +
         "\nstatus=$?\n"
         "if [ $status -eq 148 ]; then\n"
         "  echo stopped > was_stopped\n"
         "  while [ ! -e continue ]; do sleep 0.05; done\n"
         "  fg > /dev/null\n"
         "  status=$?\n"
         "fi\n"
         "set +m\n"
         "(exit $status)";
}

// Whether the process is stopped (by a signal or job control).
inline bool is_stopped(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) state ...": the state follows the name's closing parenthesis.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

// Waits up to five seconds for the process to be stopped.
inline bool wait_until_stopped(int pid) {
  for (int look = 0; look < 200; ++look) {
    if (is_stopped(pid)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Whether this build runs under the address sanitizer, whose own
// interceptors and shadow memory some tests cannot run beside.
inline bool under_sanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace conftrade::testing
