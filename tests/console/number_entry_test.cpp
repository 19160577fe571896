// Number entry: the prompt, the echo with its wrap and scroll, "Redo from
// start", and the ends a break, the keys or a termination bring.

#include "console/number_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "platform/posix_file_system.h"
#include "support/fake_host.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"

namespace conftrade::console {
namespace {

using platform::CursorShape;
using platform::Key;
using platform::KeyCode;
using testing::RecordingDisplay;
using testing::ScratchDirectory;
using testing::ScriptedKeyboard;
using testing::WorkingDirectory;
using testing::write_bytes;

// The lowest row that scrolls; a line end here moves rows 1 to 24 up and leaves row 25 alone.
constexpr int kPromptRow = 24;
// The prompt takes columns 22 and 23, so the entry starts in column 24.
constexpr int kPromptColumn = 22;
// The expected attribute after set_color(kBlack, kBrightWhite): the background is stored as grey,
// without its brightness.
constexpr std::uint8_t kBlackOnGrey = 0x70;

Key ctrl(char letter) { return {KeyCode::kCharacter, static_cast<std::uint8_t>(letter - '@')}; }
Key key(KeyCode code) { return {code, 0}; }
// Leaves the third member, which marks an entry of nothing, at its default. The test that cares
// about it spells out all three.
NumberEntry number(float value) { return {EntryEnd::kNumber, value}; }

// The cursor as the display showed it while a key was awaited.
struct CursorSeen {
  bool visible;
  CursorShape shape;
  // Lets EXPECT_EQ compare whole vectors of these.
  friend bool operator==(const CursorSeen&, const CursorSeen&) = default;
};

class NumberEntryTest : public ::testing::Test {
 protected:
  // From here on the keyboard keeps the frame on the display at each read. cursors_seen depends on
  // this link.
  NumberEntryTest() { keyboard.record_frames_of(display); }

  std::string row_text(int row, int first, int last) const { return testing::row_text(screen, row, first, last); }
  void expect_cursor(int row, int column) const {
    EXPECT_EQ(screen.cursor_row(), row);
    EXPECT_EQ(screen.cursor_column(), column);
  }
  // Marks every row, so scrolling shows.
  void mark_rows() {
    // Leaves the cursor on the last row, so a test has to locate its prompt after calling this,
    // not before.
    for (int row = 1; row <= kRows; ++row) {
      screen.locate(row, 1);
      // LineEnd::kNo matters on the lower rows, where a line end could scroll the marks just
      // written.
      screen.print_text("row " + std::to_string(row), LineEnd::kNo);
    }
  }
  // How an entry ended that was meant to end without a number.
  EntryEnd end_of_entry() {
    const NumberEntry entry = input_number(console);
    // An entry that ends by a break, a termination or the end of input must not hand over digits
    // typed before it.
    EXPECT_EQ(entry.value, 0.0F) << "a value beside " << static_cast<int>(entry.end);
    return entry.end;
  }

  // How the cursor looked on the screen shown just before each key was read.
  std::vector<CursorSeen> cursors_seen() const {
    std::vector<CursorSeen> seen;
    // Events such as a resize have a frame here too, so the list has one item for each read, not
    // for each character.
    for (const platform::Frame& frame : keyboard.frames_at_keys()) {
      seen.push_back({frame.cursor_visible, frame.cursor_shape});
    }
    return seen;
  }

  platform::PosixFileSystem files;
  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  // Built from the three members above and so declared after them; screen then refers into it.
  Console console{display, keyboard, files};
  TextScreen& screen = console.screen();
};

TEST_F(NumberEntryTest, PromptsAtTheCursorAndEchoesTheEntryAfterIt) {
  screen.set_color(kBlack, kBrightWhite);
  screen.locate(kPromptRow, kPromptColumn);
  keyboard.type("12\r");
  EXPECT_EQ(input_number(console), number(12.0F));
  EXPECT_EQ(row_text(kPromptRow, 22, 25), "? 12");
  // Covers the prompt and the typed digits, which must both take the colour in force.
  for (int column = 22; column <= 25; ++column) {
    EXPECT_EQ(screen.cell(kPromptRow, column).attribute, kBlackOnGrey) << column;
  }
  expect_cursor(kPromptRow, 26);  // right after the last character, no line end
  EXPECT_EQ(screen.cell(kPromptRow, 26).glyph, ' ');
}

TEST_F(NumberEntryTest, GivesBackTheValueOfTheEntry) {
  struct Case {
    const char* typed;
    float value;
    bool empty;  // the caller may tell an entry of nothing from a typed 0
  };
  // Blanks and tabs alone count as an entry of nothing, while " 0 " counts as typed. Blanks
  // between digits are dropped, so " 3 9 " is 39.
  const Case cases[] = {{"\r", 0.0F, true},        {" \t \r", 0.0F, true}, {"0\r", 0.0F, false},
                        {" 0 \r", 0.0F, false},    {"-5\r", -5.0F, false}, {"1E1\r", 10.0F, false},
                        {" 3 9 \r", 39.0F, false}, {"99\r", 99.0F, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Also takes the cursor back to row 1, column 1, so the rows do not run on below each other.
    screen.clear_screen();
    keyboard.type(c.typed);
    EXPECT_EQ(input_number(console), (NumberEntry{EntryEnd::kNumber, c.value, c.empty}));
  }
}

TEST_F(NumberEntryTest, ARejectedEntryOnRow24ScrollsAndAsksAgain) {
  struct Case {
    const char* name;
    const char* rejected;
    std::vector<std::string> lines;  // rows 24 - lines.size() to 23, from column 1
  };
  const Case cases[] = {
      {"no number", "5x\r", {"Redo from start"}},
      {"overflow", "1E39\r", {"Overflow", "Redo from start"}},
      {"type mismatch", "1.5%\r", {"Type mismatch", "Redo from start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen.clear_screen();
    mark_rows();
    screen.locate(kPromptRow, kPromptColumn);
    keyboard.type(c.rejected);
    // Queued before the call, because one input_number call reads both the rejected entry and its
    // replacement.
    keyboard.type("7\r");
    EXPECT_EQ(input_number(console), number(7.0F));

    // One scroll for the line end after the entry and one for each message line. "5x" has one
    // message and moves up 2, to row 22, with the message on row 23. "1E39" has two and moves up
    // 3, to row 21.
    const int moved = static_cast<int>(c.lines.size()) + 1;
    EXPECT_EQ(row_text(1, 1, 6), "row " + std::to_string(1 + moved) + " ");
    const int entry_row = kPromptRow - moved;
    EXPECT_EQ(row_text(entry_row, 1, 6), "row 24");
    // The size counts the '\r', which is not echoed, so the range ends one column past the entry
    // and takes in a blank. For "5x\r" it is columns 22 to 26, holding "? 5x ".
    EXPECT_EQ(row_text(entry_row, 22, 23 + static_cast<int>(std::string(c.rejected).size())),
              "? " + std::string(c.rejected).substr(0, std::string(c.rejected).size() - 1) + " ");
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const int row = entry_row + 1 + static_cast<int>(i);
      EXPECT_EQ(row_text(row, 1, static_cast<int>(c.lines[i].size()) + 1), c.lines[i] + " ") << row;
    }
    // The second prompt starts in column 1, not in the column of the first.
    EXPECT_EQ(row_text(kPromptRow, 1, 4), "? 7 ");
    expect_cursor(kPromptRow, 4);
    EXPECT_EQ(row_text(kRows, 1, 6), "row 25") << "row 25 never scrolls";
  }
}

TEST_F(NumberEntryTest, ALongEntryIsEchoedAcrossTheScroll) {
  screen.locate(kPromptRow, 70);
  keyboard.type("12345678901234567890");  // 9 fit on row 24, 11 go on after a scroll
  // Home has to find the first digit on row 23, where the scroll took it. The 9 then overwrites
  // the 1, and End with Backspace removes the last 0, leaving 19 digits: 9 on row 23 and 10 on row
  // 24.
  keyboard.push(key(KeyCode::kHome));
  keyboard.type("9");
  keyboard.push(key(KeyCode::kEnd));
  keyboard.push(key(KeyCode::kBackspace));
  keyboard.type("\r");
  EXPECT_EQ(input_number(console), number(9234567890123456789.0F));
  EXPECT_EQ(row_text(23, 70, 80), "? 923456789");
  EXPECT_EQ(row_text(24, 1, 11), "0123456789 ");
  expect_cursor(24, 11);
}

TEST_F(NumberEntryTest, ClearingALongEntryBlanksEveryCellItTook) {
  screen.locate(kPromptRow, 70);
  keyboard.type("12345678901234567890");
  keyboard.push(key(KeyCode::kEscape));
  keyboard.type("4\r");
  EXPECT_EQ(input_number(console), number(4.0F));
  // The scroll is not undone: the new entry starts where the old one did, now on row 23. The
  // blanks after the 4 show that the old digits are gone.
  EXPECT_EQ(row_text(23, 70, 80), "? 4        ");
  EXPECT_EQ(row_text(24, 1, 12), std::string(12, ' '));
  expect_cursor(23, 73);
}

TEST_F(NumberEntryTest, EditsRedrawFromTheEditingPosition) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    // Blanks at the end are part of the check: deleting from "123" must also clear the cell of the
    // 3 that moved left.
    std::string shown;  // row 1 from column 1
    int cursor_column;
  };
  const Key home = key(KeyCode::kHome);
  const Key left = key(KeyCode::kLeft);
  const auto chars = [](std::string_view s) {
    std::vector<Key> keys;
    for (char c : s) keys.push_back({KeyCode::kCharacter, static_cast<std::uint8_t>(c)});
    return keys;
  };
  const auto join = [](std::vector<Key> a, std::vector<Key> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The entry starts in column 3, so the cursor is expected at 3 plus the editing position: the
  // tab after "1" reaches position 8 and column 11.
  const Case cases[] = {
      {"delete at the start", join(chars("123"), {home, key(KeyCode::kDelete)}), "? 23  ", 3},
      {"insert in the middle", join(chars("13"), {left, key(KeyCode::kInsert), {KeyCode::kCharacter, '2'}}), "? 123 ",
       5},
      {"remove to the end", join(chars("1234"), {left, left, ctrl('E')}), "? 12   ", 5},
      {"right at the end adds a blank", join(chars("1"), {key(KeyCode::kRight)}), "? 1  ", 5},
      {"tab", join(chars("1"), {ctrl('I')}), "? 1       ", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen.clear_screen();
    for (const Key& k : c.keys) keyboard.push(k);
    keyboard.type("\r");
    (void)input_number(console);
    EXPECT_EQ(row_text(1, 1, static_cast<int>(c.shown.size())), c.shown);
    // Enter leaves the cursor at the editing position and does not move it to the end of the
    // entry.
    expect_cursor(1, c.cursor_column);
  }
}

TEST_F(NumberEntryTest, AnEntryThatFillsTheRowLeavesTheCursorInThePendingColumn) {
  // The prompt and "12" take exactly columns 77 to 80.
  screen.locate(1, 77);
  keyboard.type("12");
  keyboard.push(key(KeyCode::kLeft));
  keyboard.push(key(KeyCode::kRight));  // back after the last character, not a blank added
  keyboard.type("\r");
  EXPECT_EQ(input_number(console), number(12.0F));
  EXPECT_EQ(row_text(1, 77, 80), "? 12");
  // The cursor waits past column 80 instead of wrapping. An added blank would have taken it to row
  // 2.
  expect_cursor(1, kPendingColumn);
  EXPECT_EQ(screen.cell(2, 1).glyph, ' ');
}

TEST_F(NumberEntryTest, APromptThatFillsTheRowStartsTheEntryOnTheNext) {
  screen.locate(1, 79);
  keyboard.type("5");
  // Removes the first character of an entry whose prompt is on the row above; the 6 must then land
  // in the same cell, not beside the prompt.
  keyboard.push(key(KeyCode::kBackspace));
  keyboard.type("6\r");
  EXPECT_EQ(input_number(console), number(6.0F));
  EXPECT_EQ(row_text(1, 79, 80), "? ");
  EXPECT_EQ(screen.cell(2, 1).glyph, '6');
  expect_cursor(2, 2);
}

TEST_F(NumberEntryTest, ShowsTheCursorShapeOfTheModeOnlyWhileWaiting) {
  keyboard.type("1");
  keyboard.push(key(KeyCode::kInsert));
  keyboard.type("2");
  keyboard.push(key(KeyCode::kInsert));
  keyboard.type("\r");
  EXPECT_EQ(input_number(console), number(12.0F));
  const CursorSeen underline{true, CursorShape::kUnderline};
  const CursorSeen half_block{true, CursorShape::kHalfBlock};
  // The five reads are 1, Ins, 2, Ins and Enter. A frame is taken before its key acts, so the half
  // block first shows at the 2, and the underline returns at Enter.
  EXPECT_EQ(cursors_seen(), (std::vector<CursorSeen>{underline, underline, half_block, half_block, underline}));
  EXPECT_FALSE(screen.frame().cursor_visible);
}

TEST_F(NumberEntryTest, AResizeOrAContinueRepaintsTheScreenAndTheEntryGoesOn) {
  screen.locate(kPromptRow, kPromptColumn);
  keyboard.type("1");
  keyboard.push(platform::WindowResized{});
  keyboard.push(key(KeyCode::kInsert));
  keyboard.push(platform::ContinuedAfterStop{});
  keyboard.type("2\r");
  EXPECT_EQ(input_number(console), number(12.0F));
  // One for the resize and one for the continue; ordinary keys only present the screen.
  EXPECT_EQ(display.repaints(), 2);
  EXPECT_EQ(display.bells(), 0) << "no event reaches the line editor as a key";
  EXPECT_EQ(row_text(kPromptRow, kPromptColumn, kPromptColumn + 4), "? 12 ");
  // Each repaint follows a present of the screen as it stood, cursor and all.
  const CursorSeen underline{true, CursorShape::kUnderline};
  const CursorSeen half_block{true, CursorShape::kHalfBlock};
  // The reads are 1, the resize, Ins, the continue, 2 and Enter. Neither event changes the shape,
  // and the 2 stays in insert mode, so the half block lasts to the end.
  EXPECT_EQ(cursors_seen(),
            (std::vector<CursorSeen>{underline, underline, underline, half_block, half_block, half_block}));
}

TEST_F(NumberEntryTest, RefusedKeysBeepAndCtrlTTogglesTheKeyLabels) {
  keyboard.push(key(KeyCode::kUp));
  keyboard.push(ctrl('T'));
  keyboard.type("3\r");
  EXPECT_EQ(input_number(console), number(3.0F));
  // Up is the one refused key; Ctrl-T is acted on without a bell.
  EXPECT_EQ(display.bells(), 1);
  EXPECT_TRUE(screen.key_labels_shown());
  // The labels were left on by the first entry, so the same key in a second entry turns them off.
  keyboard.push(ctrl('T'));
  keyboard.type("\r");
  (void)input_number(console);
  EXPECT_FALSE(screen.key_labels_shown());
}

class NumberEntryEndTest : public NumberEntryTest {
 protected:
  // A file left open on channel 2: the ends of an entry leave it to the
  // caller, which closes the files.
  void open_pending_input() {
    write_bytes(scratch / "in.txt", "kept\r\n");
    // The bare name resolves because working makes the scratch directory the current one.
    console.files().open_for_input("in.txt", 2);
  }
  // Reads the line it checks for, so it can hold only once after each open_pending_input.
  [[nodiscard]] bool still_open() { return console.files().read_line(2) == "kept"; }

  // Declared before working, which needs its path; members are destroyed in reverse, so working
  // goes first.
  ScratchDirectory scratch;
  WorkingDirectory working{scratch.path()};
};

TEST_F(NumberEntryEndTest, CtrlCBreaksAtOnceAndTheWaitAfterItTakesOneKey) {
  open_pending_input();
  screen.locate(10, 5);
  keyboard.type("12");
  keyboard.push(ctrl('C'));
  // Queued to show what is left unread: the entry stops at Ctrl-C, the third read, and the wait
  // then takes the x but not the 5.
  keyboard.type("x5\r");
  EXPECT_EQ(end_of_entry(), EntryEnd::kBreak);
  EXPECT_EQ(row_text(10, 5, 17), "? 12*Break*  ");
  EXPECT_EQ(row_text(11, 1, 32), std::string(32, ' '));
  EXPECT_EQ(keyboard.keys_read(), 3) << "no key is waited for yet";
  EXPECT_EQ(await_key_after_break(console), EntryEnd::kBreak);
  EXPECT_EQ(row_text(11, 1, 32), "Hit any key to return to system ");
  EXPECT_EQ(keyboard.keys_read(), 4) << "one key after the break, no more";
  EXPECT_TRUE(still_open());
}

TEST_F(NumberEntryEndTest, TheEndOfInputEndsAsABreakWithoutWaiting) {
  open_pending_input();
  screen.locate(10, 5);
  keyboard.type("12");
  EXPECT_EQ(end_of_entry(), EntryEnd::kInputEnded);
  // The range stops at column 13, so it holds just the first five characters of the break text.
  EXPECT_EQ(row_text(10, 5, 13), "? 12*Brea");
  EXPECT_EQ(row_text(11, 1, 3), "   ");
  // Two digits and the end of input itself, which counts as a read.
  EXPECT_EQ(keyboard.keys_read(), 3);
  EXPECT_TRUE(still_open());
}

TEST_F(NumberEntryEndTest, TheWaitAfterABreakEndsByWhatComes) {
  struct Case {
    const char* label;
    platform::InputEvent input;
    EntryEnd end;
  };
  // Keys running out during the wait give kBreak, not kInputEnded, since the break has already
  // been decided. Only a termination request changes the outcome.
  const Case cases[] = {
      {"a key", platform::Key{platform::KeyCode::kCharacter, 'x'}, EntryEnd::kBreak},
      {"the keys running out", platform::InputEnded{}, EntryEnd::kBreak},
      {"a termination request", platform::TerminationRequested{}, EntryEnd::kTerminated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedKeyboard keys;
    RecordingDisplay shown;
    // A console of its own for each row, so keys_read starts from 0 and no earlier screen is left
    // over.
    Console fresh{shown, keys, files};
    keys.push(c.input);
    EXPECT_EQ(await_key_after_break(fresh), c.end);
    EXPECT_EQ(keys.keys_read(), 1);
  }
}

TEST_F(NumberEntryEndTest, ATerminationRequestEndsAtOnce) {
  open_pending_input();
  screen.locate(10, 5);
  keyboard.type("12");
  keyboard.push(platform::TerminationRequested{});
  keyboard.type("\r");
  EXPECT_EQ(end_of_entry(), EntryEnd::kTerminated);
  EXPECT_EQ(row_text(10, 5, 12), "? 12    ");
  // The third read is the request. The Enter queued behind it must still be there, which shows
  // that nothing is read after a termination.
  EXPECT_TRUE(keyboard.keys_read() == 3 && !keyboard.exhausted());
  EXPECT_TRUE(still_open());
}

}  // namespace
}  // namespace conftrade::console
