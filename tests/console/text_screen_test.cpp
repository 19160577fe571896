/*
 * The tests drive a TextScreen through its public calls and read back the cells, cursor, colours,
 * bell count and frame. Rows and columns count from 1. Rows 1 to 24 scroll, while row 25 stays in
 * place and can hold the key labels. Much of the file turns on the logical column 81: it means
 * that row's last cell is filled and the move to the next row still waits for the next character.
 * The rest covers the fit rule that keeps a text on one row, control bytes, refused values and
 * change notices.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/failure.h"
#include "support/error_of.h"
#include "support/screen_text.h"

namespace conftrade::console {
namespace {

using platform::Cell;
using platform::CursorShape;
using testing::error_of;
using testing::row_text;

// In an attribute byte the low four bits are the text colour and the next three the background, so
// 7 on 0 gives 0x07.
constexpr std::uint8_t kGreyOnBlack = 0x07;

// Compares the logical cursor, whose column may be 81. The frame's cursor column stays at 80 in
// that state, so tests that care about what is displayed check the frame separately.
void expect_cursor(const TextScreen& screen, int row, int column) {
  EXPECT_EQ(screen.cursor_row(), row);
  EXPECT_EQ(screen.cursor_column(), column);
}

// The fixture clears its screen first, so each test starts with blank cells and the cursor at row
// 1, column 1. Table tests build a new TextScreen per case instead, so that no case inherits cells
// or colours from the one before.
class TextScreenTest : public ::testing::Test {
 protected:
  TextScreenTest() { screen.clear_screen(); }
  TextScreen screen;
};

TEST(TextScreenStart, ColoursCursorAndCells) {
  TextScreen screen;
  EXPECT_EQ(screen.text_color(), kLightGrey);
  EXPECT_EQ(screen.background_color(), kBlack);
  EXPECT_EQ(screen.border_color(), kBlack);
  EXPECT_EQ(screen.current_attribute(), kGreyOnBlack);
  EXPECT_FALSE(screen.frame().cursor_visible);
  expect_cursor(screen, 1, 1);
}

TEST_F(TextScreenTest, WriteInColumn80LeavesTheMovePending) {
  // Starting in column 2, 78 characters fill columns 2 to 79 and leave the cursor on column 80,
  // one cell before the edge.
  screen.locate(1, 2);
  screen.print_text(std::string(78, 'x'), LineEnd::kNo);
  expect_cursor(screen, 1, 80);
  screen.print_text("y", LineEnd::kNo);
  expect_cursor(screen, 1, 81);
  EXPECT_EQ(screen.frame().cursor_column, kColumns);  // shows on column 80
  EXPECT_EQ(screen.cell(1, 80).glyph, 'y');
  // The line end uses up the waiting move instead of adding to it. Were both carried out, the
  // cursor would land on row 3.
  screen.line_end();
  expect_cursor(screen, 2, 1);  // one row down, not two
}

TEST_F(TextScreenTest, Row24Column80ScrollsOnlyWithTheNextCharacter) {
  // Three marks show what a scroll does: "top" in row 1 is pushed off, "second" moves up to row 1,
  // and "status" in row 25 must stay.
  screen.locate(1, 1);
  screen.print_text("top", LineEnd::kNo);
  screen.locate(2, 1);
  screen.print_text("second", LineEnd::kNo);
  screen.locate(25, 1);
  screen.print_text("status", LineEnd::kNo);
  screen.locate(24, 80);
  screen.print_text("A", LineEnd::kNo);
  expect_cursor(screen, 24, 81);

  // A locate now moves nothing on the screen.
  TextScreen located = screen;
  // Giving a column replaces the waiting 81 with 10, which cancels the scroll. This runs on a
  // copy, so the original screen still has its move pending for the "B" below.
  located.locate(std::nullopt, 10);
  EXPECT_EQ(row_text(located, 1, 1, 3), "top");
  EXPECT_EQ(located.cell(24, 80).glyph, 'A');
  expect_cursor(located, 24, 10);

  // One more character scrolls rows 1 to 24 and lands in row 24, column 1.
  screen.print_text("B", LineEnd::kNo);
  EXPECT_EQ(row_text(screen, 1, 1, 6), "second");
  // The "A" rose with its row from 24 to 23, and the new row 24 is blank except for the "B" in
  // column 1.
  EXPECT_EQ(screen.cell(23, 80).glyph, 'A');
  EXPECT_EQ(screen.cell(24, 1).glyph, 'B');
  EXPECT_EQ(screen.cell(24, 80).glyph, ' ');
  EXPECT_EQ(row_text(screen, 25, 1, 6), "status");
  expect_cursor(screen, 24, 2);
}

TEST_F(TextScreenTest, ScrolledInRowTakesTheCurrentAttribute) {
  // Yellow is 14 and blue is 1, so the attribute is 1 * 16 + 14 = 0x1E. Only the row that scrolls
  // in takes it; row 25 keeps the colours it was cleared with.
  screen.set_color(kYellow, kBlue);
  screen.locate(24, 1);
  screen.line_end();
  EXPECT_EQ(screen.cell(24, 40), (Cell{' ', 0x1E}));
  EXPECT_EQ(screen.cell(25, 40), (Cell{' ', kGreyOnBlack}));
  expect_cursor(screen, 24, 1);
}

TEST_F(TextScreenTest, LineEndFromRow25ScrollsTheAreaAbove) {
  screen.locate(25, 5);
  screen.print_text("keep", LineEnd::kNo);
  screen.locate(24, 1);
  screen.print_text("old 24", LineEnd::kNo);
  screen.locate(25, 9);
  // Below row 25 there is no row to go to, so the cursor goes back to row 24, column 1, and rows 1
  // to 24 move up by one to make that row free.
  screen.line_end();
  expect_cursor(screen, 24, 1);
  EXPECT_EQ(row_text(screen, 23, 1, 6), "old 24");
  EXPECT_EQ(row_text(screen, 25, 5, 8), "keep");
}

TEST_F(TextScreenTest, LocateWithARowOnlyKeepsColumn81) {
  screen.locate(5, 80);
  screen.print_text("z", LineEnd::kNo);
  // Leaving the column out keeps it at 81, so the pending move now belongs to row 10, and the next
  // character goes to row 11, column 1.
  screen.locate(10, std::nullopt);
  expect_cursor(screen, 10, 81);
  screen.print_text("n", LineEnd::kNo);
  EXPECT_EQ(screen.cell(11, 1).glyph, 'n');
  EXPECT_EQ(screen.cell(10, 80).glyph, ' ');
}

TEST_F(TextScreenTest, FitRule) {
  struct Case {
    const char* name;
    int column;
    int length;
    int first_row;
    int first_column;
    int end_row;
    int end_column;
  };
  // A text longer than the cells left in the row moves whole to the next row, unless it starts in
  // column 1. From column 62 there are 81 - 62 = 19 cells: 19 characters end at column 81, while
  // 20 start on row 11 and end at column 21. From column 2, 100 characters move to row 11, fill
  // its 80 cells and put 20 more on row 12.
  const Case cases[] = {
      {"19 at 62 fills the row", 62, 19, 10, 62, 10, 81},
      {"20 at 62 moves to the next row", 62, 20, 11, 1, 11, 21},
      {"39 at 42 fits", 42, 39, 10, 42, 10, 81},
      {"40 at 42 moves", 42, 40, 11, 1, 11, 41},
      {"60 at 21 fits", 21, 60, 10, 21, 10, 81},
      {"61 at 21 moves", 21, 61, 11, 1, 11, 62},
      {"100 at column 1 runs on", 1, 100, 10, 1, 11, 21},
      {"100 at column 2 moves, then runs on", 2, 100, 11, 1, 12, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s;
    s.clear_screen();
    s.locate(10, c.column);
    s.print_text(std::string(static_cast<std::size_t>(c.length), '#'), LineEnd::kNo);
    EXPECT_EQ(s.cell(c.first_row, c.first_column).glyph, '#');
    // The cell to the left must be blank, which proves that the text did not begin earlier than
    // expected.
    if (c.first_column > 1) {
      EXPECT_EQ(s.cell(c.first_row, c.first_column - 1).glyph, ' ');
    }
    // When the text moved down, the cells it left unused in row 10 must still be blank, so no part
    // of it was written before the move.
    if (c.first_row == 11 && c.column > 1) {
      EXPECT_EQ(row_text(s, 10, c.column, kColumns), std::string(static_cast<std::size_t>(81 - c.column), ' '));
    }
    expect_cursor(s, c.end_row, c.end_column);
  }
}

TEST_F(TextScreenTest, AtColumn81EveryNonEmptyTextStartsOnTheNextRow) {
  screen.locate(3, 80);
  screen.print_text("a", LineEnd::kNo);
  // An empty text has no character to place, so it must not set off the pending move.
  screen.print_text("", LineEnd::kNo);
  expect_cursor(screen, 3, 81);
  screen.print_text("b", LineEnd::kNo);
  EXPECT_EQ(screen.cell(4, 1).glyph, 'b');
  expect_cursor(screen, 4, 2);
}

TEST_F(TextScreenTest, PrintTextWithLineEnd) {
  screen.locate(7, 30);
  screen.print_text("Conferences.", LineEnd::kYes);
  expect_cursor(screen, 8, 1);
}

TEST_F(TextScreenTest, PrintNumberPlacesSignDigitsAndBlank) {
  struct Case {
    float value;
    int column;
    const char* text;
  };
  // A number takes a sign cell (blank or minus), its digits and one closing blank: 39 from column
  // 37 fills columns 37 to 40 and leaves the cursor on 41. Negative zero prints without a minus,
  // and 9999999 still prints as plain digits.
  const Case cases[] = {
      {9, 17, " 9 "}, {10, 16, " 10 "},  {39, 37, " 39 "},          {-5, 1, "-5 "},
      {0, 1, " 0 "},  {-0.0f, 1, " 0 "}, {9999999, 1, " 9999999 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextScreen s;
    s.clear_screen();
    s.locate(6, c.column);
    s.print_number(c.value, LineEnd::kNo);
    const int length = static_cast<int>(std::string(c.text).size());
    EXPECT_EQ(row_text(s, 6, c.column, c.column + length - 1), c.text);
    EXPECT_EQ(s.cell(6, c.column + length).glyph, ' ');
    expect_cursor(s, 6, c.column + length);
  }
}

TEST(NumberText, FractionsAndLargeValues) {
  struct Case {
    float value;
    const char* text;
  };
  // Values show at most seven significant digits, so 0.1f prints as 0.1 although the float is not
  // exact. At 10000000, which needs eight digits, the exponent form takes over, and 123456789 is
  // rounded to 1.234568E+08.
  const Case cases[] = {
      {2.5f, " 2.5 "},
      {-0.25f, "-0.25 "},
      {0.1f, " 0.1 "},
      {10000000.0f, " 1E+07 "},
      {123456789.0f, " 1.234568E+08 "},
      {1.0e-10f, " 1E-10 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

TEST_F(TextScreenTest, PrintNumberObeysTheFitRule) {
  // The sign cell and the closing blank count towards the length. The two digits alone would fit
  // here, yet the whole number moves to row 3.
  screen.locate(2, 78);
  screen.print_number(39, LineEnd::kNo);  // 4 characters, 3 left in the row
  EXPECT_EQ(row_text(screen, 3, 1, 4), " 39 ");
  EXPECT_EQ(screen.cell(2, 78).glyph, ' ');
}

TEST_F(TextScreenTest, Colours) {
  struct Case {
    const char* name;
    int text;
    int background;
    std::uint8_t attribute;
  };
  // The attribute keeps only the low three bits of the background, and a text colour of 16 or more
  // sets the blink bit, 0x80. So 28 on 0 is 28 - 16 = 12 with blink, 0x8C, and 31 on 8 loses the
  // background's top bit and becomes 0x8F.
  const Case cases[] = {
      {"0 on 15 is black on light grey", 0, 15, 0x70},
      {"28 on 0 is blinking light red on black", 28, 0, 0x8C},
      {"15 on 4", 15, 4, 0x4F},
      {"31 on 8 blinks bright white on black", 31, 8, 0x8F},
      {"1 on 0", 1, 0, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s;
    s.set_color(c.text, c.background);
    s.clear_screen();
    EXPECT_EQ(s.current_attribute(), c.attribute);
    EXPECT_EQ(s.cell(1, 1), (Cell{' ', c.attribute}));
    EXPECT_EQ(s.cell(25, 80), (Cell{' ', c.attribute}));
  }
}

TEST_F(TextScreenTest, TextColourOnlyKeepsTheBackgroundAndOldCells) {
  screen.set_color(kBlack, kBrightWhite);
  screen.print_text("a", LineEnd::kNo);
  screen.set_color(kRed);
  screen.print_text("b", LineEnd::kNo);
  // The background reads back as the 15 that was set, although the cells can only show it as 7,
  // hence 0x70 and 0x74.
  EXPECT_EQ(screen.background_color(), kBrightWhite);
  EXPECT_EQ(screen.cell(1, 1), (Cell{'a', 0x70}));
  EXPECT_EQ(screen.cell(1, 2), (Cell{'b', 0x74}));
  // An omitted colour keeps its value, so this call changes the border alone and the text stays
  // red.
  screen.set_color(std::nullopt, std::nullopt, 3);
  EXPECT_EQ(screen.border_color(), 3);
  EXPECT_EQ(screen.text_color(), kRed);
}

TEST_F(TextScreenTest, ClearScreenHomesTheCursor) {
  screen.locate(12, 40);
  screen.print_text("x", LineEnd::kNo);
  screen.clear_screen();
  expect_cursor(screen, 1, 1);
  EXPECT_EQ(screen.cell(12, 40).glyph, ' ');
}

TEST_F(TextScreenTest, ControlBytes) {
  struct Case {
    const char* name;
    int row;
    int column;
    std::string text;
    int end_row;
    int end_column;
  };
  // Tab stops lie eight columns apart at 9, 17 and so on, so a tab from 74 runs to 81 and leaves
  // the move pending. Line feed and carriage return both go to the start of the next row. The
  // cursor moves stop at the first cell and at the end of row 24 instead of scrolling, but up from
  // row 25 does enter row 24.
  const Case cases[] = {
      {"tab from 1 to 9", 5, 1, "\t", 5, 9},
      {"tab from 9 writes at least one blank", 5, 9, "\t", 5, 17},
      {"tab from 74 to 81", 5, 74, "\t", 5, 81},
      {"line feed", 5, 30, "\n", 6, 1},
      {"carriage return", 5, 30, "\r", 6, 1},
      {"home", 5, 30, "\x0B", 1, 1},
      {"right", 5, 30, "\x1C", 5, 31},
      {"right from 80 to the next row", 5, 80, "\x1C", 6, 1},
      {"right stays at row 24, column 80", 24, 80, "\x1C", 24, 80},
      {"left", 5, 30, "\x1D", 5, 29},
      {"left from 1 to the row above", 5, 1, "\x1D", 4, 80},
      {"left stays at row 1, column 1", 1, 1, "\x1D", 1, 1},
      {"up", 5, 30, "\x1E", 4, 30},
      {"up stays on row 1", 1, 30, "\x1E", 1, 30},
      {"down", 5, 30, "\x1F", 6, 30},
      {"down stays on row 24", 24, 30, "\x1F", 24, 30},
      {"up from row 25 enters the area", 25, 30, "\x1E", 24, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s;
    s.clear_screen();
    s.locate(1, 1);
    // This mark in row 1 would vanish if a control byte scrolled or cleared the screen.
    s.print_text("top", LineEnd::kNo);
    s.locate(c.row, c.column);
    s.print_text(c.text, LineEnd::kNo);
    expect_cursor(s, c.end_row, c.end_column);
    EXPECT_EQ(row_text(s, 1, 1, 3), "top");  // nothing scrolled
    EXPECT_EQ(s.bell_count(), 0);
  }
}

TEST_F(TextScreenTest, TabWritesBlanksInTheCurrentAttribute) {
  screen.locate(3, 1);
  screen.print_text("ab", LineEnd::kNo);
  screen.set_color(kBlack, kLightGrey);
  // The cursor stands in column 3, so the tab fills columns 3 to 8 and "c" lands on the stop at 9.
  // The cells must take the new colours, which a mere cursor move would not give them.
  screen.print_text("\tc", LineEnd::kNo);
  for (int column = 3; column <= 8; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(screen.cell(3, column), (Cell{' ', 0x70}));
  }
  EXPECT_EQ(screen.cell(3, 9), (Cell{'c', 0x70}));
}

TEST_F(TextScreenTest, BellByteBeepsAndWritesNothing) {
  int rung = 0;
  screen.set_bell_handler([&] { ++rung; });
  screen.locate(2, 5);
  screen.print_text("a\ab", LineEnd::kNo);
  EXPECT_EQ(row_text(screen, 2, 5, 7), "ab ");
  EXPECT_EQ(screen.bell_count(), 1);
  EXPECT_EQ(rung, 1);
  // A direct beep goes the same way as the bell byte: it adds to the count and calls the handler.
  screen.beep();
  EXPECT_EQ(screen.bell_count(), 2);
  EXPECT_EQ(rung, 2);
}

TEST_F(TextScreenTest, ChangeNoticesForClearingsAndWholeTexts) {
  std::vector<ScreenChange> notices;
  std::vector<std::string> row_at_notice;
  // The handler reads the screen from inside the notice, so a notice sent before the cells were
  // written would record a blank row.
  screen.set_change_handler([&](ScreenChange change) {
    notices.push_back(change);
    row_at_notice.push_back(row_text(screen, 3, 1, 6));
  });
  screen.locate(3, 1);
  screen.print_text("Saving", LineEnd::kNo);
  screen.print_number(5, LineEnd::kNo);
  screen.write_character('x');  // number entry's own writes: no notice
  screen.line_end();
  screen.set_color(kBlue);
  screen.locate(1, 1);
  screen.print_text("a\fb", LineEnd::kNo);  // a form feed clears on the way
  screen.clear_screen();
  // The two prints give one notice each. The form feed text gives two, the clearing first and the
  // drawn text once it is complete, and the last entry is the direct clear.
  const std::vector<ScreenChange> want{ScreenChange::kTextDrawn, ScreenChange::kTextDrawn, ScreenChange::kCleared,
                                       ScreenChange::kTextDrawn, ScreenChange::kCleared};
  EXPECT_EQ(notices, want);
  EXPECT_EQ(row_at_notice.front(), "Saving") << "the notice comes once the text is on the screen";
}

TEST_F(TextScreenTest, LocateRowEndLeavesTheMoveToTheNextRowPending) {
  screen.locate(7, 80);
  screen.print_text("z", LineEnd::kNo);
  screen.locate(5, 3);
  screen.locate_row_end(7);
  expect_cursor(screen, 7, kPendingColumn);
  EXPECT_EQ(screen.frame().cursor_column, kColumns) << "the cursor shows on column 80";
  EXPECT_EQ(screen.cell(7, 80), (Cell{'z', kGreyOnBlack})) << "nothing is written";
  screen.set_color(kYellow);
  // The character completes the pending move and takes the yellow set after it, while the "z" that
  // was passed over keeps its old attribute.
  screen.write_character('n');
  EXPECT_EQ(screen.cell(8, 1), (Cell{'n', 0x0E}));
  EXPECT_EQ(screen.cell(7, 80), (Cell{'z', kGreyOnBlack}));

  // Rows as for locate: 25 only while the key labels are off.
  screen.locate_row_end(25);
  expect_cursor(screen, 25, kPendingColumn);
  screen.set_key_labels(true);
  EXPECT_EQ(error_of([&] { screen.locate_row_end(25); }), kIllegalFunctionCall);
  EXPECT_EQ(error_of([&] { screen.locate_row_end(0); }), kIllegalFunctionCall);
  // Neither showing the labels nor the two refused calls move the cursor, so it may still stand on
  // row 25 when that row can no longer be asked for.
  expect_cursor(screen, 25, kPendingColumn);
}

TEST_F(TextScreenTest, FormFeedClearsAndHomes) {
  screen.locate(25, 1);
  screen.print_text("status", LineEnd::kNo);
  screen.set_color(kBlack, kLightGrey);
  screen.locate(10, 10);
  screen.print_text("x\x0Cy", LineEnd::kNo);
  // The form feed clears all 25 rows in the current colours and homes the cursor, so "y" starts at
  // row 1, column 1, and the "status" text is gone as well.
  EXPECT_EQ(screen.cell(1, 1), (Cell{'y', 0x70}));
  EXPECT_EQ(screen.cell(10, 10), (Cell{' ', 0x70}));
  EXPECT_EQ(screen.cell(25, 1), (Cell{' ', 0x70}));
  expect_cursor(screen, 1, 2);
}

TEST_F(TextScreenTest, OtherLowBytesAreGlyphs) {
  // The length is given because the text ends in a zero byte, which would otherwise end the string
  // early and never be printed.
  screen.print_text(std::string("\x01\x08\x1B\x00", 4), LineEnd::kNo);
  EXPECT_EQ(screen.cell(1, 1).glyph, 1);
  EXPECT_EQ(screen.cell(1, 2).glyph, 8);
  EXPECT_EQ(screen.cell(1, 3).glyph, 27);
  EXPECT_EQ(screen.cell(1, 4).glyph, 0);
  expect_cursor(screen, 1, 5);
}

TEST_F(TextScreenTest, PrintGlyphsShowsEveryByteAndKeepsTheFitRule) {
  // Every byte 0 to 255, the ones print_text acts on among them: each shows
  // as its glyph where it stands, the cursor moves one cell per byte and no
  // bell rings.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) {
    every_byte += static_cast<char>(b);
  }
  screen.set_color(kYellow, kBlue);
  screen.locate(2, 1);
  screen.print_glyphs(every_byte, LineEnd::kNo);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // Starting in column 1, byte 80 falls on row 3, column 1. The 256 bytes fill three rows and 16
    // cells of a fourth, which puts the cursor on row 5, column 17.
    EXPECT_EQ(screen.cell(2 + b / kColumns, 1 + b % kColumns), (Cell{static_cast<std::uint8_t>(b), 0x1E}));
  }
  expect_cursor(screen, 5, 17);
  EXPECT_EQ(screen.bell_count(), 0);
  EXPECT_EQ(screen.cell(1, 1), (Cell{' ', 0x07})) << "nothing cleared or homed";

  // The fit rule counts control bytes as the cells they take: eleven bytes
  // do not fit in the ten cells left, a ten-byte name does.
  screen.locate(10, 71);
  // The literal is split because a hex escape takes in every hex digit after it, so the "10" would
  // otherwise become part of the last control byte.
  screen.print_glyphs(
      "\x1d\x1d\x1d\x1d"
      "10) Atar",
      LineEnd::kNo);
  expect_cursor(screen, 11, 13);
  EXPECT_EQ(screen.cell(11, 1).glyph, 0x1D);
  screen.locate(12, 71);
  screen.print_glyphs(
      "\x0c\x0c\x07\x09"
      "10) At",
      LineEnd::kYes);
  EXPECT_EQ(screen.cell(12, 71).glyph, 0x0C);
  EXPECT_EQ(screen.cell(12, 80).glyph, 't');
  // The ten bytes end exactly in column 80, so the line end only carries out the pending move and
  // the cursor is on row 13, not 14.
  expect_cursor(screen, 13, 1);
}

TEST_F(TextScreenTest, WriteCharacterHasNoControlActionsAndNoFitRule) {
  screen.locate(4, 80);
  screen.write_character('?');
  expect_cursor(screen, 4, 81);
  screen.write_character('\n');
  EXPECT_EQ(screen.cell(5, 1).glyph, '\n');
  screen.write_character(7);
  EXPECT_EQ(screen.cell(5, 2).glyph, 7);
  EXPECT_EQ(screen.bell_count(), 0);
}

TEST_F(TextScreenTest, OutOfRangeValuesRaiseError5AndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> operation;
  };
  // Every value is checked before any is stored: a good row with a bad column leaves the row
  // alone, and a bad background leaves the text colour alone. Column 81 cannot be asked for with
  // locate, though the cursor can stand there, and set_color needs at least one colour.
  const Case cases[] = {
      {"row 0", [](TextScreen& s) { s.locate(0, 1); }},
      {"row 26", [](TextScreen& s) { s.locate(26, std::nullopt); }},
      {"column 0", [](TextScreen& s) { s.locate(std::nullopt, 0); }},
      {"column 81", [](TextScreen& s) { s.locate(1, 81); }},
      {"good row, bad column", [](TextScreen& s) { s.locate(3, 90); }},
      {"text -1", [](TextScreen& s) { s.set_color(-1); }},
      {"text 32", [](TextScreen& s) { s.set_color(32); }},
      {"background 16", [](TextScreen& s) { s.set_color(1, 16); }},
      {"border 16", [](TextScreen& s) { s.set_color(1, 0, 16); }},
      {"nothing given", [](TextScreen& s) { s.set_color(std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s;
    // A position away from the start makes a half-done locate visible, since a cursor still at 1,
    // 1 could hide one.
    s.locate(7, 8);
    EXPECT_EQ(error_of([&] { c.operation(s); }), kIllegalFunctionCall);
    expect_cursor(s, 7, 8);
    EXPECT_EQ(s.text_color(), kLightGrey);
    EXPECT_EQ(s.background_color(), kBlack);
    EXPECT_EQ(s.border_color(), kBlack);
  }
  TextScreen s;
  // The highest values allowed must pass: row 25 with the labels off, column 80, text 31,
  // background and border 15.
  EXPECT_EQ(error_of([&] { s.locate(25, 80); }), 0);
  EXPECT_EQ(error_of([&] { s.set_color(31, 15, 15); }), 0);
}

TEST_F(TextScreenTest, KeyLabelLine) {
  screen.locate(25, 1);
  screen.print_text("old", LineEnd::kNo);
  screen.locate(3, 3);
  // Showing the labels overwrites whatever stood in row 25 and puts the cursor back where it was.
  screen.set_key_labels(true);
  EXPECT_TRUE(screen.key_labels_shown());
  expect_cursor(screen, 3, 3);
  const std::string_view labels = key_label_line();
  ASSERT_EQ(labels.size(), static_cast<std::size_t>(kColumns));
  EXPECT_EQ(row_text(screen, 25, 1, kColumns), labels);
  EXPECT_EQ(row_text(screen, 25, 1, 11), "Enter Done ");
  EXPECT_EQ(screen.cell(25, 1).attribute, 0x70);  // key names reversed
  EXPECT_EQ(screen.cell(25, 7).attribute, kGreyOnBlack);

  // While the labels are shown, row 25 belongs to them and 24 is the last row that locate accepts.
  EXPECT_EQ(error_of([&] { screen.locate(25, 1); }), kIllegalFunctionCall);
  EXPECT_EQ(error_of([&] { screen.locate(24, 1); }), 0);

  screen.set_color(kBlack, kLightGrey);
  screen.clear_screen();
  // A clear draws the labels again in the current colours. With black on light grey, 0x70, the
  // reversed key names become 0x07.
  EXPECT_EQ(row_text(screen, 25, 1, kColumns), labels);
  EXPECT_EQ(screen.cell(25, 1).attribute, kGreyOnBlack);
  EXPECT_EQ(screen.cell(24, 1), (Cell{' ', 0x70}));

  // Turning the labels off blanks the row, without bringing back the text that was there before,
  // and opens row 25 to locate again.
  screen.set_key_labels(false);
  EXPECT_EQ(row_text(screen, 25, 1, kColumns), std::string(kColumns, ' '));
  EXPECT_EQ(error_of([&] { screen.locate(25, 1); }), 0);
}

TEST_F(TextScreenTest, CursorVisibilityAndShape) {
  screen.show_cursor(CursorShape::kHalfBlock);
  EXPECT_TRUE(screen.frame().cursor_visible);
  EXPECT_EQ(screen.frame().cursor_shape, CursorShape::kHalfBlock);
  screen.hide_cursor();
  EXPECT_FALSE(screen.frame().cursor_visible);
}

TEST_F(TextScreenTest, FrameMirrorsCellsAndCursor) {
  screen.set_color(kGreen);
  screen.locate(9, 80);
  screen.print_text("!", LineEnd::kNo);
  const platform::Frame& frame = screen.frame();
  EXPECT_EQ(frame.at(9, 80), (Cell{'!', 0x02}));
  EXPECT_EQ(frame.cursor_row, 9);
  // The logical column is 81 after this character, but the frame holds 80, a column that exists on
  // a real display.
  EXPECT_EQ(frame.cursor_column, 80);
  screen.locate(std::nullopt, 4);
  EXPECT_EQ(screen.frame().cursor_column, 4);
}

TEST_F(TextScreenTest, FinishBlanksRow25AndShowsTheCursor) {
  screen.locate(25, 1);
  screen.print_text("status", LineEnd::kNo);
  screen.locate(4, 1);
  screen.print_text("File not found.", LineEnd::kNo);
  // The colours change after the message is printed, so the checks can tell the newly blanked row
  // 25 (0x1E) from row 4, which must keep 0x07.
  screen.set_color(kYellow, kBlue);
  screen.set_key_labels(true);
  screen.finish();
  EXPECT_EQ(screen.cell(25, 1), (Cell{' ', 0x1E}));
  EXPECT_EQ(screen.cell(25, 80), (Cell{' ', 0x1E}));
  EXPECT_EQ(row_text(screen, 4, 1, 15), "File not found.");
  EXPECT_EQ(screen.cell(4, 1).attribute, kGreyOnBlack);
  EXPECT_TRUE(screen.frame().cursor_visible);
  EXPECT_EQ(screen.frame().cursor_shape, CursorShape::kUnderline);
  EXPECT_EQ(screen.frame().cursor_row, 4);
  // The message has 15 characters, so the cursor is left just after it, in column 16, and finish
  // does not move it.
  EXPECT_EQ(screen.frame().cursor_column, 16);
  EXPECT_EQ(screen.text_color(), kYellow);
}

}  // namespace
}  // namespace conftrade::console
