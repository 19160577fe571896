// The real program in a real terminal (tmux, or a pseudo-terminal of the
// test's own where the bytes typed must reach it as they are), driven by keys
// as a sysop would drive it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/pty_run.h"
#include "sample_board.h"
#include "support/scratch_directory.h"
#include "support/tmux_session.h"
#include "support/vt_interpreter.h"

namespace conftrade {
namespace {

using testing::enter;
using testing::expect_terminal_restored;
using testing::sample_file_with;
using testing::ScratchDirectory;
using testing::TmuxSession;

// Runs the program in tmux sessions on scratch boards and checks the captured rows, the exit
// status and, where a save is at stake, the bytes of cnames. Sessions fed from the keyboard wait
// for a text on the screen before the next step depends on it, so a slow start or repaint is not
// mistaken for a failure. The piped runs carry their keys in the command and are only waited for.
// Expected files come from sample_file_with, which takes the exchanges in the order they were
// entered.
const std::string kProgram = CONFTRADE_BINARY;

// Text made of count copies of glyph.
std::string repeated(const std::string& glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // A string, not a char: U+2550 takes three bytes in UTF-8, so 78 copies fill 78 columns but
    // 234 bytes.
    text += glyph;
  }
  return text;
}

class EndToEnd : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees a board that another has saved.
  void SetUp() override { tools::write_sample_board(board.path()); }

  // Reads the file anew at each call, so a copy taken before the run can be compared with the
  // state after it.
  [[nodiscard]] std::string conference_file() const { return testing::read_bytes(board / "cnames"); }

  ScratchDirectory board;
};

TEST_F(EndToEnd, ExchangesTwiceSavesAndShowsTheClosingScreen) {
  TmuxSession tmux(board.path(), kProgram);
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  std::vector<std::string> rows = tmux.rows();
  ASSERT_GE(rows.size(), 25U);
  EXPECT_EQ(rows[0], "\u2554" + repeated("\u2550", 78) + "\u2557");
  EXPECT_NE(rows[1].find("Conferences."), std::string::npos);
  EXPECT_NE(rows[5].find(" 1) General Chat"), std::string::npos);
  EXPECT_NE(rows[17].find(" 39) Windows"), std::string::npos);

  enter(tmux, "5");
  enter(tmux, "12");
  ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
  enter(tmux, "12");
  enter(tmux, "20");
  ASSERT_TRUE(tmux.wait_for_text("20) C Programming"));
  enter(tmux, "99");
  ASSERT_EQ(tmux.wait_for_exit(), 0);

  rows = tmux.rows();
  EXPECT_EQ(rows[1].substr(0, 71),
            std::string(11, ' ') + "Now use PCSETUP to set the number of conferencs accordingly.");
  EXPECT_EQ(conference_file(), sample_file_with({{5, 12}, {12, 20}}));
  EXPECT_EQ(testing::read_bytes(board / "cnames.bak"), sample_file_with({}));
  expect_terminal_restored(board.path());
}

// A run at the screen that ends without a save: every key typed as the sysop
// types it, each step waited for, and the file as it was at the end.
TEST_F(EndToEnd, RunsThatEndWithoutASaveLeaveTheFileUntouched) {
  enum class Do { kEnter, kType, kPress, kWaitFor, kStillRunning };
  struct Action {
    Do what;
    std::string text;
  };
  struct Case {
    const char* label;
    std::vector<Action> actions;
  };
  const Action exchange_5_and_12[] = {{Do::kEnter, "5"}, {Do::kEnter, "12"}, {Do::kWaitFor, "5) Chess Club"}};
  const auto after_an_exchange = [&exchange_5_and_12](std::vector<Action> then) {
    std::vector<Action> actions(std::begin(exchange_5_and_12), std::end(exchange_5_and_12));
    actions.insert(actions.end(), then.begin(), then.end());
    return actions;
  };
  const Case cases[] = {
      {"0 after an exchange", after_an_exchange({{Do::kEnter, "0"}})},
      {"Ctrl-C in an entry, then a key",
       {{Do::kEnter, "5"},
        {Do::kType, "1"},
        {Do::kPress, "C-c"},
        {Do::kWaitFor, "Hit any key to return to system"},
        {Do::kWaitFor, "*Break*"},
        {Do::kStillRunning, ""},
        {Do::kType, "x"}}},
      {"Ctrl-C after an exchange, then a key",
       after_an_exchange({{Do::kPress, "C-c"}, {Do::kWaitFor, "Hit any key"}, {Do::kType, "x"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    const std::string original = testing::read_bytes(fresh / "cnames");
    TmuxSession tmux(fresh.path(), kProgram);
    ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
    for (const Action& action : c.actions) {
      switch (action.what) {
        case Do::kEnter:
          enter(tmux, action.text);
          break;
        case Do::kType:
          tmux.type(action.text);
          break;
        case Do::kPress:
          tmux.press(action.text);
          break;
        case Do::kWaitFor:
          ASSERT_TRUE(tmux.wait_for_text(action.text)) << action.text;
          break;
        case Do::kStillRunning:
          EXPECT_FALSE(tmux.wait_for_exit(std::chrono::milliseconds(300)).has_value());
          break;
      }
    }
    ASSERT_EQ(tmux.wait_for_exit(), 0);
    EXPECT_EQ(testing::read_bytes(fresh / "cnames"), original);
    EXPECT_FALSE(std::filesystem::exists(fresh / "cnames.bak"));
    expect_terminal_restored(fresh.path());
  }
}

TEST_F(EndToEnd, RedoFromStartScrollsTheScreenUp) {
  TmuxSession tmux(board.path(), kProgram);
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  enter(tmux, "5x");
  ASSERT_TRUE(tmux.wait_for_text("Redo from start"));
  // The beep shows the screen before the second line end: wait for the new
  // prompt on row 24.
  std::vector<std::string> rows = tmux.rows();
  // At most 100 looks 20 ms apart, about two seconds; after that the checks below report what is
  // there.
  for (int look = 0; look < 100 && !rows[23].starts_with("? "); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rows = tmux.rows();
  }
  // Two line ends on row 24 moved rows 1 to 24 up by two; row 25 stayed.
  EXPECT_EQ(rows[22].substr(0, 15), "Redo from start");
  EXPECT_EQ(rows[23].substr(0, 2), "? ");
  // The prompt row went from index 23 to 21, and General Chat below from 5 to 3.
  EXPECT_NE(rows[21].find("SWAP CONFERENCE"), std::string::npos);
  EXPECT_NE(rows[21].find("5x"), std::string::npos);
  EXPECT_NE(rows[3].find(" 1) General Chat"), std::string::npos);
  enter(tmux, "0");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
}

TEST_F(EndToEnd, KeysFromAPipe) {
  struct Case {
    const char* label;
    std::string command;
    std::optional<int> exit_status;
    std::vector<std::pair<int, int>> exchanges;  // those the conference file ends with
  };
  // The doubled backslashes leave the escapes to the shell's printf. A pipeline's status is that
  // of its last command, here the program. In the last case the exchange is complete but never
  // saved, so the file stays as it was and the status is 1.
  const Case cases[] = {
      {"CR line ends", "printf '5\\r12\\r99\\r' | " + kProgram, 0, {{5, 12}}},
      {"a here-document", kProgram + " <<'KEYS'\n5\n12\n99\nKEYS\n", 0, {{5, 12}}},
      {"CR LF line ends", "printf '5\\r\\n12\\r\\n99\\r\\n' | " + kProgram, 0, {{5, 12}}},
      {"input ending before a save", "printf '5\\n12\\n' | " + kProgram, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A board for each case, since the earlier ones save their exchange.
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    TmuxSession tmux(fresh.path(), c.command);
    ASSERT_EQ(tmux.wait_for_exit(), c.exit_status);
    EXPECT_EQ(testing::read_bytes(fresh / "cnames"), sample_file_with(c.exchanges));
  }
}

TEST_F(EndToEnd, AbortScreenInColour) {
  tools::SampleBoardOptions options;
  options.conference_count = "40";
  tools::write_sample_board(board.path(), options);
  TmuxSession tmux(board.path(), kProgram);
  ASSERT_EQ(tmux.wait_for_exit(), 1);
  const std::vector<std::string> rows = tmux.rows();
  EXPECT_EQ(rows[4].substr(31, 15), "Program aborted");
  EXPECT_EQ(rows[6].substr(33, 12), "Run PCBSETUP");
  EXPECT_EQ(rows[7].substr(7, 70), "And then set the number of conferences to 39, and restart the program.");
  // The captured rows, colours and all, played onto a terminal of our own:
  // exactly the eight cells of "PCBSETUP" blink, nothing else on the screen.
  testing::VtInterpreter terminal(25, 80);
  std::istringstream coloured(tmux.capture_with_escapes());
  std::string line;
  for (int row = 1; row <= 25 && std::getline(coloured, line); ++row) {
    terminal.feed("\x1b[" + std::to_string(row) + ";1H" + line);
  }
  EXPECT_EQ(terminal.errors(), std::vector<std::string>{});
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool in_pcbsetup = row == 7 && column >= 38 && column <= 45;
      EXPECT_EQ(terminal.at(row, column).blink, in_pcbsetup) << "row " << row << ", column " << column;
    }
  }
  EXPECT_EQ(terminal.at(7, 38).foreground, 9);   // light red
  EXPECT_EQ(terminal.at(5, 32).foreground, 11);  // yellow
  expect_terminal_restored(board.path());
}

// A stray Enter never drops exchanges, and an end that drops them says so
// once the screen is given back, in one line; the status stays 0.
TEST_F(EndToEnd, NoExchangeIsDroppedWithoutAWord) {
  struct Case {
    const char* label;
    std::string keys;
    std::vector<std::pair<int, int>> saved;  // the exchanges the file ends with
    int bells;
    std::string words;  // standard error
  };
  const Case cases[] = {
      {"5, 12, an empty Enter, then 99 saves the exchange", "5\r12\r\r99\r", {{5, 12}}, 1, ""},
      {"5, 12, then 0 says one exchange was not saved",
       "5\r12\r0\r",
       {},
       0,
       "conftrade: 1 exchange not saved; cnames is as it was\n"},
      {"an empty Enter with nothing done leaves", "\r", {}, 0, ""},
      {"two empty Enters, then 0 after two exchanges",
       "5\r12\r12\r20\r\r\r0\r",
       {},
       2,
       "conftrade: 2 exchanges not saved; cnames is as it was\n"},
      {"exchanges that undo each other",
       "5\r12\r12\r5\r0\r",
       {},
       0,
       "conftrade: 2 exchanges not saved, but together they changed nothing; cnames is as it was\n"},
      {"Ctrl-C after an exchange, then a key",
       "5\r12\r\x03x",
       {},
       0,
       "conftrade: 1 exchange not saved; cnames is as it was\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    testing::PtyRun run(fresh.path(), "C.UTF-8", {}, {}, fresh / "err");
    ASSERT_TRUE(run.read_until("SWAP CONFERENCE"));
    run.type(c.keys);
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(std::count(run.sent().begin(), run.sent().end(), '\a'), c.bells);
    EXPECT_EQ(testing::read_bytes(fresh / "err"), c.words);
    EXPECT_EQ(testing::read_bytes(fresh / "cnames"), sample_file_with(c.saved));
  }
}

// A termination at the prompt: the terminal given back, one line that names
// the signal and what the file holds, then the end by that same signal, so a
// parent's wait sees it.
TEST_F(EndToEnd, ATerminationAtThePromptEndsByItsSignal) {
  struct Case {
    int signal;
    std::string keys;  // typed first; each run of them ends in a beep
    std::string words;
  };
  const Case cases[] = {
      {SIGTERM, "5\r12\r\r", "conftrade: ended by SIGTERM; 1 exchange not saved; cnames is as it was\n"},
      {SIGINT, "5\r12\r\r", "conftrade: ended by SIGINT; 1 exchange not saved; cnames is as it was\n"},
      {SIGHUP, "40\r", "conftrade: ended by SIGHUP; nothing was saved\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    const std::string original = testing::read_bytes(fresh / "cnames");
    testing::PtyRun run(fresh.path(), "C.UTF-8", {}, {}, fresh / "err");
    const termios shell_modes = run.modes();
    ASSERT_TRUE(run.read_until("SWAP CONFERENCE"));
    run.type(c.keys);
    // The beep: the keys are taken, and the dialog asks again.
    ASSERT_TRUE(run.read_until("\a"));
    run.signal(c.signal);
    const std::optional<int> status = run.wait_status();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
    EXPECT_EQ(testing::read_bytes(fresh / "err"), c.words);
    EXPECT_EQ(testing::read_bytes(fresh / "cnames"), original);
    EXPECT_FALSE(std::filesystem::exists(fresh / "cnames.bak"));
    EXPECT_EQ(run.modes().c_lflag, shell_modes.c_lflag);
  }
}

}  // namespace
}  // namespace conftrade
