// The real program in a real terminal (tmux) meeting signals from other
// processes and a window that changes size, and refusing an output that is
// no terminal.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "sample_board.h"
#include "support/scratch_directory.h"
#include "support/tmux_session.h"
#include "support/vt_interpreter.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::enter;
using testing::expect_no_stray_files;
using testing::expect_terminal_restored;
using testing::read_bytes;
using testing::ScratchDirectory;
using testing::TmuxSession;

const std::string kProgram = CONFTRADE_BINARY;
const std::string kProgramName = fs::path(kProgram).filename().string();

// What the terminal shows: its rows, their visible colours and the cursor.
struct Picture {
  std::vector<std::string> rows;
  std::string coloured;
  std::string cursor;

  friend bool operator==(const Picture&, const Picture&) = default;
};

Picture picture_of(TmuxSession& tmux) {
  return {tmux.rows(), testing::shown_capture(tmux.capture_with_escapes()),
          tmux.pane_format("#{cursor_x},#{cursor_y},#{cursor_flag}")};
}

// The picture once two looks a little apart agree: a repaint in progress
// is not taken for the result.
Picture settled_picture(TmuxSession& tmux) {
  Picture last = picture_of(tmux);
  for (int look = 0; look < 40; ++look) {
    std::this_thread::sleep_for(milliseconds(100));
    Picture next = picture_of(tmux);
    if (next == last) {
      return next;
    }
    last = std::move(next);
  }
  return last;
}

// Waits until the terminal shows `expected`; the last picture seen.
Picture wait_for_picture(TmuxSession& tmux, const Picture& expected) {
  Picture seen;
  for (int look = 0; look < 100; ++look) {
    seen = picture_of(tmux);
    if (seen == expected) {
      break;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  return seen;
}

bool is_stopped(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) state ...": the state follows the name's closing parenthesis.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

bool wait_until_stopped(int pid) {
  for (int look = 0; look < 200; ++look) {
    if (is_stopped(pid)) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(25));
  }
  return false;
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::write_sample_board(board.path());
    original = read_bytes(board / "cnames");
  }

  // Started and showing the main screen; gives the program's pid.
  int start(TmuxSession& tmux) {
    EXPECT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
    const std::optional<int> pid = tmux.child_pid(kProgramName);
    EXPECT_TRUE(pid.has_value());
    return pid.value_or(-1);
  }

  ScratchDirectory board;
  std::string original;
};

TEST_F(Signals, TerminationWhileAKeyIsAwaitedEndsWithOneAndSavesNothing) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    const std::string before = read_bytes(fresh / "cnames");
    TmuxSession tmux(fresh.path(), kProgram);
    ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
    const std::optional<int> pid = tmux.child_pid(kProgramName);
    ASSERT_TRUE(pid.has_value());
    // An exchange in memory and an entry half typed: neither survives.
    enter(tmux, "5");
    enter(tmux, "12");
    ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
    tmux.type("9");
    ASSERT_TRUE(tmux.wait_for_text("? 9"));
    ASSERT_EQ(kill(*pid, signal), 0);
    ASSERT_EQ(tmux.wait_for_exit(), 1);
    EXPECT_EQ(read_bytes(fresh / "cnames"), before);
    expect_terminal_restored(fresh.path());
    // The cursor is shown again for the shell.
    EXPECT_EQ(tmux.pane_format("#{cursor_flag}"), "1");
    expect_no_stray_files(fresh.path());
  }
}

// Run under a shell with job control, as from an interactive one: the
// program gets a process group of its own, so a SIGTSTP stops it, and the
// shell's fg (once the file "continue" exists) makes it the foreground job
// again and continues it.
std::string under_job_control(const std::string& command) {
  return "set -m\n" + command +
         "\nstatus=$?\n"
         "if [ $status -eq 148 ]; then\n"
         "  while [ ! -e continue ]; do sleep 0.05; done\n"
         "  fg > /dev/null\n"
         "  status=$?\n"
         "fi\n"
         "set +m\n"
         "(exit $status)";
}

TEST_F(Signals, AStopGivesTheTerminalBackAndAContinueRepaintsTheScreen) {
  TmuxSession tmux(board.path(), under_job_control(kProgram));
  const int pid = start(tmux);
  ASSERT_GT(pid, 0);
  const Picture main_screen = settled_picture(tmux);
  const std::string tty = tmux.pane_format("#{pane_tty}");
  ASSERT_FALSE(tty.empty());

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(wait_until_stopped(pid));
  // Stopped: the terminal has the shell's modes, autowrap and a visible cursor.
  EXPECT_EQ(testing::run_command("stty -a < " + testing::shell_quote(tty)), read_bytes(board / "stty_before"));
  EXPECT_EQ(tmux.pane_format("#{cursor_flag},#{wrap_flag}"), "1,1");
  // Someone else uses the terminal meanwhile.
  {
    std::ofstream terminal(tty);
    terminal << "\x1b[2J\x1b[Hsomething else" << std::flush;
  }
  ASSERT_TRUE(tmux.wait_for_text("something else"));

  testing::write_bytes(board / "continue", "");
  EXPECT_EQ(wait_for_picture(tmux, main_screen), main_screen);
  // And the program goes on as before.
  enter(tmux, "5");
  enter(tmux, "12");
  ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
  enter(tmux, "99");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  EXPECT_NE(read_bytes(board / "cnames"), original);
  EXPECT_EQ(read_bytes(board / "cnames.bak"), original);
  expect_terminal_restored(board.path());
  expect_no_stray_files(board.path());
}

TEST_F(Signals, AStopTheHostDiscardsLeavesTheProgramWorking) {
  // Without job control the program shares the shell's process group, which
  // no one outside the session could continue: the host discards the stop.
  TmuxSession tmux(board.path(), kProgram);
  const int pid = start(tmux);
  ASSERT_GT(pid, 0);
  const Picture main_screen = settled_picture(tmux);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  EXPECT_EQ(settled_picture(tmux), main_screen);
  EXPECT_FALSE(is_stopped(pid));
  // Raw mode again: the keys are neither echoed nor held for a line.
  enter(tmux, "5");
  enter(tmux, "12");
  ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
  enter(tmux, "0");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  EXPECT_EQ(read_bytes(board / "cnames"), original);
  expect_terminal_restored(board.path());
}

TEST_F(Signals, AResizeRepaintsAtTheNewSizeAndBackAt80By25AsBefore) {
  TmuxSession tmux(board.path(), kProgram);
  ASSERT_GT(start(tmux), 0);
  const Picture main_screen = settled_picture(tmux);
  ASSERT_EQ(main_screen.rows.size(), 25U);

  struct Size {
    int columns;
    int rows;
  };
  for (const Size size : {Size{60, 20}, Size{100, 30}, Size{20, 5}, Size{80, 24}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    tmux.resize(size.columns, size.rows);
    const bool too_small = size.columns < 80 || size.rows < 24;
    if (too_small) {
      // Until the repaint comes, tmux shows the old screen cut (or wrapped)
      // to the new size, which can look settled.
      EXPECT_TRUE(tmux.wait_for_text("conftrade needs"));
    }
    const Picture resized = settled_picture(tmux);
    ASSERT_EQ(resized.rows.size(), static_cast<std::size_t>(size.rows));
    if (too_small) {
      // Too small for the prompt bar: a notice in the top-left corner, cut
      // to the window, and nothing else.
      const std::string notice = "conftrade needs 80\u00D724; this window is " + std::to_string(size.columns) +
                                 "\u00D7" + std::to_string(size.rows);
      const std::string& first = resized.rows[0];
      const std::string shown = first.substr(0, first.find_last_not_of(' ') + 1);
      EXPECT_FALSE(shown.empty());
      EXPECT_EQ(notice.rfind(shown, 0), 0U) << first;
      for (int row = 1; row < size.rows; ++row) {
        EXPECT_EQ(resized.rows[static_cast<std::size_t>(row)].find_first_not_of(' '), std::string::npos);
      }
      tmux.resize(80, 25);
      EXPECT_EQ(wait_for_picture(tmux, main_screen), main_screen);
      continue;
    }
    // The top-left part of the screen; blank beyond it.
    for (int row = 0; row < size.rows; ++row) {
      SCOPED_TRACE("row " + std::to_string(row + 1));
      const std::string& shown = resized.rows[static_cast<std::size_t>(row)];
      if (row < 25) {
        const std::string& full = main_screen.rows[static_cast<std::size_t>(row)];
        // Box-drawing glyphs take three bytes in UTF-8: compare by prefix of
        // the shorter picture, row 1 being all frame.
        if (size.columns < 80) {
          EXPECT_EQ(full.rfind(shown, 0), 0U) << shown;
        } else {
          EXPECT_EQ(shown.rfind(full, 0), 0U) << shown;
          EXPECT_EQ(shown.find_first_not_of(' ', full.size()), std::string::npos) << shown;
        }
      } else {
        EXPECT_EQ(shown.find_first_not_of(' '), std::string::npos) << shown;
      }
    }
    tmux.resize(80, 25);
    EXPECT_EQ(wait_for_picture(tmux, main_screen), main_screen);
  }
  // tmux may show the new size before it gives it to the terminal, and the
  // shell's modes after the run are compared with the size included.
  const std::string tty = testing::shell_quote(tmux.pane_format("#{pane_tty}"));
  for (int look = 0; look < 100 && testing::run_command("stty size < " + tty) != "25 80\n"; ++look) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  enter(tmux, "0");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  EXPECT_EQ(read_bytes(board / "cnames"), original);
  expect_terminal_restored(board.path());
}

TEST_F(Signals, AnOutputThatIsNoTerminalIsRefusedBeforeAnyFileIsTouched) {
  struct Case {
    const char* name;
    std::string command;
  };
  const std::string program = testing::shell_quote(kProgram);
  const Case cases[] = {
      {"a file", program + " > out 2> err < /dev/null; echo $? > status"},
      {"a pipe", "{ " + program + " 2> err < /dev/null; echo $? > status; } | cat > out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::run_command("cd " + testing::shell_quote(board.path().string()) + " && " + c.command);
    EXPECT_EQ(read_bytes(board / "status"), "1\n");
    EXPECT_EQ(read_bytes(board / "err"), "conftrade: standard output is not a terminal\n");
    EXPECT_EQ(read_bytes(board / "out"), "");
    EXPECT_EQ(read_bytes(board / "cnames"), original);
    EXPECT_FALSE(fs::exists(board / "cnames.bak"));
  }
}

}  // namespace
}  // namespace conftrade
