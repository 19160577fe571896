/*
 * Feeds key sequences to a LineEditor and checks the text, position, mode and cursor shape they
 * leave, and the EditResult that a single press returns. Small helpers build the sequences, so a
 * table row reads as typed text followed by editing keys. Rows start from a new editor, because
 * mode and position carry over from one press to the next. The last two tests fill an entry to
 * kMaxEntryLength and check what is refused there and what still works.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace conftrade::console {
namespace {

using platform::CursorShape;
using platform::Key;
using platform::KeyCode;
using Kind = EditResult::Kind;

// Gives the control code of an upper-case letter by its distance from '@': 'H' is 72 and '@' is
// 64, so Ctrl-H is 8. A lower-case letter would give a different code.
constexpr std::uint8_t ctrl(char letter) { return static_cast<std::uint8_t>(letter - '@'); }

// The cast keeps a byte above 0x7F in the range 128 to 255 where char is signed.
Key ch(char c) { return {KeyCode::kCharacter, static_cast<std::uint8_t>(c)}; }
Key ctrl_key(char letter) { return {KeyCode::kCharacter, ctrl(letter)}; }
// For keys that the code alone identifies; the character byte stays 0.
Key key(KeyCode code) { return {code, 0}; }

const Key kLeft = key(KeyCode::kLeft);
const Key kRight = key(KeyCode::kRight);
const Key kHome = key(KeyCode::kHome);
const Key kEnd = key(KeyCode::kEnd);
const Key kIns = key(KeyCode::kInsert);
const Key kDel = key(KeyCode::kDelete);
const Key kBackspace = key(KeyCode::kBackspace);
const Key kEsc = key(KeyCode::kEscape);
// Tab has no constant of its own among these key codes; it arrives as the character 9.
const Key kTab = ctrl_key('I');

std::vector<Key> typed(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) {
    keys.push_back(ch(c));
  }
  return keys;
}

// Joins sequences so that rows can write typed("12") + std::vector{kLeft}. The left side is taken
// by value and extended, so the caller's vector stays as it was.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct EditCase {
  const char* name;
  std::vector<Key> keys;
  std::string text;
  // Counted from 0, so a position equal to the length of text is just after the last character.
  std::size_t position;
  EditMode mode;
};

TEST(LineEditorTest, EditsTheEntryKeyByKey) {
  constexpr auto kOver = EditMode::kOverwrite;
  // The trailing underscore keeps this mode from hiding the key kIns, which the rows below also
  // use.
  constexpr auto kIns_ = EditMode::kInsert;
  // Tab goes to the next multiple of 8, so from position 2 it adds six blanks. From position 1 of
  // "123456789" it overwrites seven characters and leaves the 9 at position 8; in insert mode "19"
  // comes to the same text because seven blanks are put in between. A dot parts words just as a
  // blank does, so word right in "12 ab.cd" goes from 0 to 3 and then to 6.
  const EditCase cases[] = {
      {"typing", typed("123"), "123", 3, kOver},
      {"overwrite replaces", typed("123") + std::vector{kHome} + typed("9"), "923", 1, kOver},
      {"insert puts in front", typed("123") + std::vector{kHome, kIns} + typed("9"), "9123", 1, kIns_},
      {"Ctrl-R is Ins", typed("12") + std::vector{kLeft, ctrl_key('R')} + typed("x"), "1x2", 2, kIns_},
      {"Ins twice is overwrite again", typed("12") + std::vector{kLeft, kIns, kIns} + typed("x"), "1x", 2, kOver},
      {"backspace removes the one before", typed("123") + std::vector{kLeft, kBackspace}, "13", 1, kOver},
      {"Ctrl-H is backspace", typed("123") + std::vector{ctrl_key('H')}, "12", 2, kOver},
      {"backspace at the start removes the one at it", typed("123") + std::vector{kHome, kBackspace}, "23", 0, kOver},
      {"backspace on nothing", std::vector{kBackspace}, "", 0, kOver},
      {"del removes the one at the position", typed("123") + std::vector{kHome, kDel}, "23", 0, kOver},
      {"del at the end", typed("12") + std::vector{kDel}, "12", 2, kOver},
      {"left stops at the start", typed("1") + std::vector{kLeft, kLeft}, "1", 0, kOver},
      {"right moves within", typed("12") + std::vector{kHome, kRight}, "12", 1, kOver},
      {"right at the end adds a blank", typed("12") + std::vector{kRight, kRight}, "12  ", 4, kOver},
      {"home and Ctrl-K", typed("12") + std::vector{ctrl_key('K')}, "12", 0, kOver},
      {"end and Ctrl-N", typed("12") + std::vector{kHome, ctrl_key('N')}, "12", 2, kOver},
      {"end", typed("12") + std::vector{kHome, kEnd}, "12", 2, kOver},
      {"Ctrl-E removes to the end", typed("12345") + std::vector{kLeft, kLeft, ctrl_key('E')}, "123", 3, kOver},
      {"Ctrl-End removes to the end", typed("12345") + std::vector{kHome, key(KeyCode::kCtrlEnd)}, "", 0, kOver},
      {"Esc removes the whole entry", typed("123") + std::vector{kLeft, kEsc}, "", 0, kOver},
      {"Ctrl-U removes the whole entry", typed("123") + std::vector{ctrl_key('U')}, "", 0, kOver},
      {"tab to the next multiple of 8", typed("12") + std::vector{kTab}, "12      ", 8, kOver},
      {"tab at a multiple of 8 goes a full stop", typed("12345678") + std::vector{kTab},
       std::string("12345678") + std::string(8, ' '), 16, kOver},
      {"tab overwrites in overwrite mode", typed("123456789") + std::vector{kHome, kRight, kTab}, "1       9", 8,
       kOver},
      {"tab inserts in insert mode", typed("19") + std::vector{kLeft, kIns, kTab}, "1       9", 8, kIns_},
      {"Ctrl-A, Ctrl-D, Ctrl-O to Ctrl-Z enter glyphs",
       {ctrl_key('A'), ctrl_key('D'), ctrl_key('O'), ctrl_key('P'), ctrl_key('Q'), ctrl_key('S'), ctrl_key('V'),
        ctrl_key('W'), ctrl_key('X'), ctrl_key('Y'), ctrl_key('Z')},
       "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a",
       11,
       kOver},
      {"code page 437 bytes", {ch('1'), Key{KeyCode::kCharacter, 171}}, "1\xab", 2, kOver},
      {"word left", typed("12 ab.cd") + std::vector{key(KeyCode::kCtrlLeft)}, "12 ab.cd", 6, kOver},
      {"word left twice skips the dot", typed("12 ab.cd") + std::vector{ctrl_key('B'), ctrl_key('B')}, "12 ab.cd", 3,
       kOver},
      {"word left from inside a word", typed("12 abcd") + std::vector{kLeft, kLeft, ctrl_key('B')}, "12 abcd", 3,
       kOver},
      {"word left with no word before", typed("  12") + std::vector{kHome, kRight, ctrl_key('B')}, "  12", 0, kOver},
      {"word right", typed("12 ab.cd") + std::vector{kHome, key(KeyCode::kCtrlRight)}, "12 ab.cd", 3, kOver},
      {"word right twice", typed("12 ab.cd") + std::vector{kHome, ctrl_key('F'), ctrl_key('F')}, "12 ab.cd", 6, kOver},
      {"word right with no word after", typed("12  ") + std::vector{kHome, ctrl_key('F')}, "12  ", 4, kOver},
      {"beeping keys change nothing",
       typed("12") + std::vector{key(KeyCode::kUp), key(KeyCode::kDown), key(KeyCode::kPageUp), key(KeyCode::kPageDown),
                                 key(KeyCode::kCtrlHome), ctrl_key('G'), ctrl_key('L'), Key{KeyCode::kAlt, 'x'},
                                 key(KeyCode::kUnknown)},
       "12", 2, kOver},
      {"function keys do nothing", typed("1") + std::vector{Key{KeyCode::kFunction, 1}}, "1", 1, kOver},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineEditor editor;
    // The results of the presses are dropped here; this test looks only at the state left after
    // the last key.
    for (const Key& k : c.keys) {
      editor.press(k);
    }
    EXPECT_EQ(editor.text(), c.text);
    EXPECT_EQ(editor.position(), c.position);
    EXPECT_EQ(editor.mode(), c.mode);
    // The shape is worked out from the expected mode, so each row also checks that the two change
    // together.
    EXPECT_EQ(editor.cursor_shape(), c.mode == EditMode::kInsert ? CursorShape::kHalfBlock : CursorShape::kUnderline);
  }
}

TEST(LineEditorTest, SomeKeysSwitchBackToOverwriteModeAndOthersDoNot) {
  struct Case {
    const char* name;
    Key key;
    EditMode mode_after;
  };
  const Case cases[] = {
      {"Enter", ch('\r'), EditMode::kOverwrite},
      {"Esc", kEsc, EditMode::kOverwrite},
      {"Ctrl-U", ctrl_key('U'), EditMode::kOverwrite},
      {"Home", kHome, EditMode::kOverwrite},
      {"End", kEnd, EditMode::kOverwrite},
      {"Left", kLeft, EditMode::kOverwrite},
      {"Right", kRight, EditMode::kOverwrite},
      {"Ctrl-E", ctrl_key('E'), EditMode::kOverwrite},
      {"Ctrl-J", ctrl_key('J'), EditMode::kOverwrite},
      {"Ctrl-Left", key(KeyCode::kCtrlLeft), EditMode::kOverwrite},
      {"Ctrl-Right", key(KeyCode::kCtrlRight), EditMode::kOverwrite},
      {"Backspace", kBackspace, EditMode::kInsert},
      {"Del", kDel, EditMode::kInsert},
      {"Tab", kTab, EditMode::kInsert},
      {"Ctrl-T", ctrl_key('T'), EditMode::kInsert},
      {"a character", ch('5'), EditMode::kInsert},
      {"a beeping key", key(KeyCode::kUp), EditMode::kInsert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEditor editor;
    // Left has to come before Ins, because Left itself switches back to overwrite mode. It also
    // leaves position 2 of "123", so Backspace, Del and Right have a character to work on.
    for (const Key& k : typed("123") + std::vector{kLeft, kIns}) {
      editor.press(k);
    }
    // Without insert mode to start from, a row expecting overwrite would pass without its key
    // doing anything.
    ASSERT_EQ(editor.mode(), EditMode::kInsert);
    editor.press(c.key);
    EXPECT_EQ(editor.mode(), c.mode_after);
  }
}

TEST(LineEditorTest, TellsWhatEachKeyDid) {
  struct Case {
    const char* name;
    std::vector<Key> before;
    Key key;
    // For kChanged the number is the first position whose text may differ: typing 3 after "12"
    // gives 2, and Backspace after "123" also gives 2. The other kinds carry 0.
    EditResult result;
  };
  // Esc counts as a change only when there was something to remove; on an empty entry it gives
  // kNothing. Enter and Ctrl-J end the entry even when it is empty.
  const Case cases[] = {
      {"a character at the end", typed("12"), ch('3'), {Kind::kChanged, 2}},
      {"backspace", typed("123"), kBackspace, {Kind::kChanged, 2}},
      {"backspace at the start", typed("123") + std::vector{kHome}, kBackspace, {Kind::kChanged, 0}},
      {"del inside", typed("123") + std::vector{kLeft, kLeft}, kDel, {Kind::kChanged, 1}},
      {"right at the end", typed("1"), kRight, {Kind::kChanged, 1}},
      {"tab", typed("1"), kTab, {Kind::kChanged, 1}},
      {"Esc", typed("12"), kEsc, {Kind::kChanged, 0}},
      {"Esc on nothing", {}, kEsc, {Kind::kNothing, 0}},
      {"Ctrl-E at the end", typed("12"), ctrl_key('E'), {Kind::kNothing, 0}},
      {"a move", typed("12"), kLeft, {Kind::kNothing, 0}},
      {"Enter", typed("12"), ch('\r'), {Kind::kEnter, 0}},
      {"Ctrl-J (line feed) is Enter", typed("12"), ctrl_key('J'), {Kind::kEnter, 0}},
      {"Ctrl-J on nothing is Enter", {}, ctrl_key('J'), {Kind::kEnter, 0}},
      {"Ctrl-C", typed("12"), ctrl_key('C'), {Kind::kBreak, 0}},
      {"Ctrl-T", typed("12"), ctrl_key('T'), {Kind::kToggleKeyLabels, 0}},
      {"Up", typed("12"), key(KeyCode::kUp), {Kind::kBeep, 0}},
      {"NUL", {}, Key{KeyCode::kCharacter, 0}, {Kind::kBeep, 0}},
      {"Ctrl-backslash", {}, Key{KeyCode::kCharacter, 28}, {Kind::kBeep, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEditor editor;
    for (const Key& k : c.before) {
      editor.press(k);
    }
    EXPECT_EQ(editor.press(c.key), c.result);
  }
}

TEST(LineEditorTest, AFullEntryTakesNoMore) {
  LineEditor editor;
  for (std::size_t i = 0; i < kMaxEntryLength; ++i) {
    // Checked on each press, so a limit reached too early is caught at the key where it happens.
    ASSERT_EQ(editor.press(ch('7')).kind, Kind::kChanged);
  }
  EXPECT_EQ(editor.press(ch('8')).kind, Kind::kBeep) << "at the end";
  // Right at the end normally appends a blank, so it needs room just as a character does.
  EXPECT_EQ(editor.press(kRight).kind, Kind::kBeep) << "no blank added";
  // Home leaves the editor in overwrite mode, so the Ins after it is sure to switch to insert.
  editor.press(kHome);
  editor.press(kIns);
  EXPECT_EQ(editor.press(ch('8')).kind, Kind::kBeep) << "insert mode";
  EXPECT_EQ(editor.press(kTab).kind, Kind::kBeep);
  // Back to overwrite, still at position 0 because the refused keys moved nothing. Replacing a
  // character does not lengthen the entry, so the next key is accepted.
  editor.press(kIns);
  EXPECT_EQ(editor.press(ch('8')), (EditResult{Kind::kChanged, 0})) << "overwriting inside a full entry";
  EXPECT_EQ(editor.text().size(), kMaxEntryLength);
  EXPECT_EQ(editor.text().front(), '8');
}

TEST(LineEditorTest, TabStopsWhereTheEntryIsFull) {
  LineEditor editor;
  for (std::size_t i = 0; i < kMaxEntryLength - 3; ++i) {
    editor.press(ch('1'));
  }
  // With three places left the tab fills those three and reports a change from the first of them,
  // where a tab with no room at all beeps.
  EXPECT_EQ(editor.press(kTab), (EditResult{Kind::kChanged, kMaxEntryLength - 3}));
  EXPECT_EQ(editor.text().size(), kMaxEntryLength);
  EXPECT_EQ(editor.text().substr(kMaxEntryLength - 3), "   ");
}

}  // namespace
}  // namespace conftrade::console
