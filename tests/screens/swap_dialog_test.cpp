// The swap dialog on fake devices: the prompt bar, which entries it takes
// or refuses, and what it gives back.

#include "screens/swap_dialog.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "screens/main_screen.h"
#include "support/fake_host.h"
#include "support/sample_table.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"

namespace conftrade::screens {
namespace {

using platform::Key;
using platform::KeyCode;
using testing::attribute_of;
using testing::row_has_attribute;

constexpr int kFullFile = 1320;
constexpr std::uint8_t kBlock = 219;  // the prompt bar's full block glyph

// A run of count full blocks, as row_text gives them.
std::string blocks(int count) { return std::string(static_cast<std::size_t>(count), static_cast<char>(kBlock)); }

// What a run gives back, with the bells the console's screen counted; the tables below expect one
// for each refused entry.
struct Outcome {
  DialogChoice choice;
  int bells = 0;
};

// A console on fake devices with the main screen drawn, ready for the dialog.
struct DialogRig {
  // Queues the keys, draws the main screen and runs the dialog to its end. Recording is set up
  // before the dialog asks for its first key, so frames_at_keys begins with the bar as first
  // shown. Once the queue is empty the keyboard answers InputEnded for ever, so a script that is
  // too short ends the dialog instead of hanging it.
  Outcome run(std::string_view typed, int lines = kFullFile, Unsaved unsaved = Unsaved::kNothing) {
    keyboard.record_frames_of(display);
    keyboard.type(typed);
    table = testing::sample_line_table(lines);
    console.screen().clear_screen();
    draw_main_screen(console.screen());
    Outcome outcome;
    outcome.choice = run_swap_dialog(console, table, lines, unsaved);
    outcome.bells = console.screen().bell_count();
    return outcome;
  }

  testing::RecordingDisplay display;
  testing::ScriptedKeyboard keyboard;
  platform::PosixFileSystem files;
  // Built from the three devices above, which must stay declared before it: members are
  // initialized in that order.
  console::Console console{display, keyboard, files};
  conference::LineTable table;
};

// GoogleTest makes a new fixture for each test, so each has its own rig and calls run directly.
class SwapDialogTest : public ::testing::Test, protected DialogRig {};

// A refusal at either entry starts again from the first number. Rows with a refusal therefore go
// on to a good pair: in 7, 40, 5, 12 the 40 is refused, and the result {5, 12} shows that 7 was
// dropped; were only the second number asked again, the pair would be {7, 5}.
TEST_F(SwapDialogTest, AcceptsAndRejectsEntriesInTheDialogsOrder) {
  struct Case {
    const char* label;
    const char* typed;
    // With 99 lines conferences 1 and 2 can be exchanged, while 3 and 5, beyond the end of the
    // file, are refused.
    int lines;
    conference::ConferencePair pair;
    int bells;
  };
  const Case cases[] = {
      {"a plain pair", "5\r12\r", kFullFile, {5, 12}, 0},
      {"the last and the first", "39\r1\r", kFullFile, {39, 1}, 0},
      {"40 at the first entry", "40\r5\r12\r", kFullFile, {5, 12}, 1},
      {"40 at the second entry", "7\r40\r5\r12\r", kFullFile, {5, 12}, 1},
      {"the same number twice", "7\r7\r5\r12\r", kFullFile, {5, 12}, 1},
      {"0 at the second entry is no command", "7\r0\r5\r12\r", kFullFile, {5, 12}, 1},
      {"99 at the second entry is no command", "7\r99\r5\r12\r", kFullFile, {5, 12}, 1},
      {"Enter alone at the second entry is 0", "7\r\r5\r12\r", kFullFile, {5, 12}, 1},
      {"a fraction at the first entry", "2.5\r5\r12\r", kFullFile, {5, 12}, 1},
      {"a negative number at the first entry", "-3\r5\r12\r", kFullFile, {5, 12}, 1},
      {"a fraction at the second entry", "7\r2.5\r5\r12\r", kFullFile, {5, 12}, 1},
      {"a negative number at the second entry", "7\r-3\r5\r12\r", kFullFile, {5, 12}, 1},
      {"several rejections in a row", "40\r7\r7\r5\r12\r", kFullFile, {5, 12}, 2},
      {"a block beyond a short file, first", "5\r1\r2\r", 99, {1, 2}, 1},
      {"a block beyond a short file, second", "1\r3\r1\r2\r", 99, {1, 2}, 1},
      {"a number in exponent form", "1E1\r2\r", kFullFile, {10, 2}, 0},
      {"a whole number written with a point", "5.0\r12.\r", kFullFile, {5, 12}, 0},
      {"a number far beyond any conference", "1E30\r5\r12\r", kFullFile, {5, 12}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A rig of its own gives each case an empty key queue and a new screen, so nothing left over
    // from one case counts in the next.
    DialogRig fresh;
    const Outcome outcome = fresh.run(c.typed, c.lines);
    EXPECT_EQ(outcome.choice, (DialogChoice{Choice::kExchange, c.pair}));
    EXPECT_EQ(outcome.bells, c.bells);
  }
}

TEST_F(SwapDialogTest, ValidPairLeavesWorkingOnRowThree) {
  ASSERT_EQ(run("5\r12\r").choice.choice, Choice::kExchange);
  const console::TextScreen& screen = console.screen();
  EXPECT_EQ(testing::row_text(screen, 3, 34, 42), "Working..");
  EXPECT_TRUE(row_has_attribute(screen, 3, 34, 42, attribute_of(console::kBrightWhite, console::kBlack)));
  // The nine characters end at column 42, and the cursor waits right behind them.
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 43);
}

TEST_F(SwapDialogTest, PromptBarWhileTheFirstAndSecondNumbersAreAsked) {
  run("5\r12\r");
  // One frame for each key asked for, taken before the key is given: shots[0] is the bar before 5,
  // shots[1] before Enter, shots[2] before the 1 of 12.
  const std::vector<platform::Frame>& shots = keyboard.frames_at_keys();
  ASSERT_GE(shots.size(), 4U);
  const platform::Frame& first = shots.front();
  // The checks below cover row 24 from border to border: 4 blocks, 15 characters of label, 1
  // block, the 2 of the prompt, 16 blocks where the entry is typed, 34 characters of help and 6
  // blocks make the 78 columns from 2 to 79.
  const std::uint8_t bar = attribute_of(console::kRed, console::kBlack);
  const std::uint8_t label = attribute_of(console::kBrightWhite, console::kRed);
  const std::uint8_t entry = attribute_of(console::kBlack, console::kBrightWhite);
  EXPECT_EQ(first.at(24, 1).glyph, 200);
  EXPECT_EQ(first.at(24, 80).glyph, 188);
  EXPECT_EQ(testing::row_text(first, 24, 2, 5), blocks(4));
  EXPECT_EQ(testing::row_text(first, 24, 6, 20), "SWAP CONFERENCE");
  EXPECT_EQ(first.at(24, 6).attribute, label);
  EXPECT_EQ(first.at(24, 21), (platform::Cell{kBlock, bar}));
  EXPECT_EQ(testing::row_text(first, 24, 22, 23), "? ");
  EXPECT_EQ(first.at(24, 22).attribute, entry);
  EXPECT_EQ(testing::row_text(first, 24, 24, 39), blocks(16));
  EXPECT_EQ(testing::row_text(first, 24, 40, 73), "0 = ABORT & EXIT  99 = SAVE & EXIT");
  EXPECT_EQ(first.at(24, 73).attribute, label);
  EXPECT_EQ(testing::row_text(first, 24, 74, 79), blocks(6));
  EXPECT_TRUE(first.cursor_visible);
  EXPECT_EQ(first.cursor_row, 24);
  EXPECT_EQ(first.cursor_column, 24);

  // The key after "5" and Enter is the first of the second entry.
  const platform::Frame& second = shots[2];
  EXPECT_EQ(testing::row_text(second, 24, 24, 24), "5");
  EXPECT_EQ(second.at(24, 24).attribute, entry);
  EXPECT_EQ(testing::row_text(second, 24, 30, 34), "TO ? ");
  // TO takes the label's colours and the question mark at column 33 the entry's, as in the first
  // prompt; the entry then begins at column 35.
  EXPECT_EQ(second.at(24, 30).attribute, label);
  EXPECT_EQ(second.at(24, 33).attribute, entry);
  EXPECT_EQ(second.cursor_column, 35);
  // The names are on the screen while the numbers are asked.
  EXPECT_EQ(testing::row_text(second, 6, 21, 32), "General Chat");
}

TEST_F(SwapDialogTest, RejectionRedrawsTheWholeBarAndLeavesTheRestAlone) {
  run("7\r40\r5\r12\r");
  const std::vector<platform::Frame>& shots = keyboard.frames_at_keys();
  // Keys: 7, Enter, 4, 0, Enter, then the first key of the new first entry.
  ASSERT_GE(shots.size(), 6U);
  // Frame 2 has the 7 and the second prompt on the bar; frame 5 is the bar after 40 was refused.
  // Columns 24 to 39 must be blocks again, so the 7 and everything from TO on are gone.
  const platform::Frame& before = shots[2];
  const platform::Frame& after = shots[5];
  EXPECT_EQ(testing::row_text(after, 24, 22, 23), "? ");
  EXPECT_EQ(testing::row_text(after, 24, 24, 39), blocks(16));
  EXPECT_EQ(after.cursor_column, 24);
  for (int row = 1; row <= 23; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(testing::row_text(after, row, 1, 80), testing::row_text(before, row, 1, 80));
  }
}

TEST_F(SwapDialogTest, GivesBackTheCommandsAndTheEndsOfTheKeys) {
  struct Case {
    const char* label;
    std::vector<platform::InputEvent> keys;  // after the typed text
    const char* typed;
    Choice choice;
    int bells;
    Unsaved unsaved = Unsaved::kNothing;
  };
  // Ctrl-C reaches the dialog as an ordinary character event with code 3.
  const Key ctrl_c{KeyCode::kCharacter, 3};
  // An empty entry leaves like 0 only while nothing is unsaved. With exchanges unsaved, a blank
  // and Enter, then Enter alone, ring twice before 99 saves.
  const Case cases[] = {
      {"0", {}, "0\r", Choice::kLeave, 0},
      {"Enter alone is 0", {}, "\r", Choice::kLeave, 0},
      {"blanks alone are 0", {}, "  \r", Choice::kLeave, 0},
      // With exchanges unsaved an empty entry is refused; 0 still leaves.
      {"Enter alone with exchanges unsaved", {}, "\r0\r", Choice::kLeave, 1, Unsaved::kExchanges},
      {"blanks alone with exchanges unsaved", {}, " \r\r99\r", Choice::kSave, 2, Unsaved::kExchanges},
      {"0 with exchanges unsaved", {}, "0\r", Choice::kLeave, 0, Unsaved::kExchanges},
      {"0 written with a point, exchanges unsaved", {}, "0.0\r", Choice::kLeave, 0, Unsaved::kExchanges},
      {"0 written with a point", {}, "0.0\r", Choice::kLeave, 0},
      {"0 after a rejection", {}, "7\r40\r0\r", Choice::kLeave, 1},
      {"99", {}, "99\r", Choice::kSave, 0},
      {"99 after a rejection", {}, "7\r40\r99\r", Choice::kSave, 1},
      {"99 in exponent form", {}, "9.9E1\r", Choice::kSave, 0},
      {"the keys run out at the first entry", {}, "5", Choice::kInputEnded, 0},
      {"the keys run out at the second entry", {}, "5\r1", Choice::kInputEnded, 0},
      {"Ctrl-C, then a key", {ctrl_c, Key{KeyCode::kCharacter, 'x'}}, "", Choice::kBreak, 0},
      {"Ctrl-C at the second entry", {ctrl_c, Key{KeyCode::kCharacter, 'x'}}, "5\r", Choice::kBreak, 0},
      {"a termination request", {platform::TerminationRequested{}}, "5\r", Choice::kTerminated, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DialogRig fresh;
    // Queued before the events and not through run, which would put the text behind them.
    fresh.keyboard.type(c.typed);
    for (const platform::InputEvent& key : c.keys) {
      fresh.keyboard.push(key);
    }
    const Outcome outcome = fresh.run("", kFullFile, c.unsaved);
    // The pair must be the default one even where a first number was already taken, as after 5 and
    // Enter.
    EXPECT_EQ(outcome.choice, (DialogChoice{c.choice, {}}));
    EXPECT_EQ(outcome.bells, c.bells);
  }
}

// The entry's value as the rules take it.
TEST(PairRules, WholeNumberOfAnEntry) {
  struct Case {
    const char* label;
    float value;
    std::optional<int> expected;
  };
  // 2147483648 is a float exactly, but the highest int, 2147483647, is not and rounds up to it, so
  // the upper bound has to be exclusive; the lowest int is exact and fits. -3 passes here, though
  // the dialog refuses it as a conference.
  const Case cases[] = {
      {"a conference", 12.0F, 12},
      {"zero", 0.0F, 0},
      {"minus zero is zero", -0.0F, 0},
      {"a negative number", -3.0F, -3},
      {"a fraction", 12.5F, std::nullopt},
      {"a small fraction", 0.25F, std::nullopt},
      {"the lowest int", -2147483648.0F, std::numeric_limits<int>::min()},
      {"just beyond the highest int", 2147483648.0F, std::nullopt},
      {"far beyond", 1e30F, std::nullopt},
      {"infinity", std::numeric_limits<float>::infinity(), std::nullopt},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(whole_number(c.value), c.expected);
  }
}

}  // namespace
}  // namespace conftrade::screens
