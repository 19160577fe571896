// The start of a run: the check of pcboard.dat, the failures before the
// main screen, and a termination during the loading.

#include "app/start_up.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/text_files.h"
#include "platform/posix_file_system.h"

#include "sample_board.h"
#include "support/board_run.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"
#include "support/scripted_front.h"

namespace conftrade::app {
namespace {

using testing::attribute_of;
using testing::BoardRun;
using testing::row_has_attribute;
using testing::row_text;

// The parentheses matter: with braces this would be a string of two characters instead of 80
// blanks.
const std::string kBlankRow(80, ' ');
// 17 characters with the leading blank, so it fills columns 1 to 17 and the rest of row 1 starts
// at 18.
const std::string kLoading = " Loading file....";

// Shared by the rejected count lines. It checks the text with its colours, the blank rows around
// it and the place of the cursor.
void expect_abort_screen(const console::TextScreen& screen) {
  const std::uint8_t grey = attribute_of(console::kLightGrey, console::kBlack);
  EXPECT_EQ(row_text(screen, 5, 32, 46), "Program aborted");
  EXPECT_TRUE(row_has_attribute(screen, 5, 32, 46, attribute_of(console::kYellow, console::kBlack)));
  EXPECT_EQ(row_text(screen, 7, 34, 45), "Run PCBSETUP");
  // The line has two colours: "Run " with its blank is grey in columns 34 to 37, and the program
  // name blinks in light red from 38 to 45.
  EXPECT_TRUE(row_has_attribute(screen, 7, 34, 37, grey));
  EXPECT_TRUE(row_has_attribute(screen, 7, 38, 45, attribute_of(console::kBlinking + console::kLightRed, 0)));
  EXPECT_EQ(row_text(screen, 8, 8, 77), "And then set the number of conferences to 39, and restart the program.");
  EXPECT_TRUE(row_has_attribute(screen, 8, 8, 77, grey));
  // Row 1 is among them, so the loading message must be gone, unlike in the error trap.
  for (int row : {1, 2, 3, 4, 6, 9, 24, 25}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(row_text(screen, row), kBlankRow);
  }
  // The last line ends in column 77 and the cursor stays right behind it, with no line feed.
  EXPECT_EQ(screen.cursor_row(), 8);
  EXPECT_EQ(screen.cursor_column(), 78);
}

TEST(StartUp, ConferenceCountLine) {
  struct Case {
    const char* count_line;
    bool passes;
  };
  const Case cases[] = {
      {"39", true},    {"   39", true}, {"39   ", true}, {"\t39", true}, {"039", false},
      {"39.0", false}, {"3 9", false},  {"40", false},   {"", false},    {"39\t", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("line 108: '") + c.count_line + "'");
    tools::SampleBoardOptions options;
    options.conference_count = c.count_line;
    BoardRun run(options);
    const std::string conference_before = testing::read_bytes(run.board / "cnames");
    EXPECT_EQ(run.start("0\r"), c.passes ? 0 : 1);
    EXPECT_EQ(run.screen().bell_count(), c.passes ? 0 : 1);
    // Leaving with 0 makes no backup, and the abort screen touches nothing.
    EXPECT_FALSE(std::filesystem::exists(run.board / "cnames.bak"));
    if (!c.passes) {
      expect_abort_screen(run.screen());
      EXPECT_EQ(testing::read_bytes(run.board / "cnames"), conference_before);
    }
  }
}

TEST(StartUp, LinesAfterLine108AreNeverRead) {
  tools::SampleBoardOptions options;
  options.pcboard_lines = 108;
  BoardRun run(options);
  // Blanks without a line end after line 108 would fail a read.
  testing::write_bytes(run.board / "pcboard.dat", testing::read_bytes(run.board / "pcboard.dat") + "   ");
  // Ends with 99 rather than 0, so the backup checked next shows that the run got as far as the
  // save.
  EXPECT_EQ(run.start("99\r"), 0);
  EXPECT_TRUE(std::filesystem::exists(run.board / "cnames.bak"));
}

TEST(StartUp, FailuresEndInTheErrorTrap) {
  struct Case {
    const char* label;
    int pcboard_lines;       // 0: no pcboard.dat at all
    const char* conference;  // what line 31 says
    bool file_not_found;     // "File not found." on row 4 from column 18, or the beep alone
  };
  // The files of 107 and 30 lines end just before a line that is needed, 108 and 31. A missing
  // file gets the message, but a missing directory and an empty name get the beep alone.
  const Case cases[] = {
      {"no pcboard.dat", 0, "cnames", true},
      {"pcboard.dat of 107 lines", 107, "cnames", false},
      {"pcboard.dat of 30 lines", 30, "cnames", false},
      {"line 31 names a missing file", 120, "nosuch", true},
      {"line 31 names a missing directory", 120, "nodir\\cnames", false},
      {"line 31 is empty", 120, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run;
    if (c.pcboard_lines > 0) {
      tools::SampleBoardOptions options;
      options.pcboard_lines = c.pcboard_lines;
      tools::write_sample_board(run.board.path(), options);
      tools::SampleBoardOptions named = options;
      named.conference_file_name = c.conference;
      tools::write_dos_text_file(run.board / "pcboard.dat", tools::sample_pcboard_lines(named));
    }
    EXPECT_EQ(run.start("0\r"), 1);
    EXPECT_EQ(run.screen().bell_count(), 1);
    EXPECT_EQ(row_text(run.screen(), 1, 1, 17), kLoading);
    EXPECT_EQ(row_text(run.screen(), 1, 18, 80), std::string(63, ' '));
    if (c.file_not_found) {
      EXPECT_EQ(row_text(run.screen(), 4, 18, 32), "File not found.");
      // The message is followed by a line end, which puts the cursor at the start of row 5.
      // Without a message it waits at row 4, column 18, where the text would have begun.
      EXPECT_EQ(run.screen().cursor_row(), 5);
      EXPECT_EQ(run.screen().cursor_column(), 1);
    } else {
      EXPECT_EQ(row_text(run.screen(), 4), kBlankRow);
      EXPECT_EQ(run.screen().cursor_row(), 4);
      EXPECT_EQ(run.screen().cursor_column(), 18);
    }
    // Row 4 was checked above, since it differs between the two outcomes.
    for (int row = 2; row <= 25; ++row) {
      if (row != 4) {
        EXPECT_EQ(row_text(run.screen(), row), kBlankRow) << "row " << row;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(run.board / "cnames.bak"));
  }
}

TEST(StartUp, EndOfRunShowsTheCursorAndBlanksRowTwentyFive) {
  BoardRun run;
  // No board here: the run ends in the error trap.
  EXPECT_EQ(run.start("0\r"), 1);
  const platform::Frame& shown = run.display.last_frame();
  EXPECT_TRUE(shown.cursor_visible);
  EXPECT_EQ(shown.cursor_shape, platform::CursorShape::kUnderline);
  // The last frame sent to the display equals the screen in memory, so no change was left unshown
  // at the end.
  EXPECT_EQ(shown, run.screen().frame());
}

// A termination request that comes once pcboard.dat is read, or once the
// conference file is loaded: the run ends as a termination at the next file
// step, with every file of the board as it was and nothing left beside them.
TEST(StartUp, ATerminationAfterEachStepOfTheLoadingEndsTheRun) {
  struct Case {
    const char* label;
    std::function<bool(const ProgramState&)> asked_from;  // when the request stands
    std::vector<std::string> told;                        // what the front was told
    int line_count;
  };
  const Case cases[] = {
      {"once pcboard.dat is read", [](const ProgramState& state) { return !state.conference_count.empty(); }, {}, 0},
      {"once the conference file is loaded",
       [](const ProgramState& state) { return state.line_count > 0; },
       // The save is the next file step.
       {"asked", "exchanged", "asked"},
       1320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ScratchDirectory board;
    tools::write_sample_board(board.path());
    const std::string original = testing::read_bytes(board / "cnames");
    platform::PosixFileSystem host;
    console::TextFiles files(host);
    ProgramState state(files);
    files.set_termination_check([&c, &state] { return c.asked_from(state); });
    testing::ScriptedFront front({{Step::kExchange, {5, 12}}, {Step::kSave, {}}});
    {
      testing::WorkingDirectory cwd(board.path());
      EXPECT_EQ(start_up(state, front), RunEnd::kTerminated);
    }
    files.close_all_files_at_exit();
    EXPECT_EQ(front.told, c.told);
    EXPECT_EQ(state.line_count, c.line_count);
    EXPECT_EQ(testing::read_bytes(board / "cnames"), original);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(board.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cnames", "pcboard.dat"}));
  }
}

}  // namespace
}  // namespace conftrade::app
