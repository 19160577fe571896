// The real program in a real terminal (tmux) meeting signals from other
// processes and a window that changes size, and refusing an output that is
// no terminal.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "sample_board.h"
#include "support/pty.h"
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
using testing::is_stopped;
using testing::read_bytes;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::under_job_control;
using testing::wait_until_stopped;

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

// tmux gives its own screen a new size at once and the pane's terminal some
// time later, one queued size after another: waits until the terminal itself
// has columns x rows, so that no earlier size can still arrive after it.
bool wait_for_terminal_size(TmuxSession& tmux, int columns, int rows) {
  const std::string tty = testing::shell_quote(tmux.pane_format("#{pane_tty}"));
  const std::string wanted = std::to_string(rows) + " " + std::to_string(columns) + "\n";
  for (int look = 0; look < 100; ++look) {
    if (testing::run_command("stty size < " + tty) == wanted) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(50));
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

TEST_F(Signals, TerminationWhileAKeyIsAwaitedEndsByTheSignalAndSavesNothing) {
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
    // The shell sees the signal: 128 + its number.
    ASSERT_EQ(tmux.wait_for_exit(), 128 + signal);
    EXPECT_EQ(read_bytes(fresh / "cnames"), before);
    expect_terminal_restored(fresh.path());
    // The cursor is shown again for the shell.
    EXPECT_EQ(tmux.pane_format("#{cursor_flag}"), "1");
    expect_no_stray_files(fresh.path());
  }
}

// A stop, by the terminal's suspend key or by another process: the shell
// gets its terminal back as it left it, and once continued the screen is
// repainted as it was and the run goes on where it stood.
TEST_F(Signals, AStopGivesTheTerminalBackAndAContinueRepaintsTheScreen) {
  enum class Stop { kCtrlZ, kSignal };
  struct Case {
    const char* label;
    Stop stop;
    std::string typed;  // before the stop: part of an entry
    std::vector<std::string> then;
    std::pair<int, int> exchanged;
  };
  const Case cases[] = {
      {"Ctrl-Z in an entry", Stop::kCtrlZ, "1", {"2", "5"}, {12, 5}},
      {"SIGTSTP from another process", Stop::kSignal, "", {"5", "12"}, {5, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    const std::string before = read_bytes(fresh / "cnames");
    TmuxSession tmux(fresh.path(), under_job_control(testing::shell_quote(kProgram)));
    ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
    const std::optional<int> pid = tmux.child_pid(kProgramName);
    ASSERT_TRUE(pid.has_value());
    if (!c.typed.empty()) {
      tmux.type(c.typed);
      ASSERT_TRUE(tmux.wait_for_text("? " + c.typed + "\u2588"));
    }
    const Picture shown = settled_picture(tmux);
    const std::string tty = tmux.pane_format("#{pane_tty}");
    ASSERT_FALSE(tty.empty());

    if (c.stop == Stop::kCtrlZ) {
      tmux.press("C-z");
    } else {
      ASSERT_EQ(kill(*pid, SIGTSTP), 0);
    }
    ASSERT_TRUE(wait_until_stopped(*pid));
    // Stopped: the terminal has the shell's modes, autowrap and a visible
    // cursor, and the shell saw the stop.
    EXPECT_EQ(testing::run_command("stty -a < " + testing::shell_quote(tty)), read_bytes(fresh / "stty_before"));
    EXPECT_EQ(tmux.pane_format("#{cursor_flag},#{wrap_flag}"), "1,1");
    EXPECT_EQ(read_bytes(fresh / "was_stopped"), "stopped\n");
    // Someone else uses the terminal meanwhile.
    {
      std::ofstream terminal(tty);
      terminal << "\x1b[2J\x1b[Hsomething else" << std::flush;
    }
    ASSERT_TRUE(tmux.wait_for_text("something else"));

    testing::write_bytes(fresh / "continue", "");
    EXPECT_EQ(wait_for_picture(tmux, shown), shown);
    // And the program goes on as before.
    for (const std::string& entry : c.then) {
      enter(tmux, entry);
    }
    ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
    enter(tmux, "99");
    ASSERT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_EQ(read_bytes(fresh / "cnames"), testing::sample_file_with({c.exchanged}));
    EXPECT_EQ(read_bytes(fresh / "cnames.bak"), before);
    expect_terminal_restored(fresh.path());
    expect_no_stray_files(fresh.path());
  }
}

// bash's kill on a stopped job sends SIGCONT after the signal (the script
// sends both, as sh's kill does not): the run
// ends by the signal there and then, still in the background, says what it
// dropped, and leaves the terminal to the shell.
TEST_F(Signals, AKillOfAStoppedJobEndsItByTheSignalWithItsLine) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    const std::string before = read_bytes(fresh / "cnames");
    // wait gives a stopped job's status at once: asked again until the job
    // has ended, for five seconds at most.
    const std::string script = "set -m\n" + testing::shell_quote(kProgram) + " 2>err\nkill -" + std::to_string(signal) +
                               " %1\nkill -CONT %1\ns=148; n=0\n"
                               "while [ $s -ge 147 ] && [ $s -le 150 ] && [ $n -lt 50 ]; do\n"
                               "  sleep 0.1; wait %1; s=$?; n=$((n + 1))\n"
                               "done\n"
                               "echo $s > status\n";
    TmuxSession tmux(fresh.path(), script);
    ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
    enter(tmux, "5");
    enter(tmux, "12");
    ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
    tmux.press("C-z");
    ASSERT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_EQ(read_bytes(fresh / "status"), std::to_string(128 + signal) + "\n");
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    EXPECT_EQ(read_bytes(fresh / "err"),
              "conftrade: ended by " + name + "; 1 exchange not saved; cnames is as it was\n");
    EXPECT_EQ(read_bytes(fresh / "cnames"), before);
    expect_no_stray_files(fresh.path());
  }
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
    ASSERT_TRUE(wait_for_terminal_size(tmux, size.columns, size.rows));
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
      ASSERT_TRUE(wait_for_terminal_size(tmux, 80, 25));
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
    // The shell's modes after the run are compared with the size included.
    ASSERT_TRUE(wait_for_terminal_size(tmux, 80, 25));
    EXPECT_EQ(wait_for_picture(tmux, main_screen), main_screen);
  }
  enter(tmux, "0");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  EXPECT_EQ(read_bytes(board / "cnames"), original);
  expect_terminal_restored(board.path());
}

// The colours in effect at `at` in a capture with colour escapes: SGR
// parameters followed from the start.
std::string colours_at(const std::string& coloured, std::size_t at) {
  std::string foreground = "default";
  std::string background = "default";
  for (std::size_t escape = coloured.find("\x1b["); escape < at; escape = coloured.find("\x1b[", escape + 1)) {
    const std::size_t end = coloured.find('m', escape);
    if (end == std::string::npos || end > at) {
      break;
    }
    std::istringstream parameters(coloured.substr(escape + 2, end - escape - 2));
    std::string parameter;
    while (std::getline(parameters, parameter, ';')) {
      const int n = parameter.empty() ? 0 : std::stoi(parameter);
      if (n == 0) {
        foreground = background = "default";
      } else if (n == 39) {
        foreground = "default";
      } else if (n == 49) {
        background = "default";
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        foreground = parameter;
      } else if (n >= 40 && n <= 47) {
        background = parameter;
      }
    }
  }
  return foreground + " on " + background;
}

// A row without the blanks at its end.
std::string trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// After the command: a line longer than the window, then the command's status.
const std::string kLongLine(100, 'x');
std::string then_long_line(const std::string& command) { return command + "\ns=$?\necho " + kLongLine + "\n(exit $s)"; }

TEST_F(Signals, ASignalThatEndsTheProcessLeavesTheScreenAndGivesTheTerminalBack) {
  constexpr int kWindowRows = 40;
  constexpr std::size_t kBelowTheMainScreen = 25;
  for (const int signal : {SIGQUIT, SIGSEGV, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    const std::string before = read_bytes(fresh / "cnames");
    // No core dump left in the board.
    TmuxSession tmux(fresh.path(), then_long_line("ulimit -c 0\n" + kProgram), 80, kWindowRows);
    ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
    const std::optional<int> pid = tmux.child_pid(kProgramName);
    ASSERT_TRUE(pid.has_value());
    const Picture main_screen = settled_picture(tmux);
    ASSERT_EQ(kill(*pid, signal), 0);
    // The shell tells the signal by the status.
    ASSERT_EQ(tmux.wait_for_exit(), 128 + signal);
    expect_terminal_restored(fresh.path());
    EXPECT_EQ(tmux.pane_format("#{cursor_flag},#{wrap_flag}"), "1,1");

    const std::vector<std::string> rows = tmux.rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kWindowRows));
    for (std::size_t row = 1; row < kBelowTheMainScreen; ++row) {
      EXPECT_EQ(rows[row - 1], main_screen.rows[row - 1]) << "row " << row;
    }
    // What the shell writes next starts below the screen, at column 1.
    const std::string& next = rows[kBelowTheMainScreen - 1];
    EXPECT_NE(next[0], ' ') << next;
    // Autowrap is back: the long line goes on in the row below.
    const auto wrapped = std::find(rows.begin(), rows.end(), std::string(80, 'x'));
    ASSERT_NE(wrapped, rows.end());
    ASSERT_NE(wrapped + 1, rows.end());
    EXPECT_EQ(trimmed(*(wrapped + 1)), std::string(20, 'x'));
    EXPECT_EQ(read_bytes(fresh / "cnames"), before);
  }
}

// A terminal that reads nothing at all (a stalled link): the program soon
// waits to write a repaint, and a termination still ends it at once.
// Everything the terminal side wrote, once it has stopped writing.
std::string everything_written(const testing::Pty& pty) {
  std::string bytes;
  std::array<char, 65536> buffer{};
  pollfd readable{pty.typist(), POLLIN, 0};
  while (poll(&readable, 1, 200) > 0 && (readable.revents & POLLIN) != 0) {
    const ssize_t count = read(pty.typist(), buffer.data(), buffer.size());
    if (count <= 0) {
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return bytes;
}

TEST_F(Signals, TerminationEndsARunWhoseTerminalDoesNotRead) {
  testing::Pty pty(25, 80);
  const termios shell_modes = pty.modes();
  const pid_t pid = pty.start(kProgram, board.path());
  // Repaints at two sizes, until the terminal's buffer stops filling.
  int unread = -1;
  for (int resize = 0; resize < 200; ++resize) {
    pty.resize(resize % 2 == 0 ? 30 : 25, resize % 2 == 0 ? 100 : 80);
    std::this_thread::sleep_for(milliseconds(50));
    const int now = pty.unread();
    if (now > 0 && now == unread) {
      break;
    }
    unread = now;
  }
  ASSERT_FALSE(testing::wait_for_status(pid, milliseconds(0)).has_value()) << "ended before the test";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const std::optional<int> status = testing::wait_for_status(pid, std::chrono::seconds(1));
  if (!status) {
    kill(pid, SIGKILL);
    (void)testing::wait_for_status(pid, std::chrono::seconds(5));
    FAIL() << "still running a second after SIGTERM";
  }
  // Through its own way out, or once no safe point came through the
  // emergency end: by the signal either way.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
  EXPECT_EQ(read_bytes(board / "cnames"), original);
  // The terminal is given back all the same: its modes, and last of all
  // autowrap and the cursor.
  const termios after = pty.modes();
  EXPECT_EQ(after.c_lflag, shell_modes.c_lflag);
  EXPECT_EQ(after.c_iflag, shell_modes.c_iflag);
  const std::string shown = everything_written(pty);
  const std::size_t autowrap_on = shown.rfind("\x1b[?7h");
  ASSERT_NE(autowrap_on, std::string::npos);
  EXPECT_TRUE(shown.rfind("\x1b[?7l") == std::string::npos || shown.rfind("\x1b[?7l") < autowrap_on);
  EXPECT_GT(shown.rfind("\x1b[?25h"), autowrap_on);
}

TEST_F(Signals, AFileSizeLimitDuringTheSaveIsAFullDiskAndLeavesTheFileWhole) {
  TmuxSession tmux(board.path(), kProgram);
  const int pid = start(tmux);
  ASSERT_GT(pid, 0);
  // The save meets a limit smaller than the file: neither the backup nor the
  // new file can be made.
  constexpr rlim_t kLimitBytes = 1000;
  ASSERT_LT(kLimitBytes, original.size());
  const rlimit limit{kLimitBytes, kLimitBytes};
  ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
  enter(tmux, "5");
  enter(tmux, "12");
  ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
  enter(tmux, "99");
  ASSERT_EQ(tmux.wait_for_exit(), 1);
  EXPECT_EQ(read_bytes(board / "cnames"), original);
  EXPECT_FALSE(std::filesystem::exists(board / "cnames.bak"));
  expect_terminal_restored(board.path());
  EXPECT_EQ(tmux.pane_format("#{cursor_flag},#{wrap_flag}"), "1,1");
  expect_no_stray_files(board.path());
}

// After every end the screen stays, and what the shell writes next (an error
// line, its prompt) starts at column 1 of the row below the lowest row that
// shows anything: the terminal scrolls only when that row is its last.
TEST_F(Signals, ThePromptLandsBelowTheLastRowShown) {
  enum class Ending { kKeys, kTermination };
  struct Case {
    const char* name;
    tools::SampleBoardOptions board;
    bool remove_conference_file;
    Ending ending;
    std::string keys;
    int window_rows;
    std::string shown;  // text on the lowest row with text
    int landing_row;    // on a window that does not scroll
  };
  tools::SampleBoardOptions abort_board;
  abort_board.conference_count = "40";
  const Case cases[] = {
      {"saved with 99", {}, false, Ending::kKeys, "99", 40, "Backup", 9},
      {"left with 0", {}, false, Ending::kKeys, "0", 40, "", 1},
      {"the abort screen", abort_board, false, Ending::kKeys, "", 40, "restart the program", 9},
      {"File not found.", {}, true, Ending::kKeys, "", 40, "File not found.", 5},
      // The screen as it stands, row 25 untouched, the line that names the
      // signal on it, then the shell's "Terminated": on a 25-row window the
      // three line ends (the line's, the shell's two) scroll it up by three.
      {"SIGTERM on a 25-row window", {}, false, Ending::kTermination, "", 25, "ended by SIGTERM", 23},
      {"SIGTERM on a 30-row window", {}, false, Ending::kTermination, "", 30, "ended by SIGTERM", 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path(), c.board);
    if (c.remove_conference_file) {
      fs::remove(fresh / "cnames");
    }
    TmuxSession tmux(fresh.path(), kProgram + "\ns=$?\necho prompt\n(exit $s)", 80, c.window_rows);
    if (c.ending == Ending::kTermination || !c.keys.empty()) {
      ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
    }
    if (c.ending == Ending::kTermination) {
      const std::optional<int> pid = tmux.child_pid(kProgramName);
      ASSERT_TRUE(pid.has_value());
      ASSERT_EQ(kill(*pid, SIGTERM), 0);
    } else if (!c.keys.empty()) {
      enter(tmux, c.keys);
    }
    ASSERT_TRUE(tmux.wait_for_exit().has_value());
    const std::vector<std::string> rows = tmux.rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.window_rows));
    std::size_t first_output = 0;
    if (!c.shown.empty()) {
      const auto shown = std::find_if(rows.begin(), rows.end(),
                                      [&c](const std::string& row) { return row.find(c.shown) != std::string::npos; });
      ASSERT_NE(shown, rows.end());
      first_output = static_cast<std::size_t>(shown - rows.begin()) + 1;
    }
    EXPECT_EQ(first_output + 1, static_cast<std::size_t>(c.landing_row));
    ASSERT_LT(first_output, rows.size());
    EXPECT_NE(rows[first_output][0], ' ') << rows[first_output];
    // The shell's own line comes last, in the terminal's default colours.
    const auto prompt =
        std::find_if(rows.begin(), rows.end(), [](const std::string& row) { return trimmed(row) == "prompt"; });
    EXPECT_NE(prompt, rows.end());
    EXPECT_EQ(tmux.pane_format("#{cursor_flag},#{wrap_flag}"), "1,1");
    const std::string coloured = tmux.capture_with_escapes();
    const std::size_t prompt_at = coloured.rfind("prompt");
    ASSERT_NE(prompt_at, std::string::npos);
    EXPECT_EQ(colours_at(coloured, prompt_at), "default on default");
  }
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
    EXPECT_EQ(read_bytes(board / "err"),
              "conftrade: standard output is not a terminal; the full-screen tool needs one: start conftrade in a "
              "terminal, or use --list and --swap A B to work without a screen\n");
    EXPECT_EQ(read_bytes(board / "out"), "");
    EXPECT_EQ(read_bytes(board / "cnames"), original);
    EXPECT_FALSE(fs::exists(board / "cnames.bak"));
  }
}

}  // namespace
}  // namespace conftrade
