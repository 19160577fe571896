// The real program in a real terminal (tmux), driven by keys as a sysop
// would drive it.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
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

const std::string kProgram = CONFTRADE_BINARY;

// Text made of count copies of glyph.
std::string repeated(const std::string& glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += glyph;
  }
  return text;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { tools::write_sample_board(board.path()); }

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

TEST_F(EndToEnd, ZeroAfterAnExchangeLeavesTheFileUntouched) {
  const std::string original = conference_file();
  TmuxSession tmux(board.path(), kProgram);
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  enter(tmux, "5");
  enter(tmux, "12");
  ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
  enter(tmux, "0");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  EXPECT_EQ(conference_file(), original);
  expect_terminal_restored(board.path());
}

TEST_F(EndToEnd, CtrlCBreaksAfterAKey) {
  const std::string original = conference_file();
  TmuxSession tmux(board.path(), kProgram);
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  enter(tmux, "5");
  tmux.type("1");
  tmux.press("C-c");
  ASSERT_TRUE(tmux.wait_for_text("Hit any key to return to system"));
  EXPECT_TRUE(tmux.wait_for_text("*Break*"));
  EXPECT_FALSE(tmux.wait_for_exit(std::chrono::milliseconds(300)).has_value());
  tmux.type("x");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  EXPECT_EQ(conference_file(), original);
  expect_terminal_restored(board.path());
}

TEST_F(EndToEnd, RedoFromStartScrollsTheScreenUp) {
  TmuxSession tmux(board.path(), kProgram);
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  enter(tmux, "5x");
  ASSERT_TRUE(tmux.wait_for_text("Redo from start"));
  // The beep shows the screen before the second line end: wait for the new
  // prompt on row 24.
  std::vector<std::string> rows = tmux.rows();
  for (int look = 0; look < 100 && !rows[23].starts_with("? "); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rows = tmux.rows();
  }
  // Two line ends on row 24 moved rows 1 to 24 up by two; row 25 stayed.
  EXPECT_EQ(rows[22].substr(0, 15), "Redo from start");
  EXPECT_EQ(rows[23].substr(0, 2), "? ");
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
  const Case cases[] = {
      {"CR line ends", "printf '5\\r12\\r99\\r' | " + kProgram, 0, {{5, 12}}},
      {"a here-document", kProgram + " <<'KEYS'\n5\n12\n99\nKEYS\n", 0, {{5, 12}}},
      {"CR LF line ends", "printf '5\\r\\n12\\r\\n99\\r\\n' | " + kProgram, 0, {{5, 12}}},
      {"input ending before a save", "printf '5\\n12\\n' | " + kProgram, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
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

}  // namespace
}  // namespace conftrade
