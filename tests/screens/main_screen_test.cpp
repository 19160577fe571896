/*
 * Draws the main screen and the names of a sample line table into a TextScreen and checks the
 * resulting cells: frame, title, numbers and names. Conference n belongs on row 6 + (n - 1) / 3,
 * with its name from column 21, 42 or 62, unless a long name before it has moved it on. The last
 * test also turns the frame into terminal output and has pyte, a terminal emulator, read it back,
 * so that what a terminal shows is compared too.
 */
#include "screens/main_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "platform/ansi_renderer.h"
#include "platform/cp437.h"
#include "sample_board.h"
#include "support/pyte_screen.h"
#include "support/sample_table.h"
#include "support/screen_text.h"

namespace conftrade::screens {
namespace {

using testing::attribute_of;
using testing::row_has_attribute;
using testing::row_text;
using testing::sample_line_table;

// 219 is beyond a signed char, so the cast gives the byte as the strings from row_text hold it.
constexpr char kBlock = static_cast<char>(219);

class MainScreenTest : public ::testing::Test {
 protected:
  // Clearing first matters to the test that draws several tables on this one screen: a long name
  // left from one case would otherwise show in the next. The names come last, over what
  // draw_main_screen has put down.
  void draw(const conference::LineTable& table) {
    screen.clear_screen();
    draw_main_screen(screen);
    draw_names(screen, table);
  }

  console::TextScreen screen;
};

TEST_F(MainScreenTest, FrameSurroundsTheWorkingArea) {
  draw(sample_line_table());
  const std::uint8_t frame = attribute_of(console::kBlue, console::kBlack);
  EXPECT_EQ(row_text(screen, 1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_TRUE(row_has_attribute(screen, 1, 1, 80, frame));
  for (int row = 2; row <= 23; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(screen.cell(row, 1), (platform::Cell{186, frame}));
    EXPECT_EQ(screen.cell(row, 80), (platform::Cell{186, frame}));
  }
  // Row 24: the corners in blue around a red bar, and nothing scrolled.
  EXPECT_EQ(screen.cell(24, 1), (platform::Cell{200, frame}));
  EXPECT_EQ(row_text(screen, 24, 2, 79), std::string(78, kBlock));
  EXPECT_TRUE(row_has_attribute(screen, 24, 2, 79, attribute_of(console::kRed, console::kBlack)));
  EXPECT_EQ(screen.cell(24, 80), (platform::Cell{188, frame}));
  EXPECT_EQ(row_text(screen, 25), std::string(80, ' '));
}

TEST_F(MainScreenTest, TitleAndEmptyRows) {
  draw(sample_line_table());
  EXPECT_EQ(row_text(screen, 2, 33, 44), "Conferences.");
  EXPECT_TRUE(row_has_attribute(screen, 2, 33, 44, attribute_of(console::kLightGrey, console::kBlack)));
  // 39 names, three to a row, fill rows 6 to 18, so these rows above and below them stay blank
  // between the borders.
  for (int row : {3, 4, 5, 19, 20, 21, 22, 23}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(row_text(screen, row, 2, 79), std::string(78, ' '));
  }
}

TEST_F(MainScreenTest, NumbersStandRightAlignedBeforeTheirNames) {
  draw(sample_line_table());
  struct Row {
    int n;
    int row;
    int first_column;  // where the number's text (sign blank included) begins
    const char* field;
  };
  // The closing bracket stands in column 19, 40 or 60 whatever the number's length, so a two-digit
  // field begins one column earlier: " 1)" at 17 and " 10)" at 16, and both names start at 21.
  const Row rows[] = {
      {1, 6, 17, " 1) General Chat"}, {2, 6, 38, " 2) Sysop Corner"}, {3, 6, 58, " 3) Amiga Users"},
      {9, 8, 58, " 9) Modems"},       {10, 9, 16, " 10) Ham Radio"},  {11, 9, 37, " 11) Astronomy"},
      {12, 9, 57, " 12) Chess Club"}, {37, 18, 16, " 37) OS/2"},      {38, 18, 37, " 38) Unix"},
      {39, 18, 57, " 39) Windows"},
  };
  const std::uint8_t green = attribute_of(console::kGreen, console::kBlack);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    const std::string field = row.field;
    const int last = row.first_column + static_cast<int>(field.size()) - 1;
    EXPECT_EQ(row_text(screen, row.row, row.first_column, last), field);
    EXPECT_TRUE(row_has_attribute(screen, row.row, row.first_column + 1, last, green));
  }
}

TEST_F(MainScreenTest, NamesAreWrittenWholeByTheScreensFitRule) {
  struct Case {
    const char* label;
    int conference;
    std::string name;
    // Where the name's first character lands, and where the name of the
    // following conference begins.
    int name_row;
    int name_column;
    int next_row;
    int next_column;
  };
  // A name stays on its row if it ends by column 80, else it starts at column 1 of the next row
  // and the following names go on from there. From column 62, 19 characters end at 80 and stay; 20
  // would end at 81 and move to row 7, which puts conference 4 on row 8 instead of 7.
  const Case cases[] = {
      {"an empty name leaves the field blank", 5, "", 7, 42, 7, 62},
      {"a name longer than its field runs over the next number", 1, std::string(20, 'A'), 6, 21, 6, 42},
      {"19 characters in the third column fill it up to column 80", 3, std::string(19, 'C'), 6, 62, 7, 21},
      {"20 characters in the third column move to the next row", 3, std::string(20, 'D'), 7, 1, 8, 21},
      {"61 characters in the first column move to the next row", 1, std::string(61, 'E'), 7, 1, 7, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    conference::LineTable table = sample_line_table();
    table.store(conference::block_start(c.conference), c.name);
    draw(table);
    // Later names may overwrite the end of a long one; its first 19 characters stay.
    const int length = std::min(static_cast<int>(c.name.size()), 19);
    if (length > 0) {
      EXPECT_EQ(row_text(screen, c.name_row, c.name_column, c.name_column + length - 1),
                c.name.substr(0, static_cast<std::size_t>(length)));
    } else {
      // Columns 42 to 56 end just short of the next number's field.
      EXPECT_EQ(row_text(screen, c.name_row, c.name_column, c.name_column + 14), std::string(15, ' '));
    }
    const std::string next = tools::sample_conference_name(c.conference + 1);
    EXPECT_EQ(row_text(screen, c.next_row, c.next_column, c.next_column + static_cast<int>(next.size()) - 1), next);
  }
}

TEST_F(MainScreenTest, ShortFileShowsNumbersWithoutNames) {
  // 100 lines reach as far as the name of conference 3; number 4 is still drawn, with blanks after
  // it.
  draw(sample_line_table(100));
  EXPECT_EQ(row_text(screen, 6, 17, 40), " 1) General Chat      2)");
  EXPECT_EQ(row_text(screen, 6, 58, 79), " 3) Amiga Users       ");
  EXPECT_EQ(row_text(screen, 7, 17, 22), " 4)   ");
}

// A name's bytes are data: each shows as its glyph, on the screen and on a
// terminal (pyte) alike, and the rest of the screen is as an ordinary name
// leaves it.
TEST_F(MainScreenTest, HostileNamesShowGlyphForGlyphOnATerminal) {
  if (!testing::pyte_installed()) {
    GTEST_SKIP() << "python3-pyte is not installed";
  }
  struct Case {
    const char* label;
    int conference;
    std::string name;
  };
  // Control bytes that a console could obey: four steps left from column 21, for one, would put
  // "10)" at column 17. The literals are split because a hex escape takes in every hex digit after
  // it, so \x1d straight before 10 would not be the byte 0x1D.
  const Case cases[] = {
      {"cursor moves left to make a second 10)", 4,
       "\x1d\x1d\x1d\x1d"
       "10) Atari ST"},
      {"a form feed at the end", 6, "Pascal\x0c"},
      {"bell, tab and vertical tab", 2,
       "\x07\x09\x0b"
       "Sysop"},
      {"cursor right, up and down", 39,
       "\x1c\x1e\x1f"
       "Win"},
      {"an escape sequence and an 8-bit CSI", 1,
       "\x1b[2J\x9b"
       "31mX"},
  };
  // Each drawn on a screen of its own, from the same start.
  const auto drawn_screen = [](const conference::LineTable& table) {
    console::TextScreen fresh;
    fresh.clear_screen();
    draw_main_screen(fresh);
    draw_names(fresh, table);
    return fresh;
  };
  // Held by value, as the screen it comes from ends with this statement.
  const platform::Frame ordinary = drawn_screen(sample_line_table()).frame();
  constexpr int kNameColumns[] = {21, 42, 62};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    conference::LineTable table = sample_line_table();
    table.store(conference::block_start(c.conference), c.name);
    const console::TextScreen hostile = drawn_screen(table);
    const platform::Frame& drawn = hostile.frame();
    const int row = 6 + (c.conference - 1) / 3;
    const int first = kNameColumns[(c.conference - 1) % 3];
    const int last = first + static_cast<int>(c.name.size()) - 1;
    EXPECT_EQ(row_text(hostile, row, first, last), c.name);
    EXPECT_EQ(hostile.bell_count(), 0);
    const std::string ordinary_name = tools::sample_conference_name(c.conference);
    const int ordinary_last = first + static_cast<int>(ordinary_name.size()) - 1;
    for (int r = 1; r <= console::kRows; ++r) {
      for (int column = 1; column <= console::kColumns; ++column) {
        // The longer of the two names sets the end: for conference 2, the 8 hostile characters end
        // at column 49 but Sysop Corner at 53, so columns 50 to 53 may differ.
        const bool in_a_name = r == row && column >= first && column <= std::max(last, ordinary_last);
        if (!in_a_name) {
          ASSERT_EQ(drawn.at(r, column), ordinary.at(r, column)) << r << "," << column;
        }
      }
    }

    const std::string shown = testing::pyte_screen(platform::AnsiRenderer{}.render(nullptr, drawn, {}), console::kRows,
                                                   console::kColumns, true);
    std::istringstream lines(shown);
    std::string line;
    int mismatches = 0;
    for (int r = 1; r <= console::kRows; ++r) {
      for (int column = 1; column <= console::kColumns; ++column) {
        ASSERT_TRUE(std::getline(lines, line)) << shown.substr(0, 300);
        const std::uint8_t glyph = drawn.at(r, column).glyph;
        // Glyphs 0 and 0xFF show as blanks, so a space is expected from pyte there.
        const bool blank = glyph == 0 || glyph == ' ' || glyph == 0xFF;
        const unsigned code = blank ? ' ' : static_cast<unsigned>(platform::cp437_to_unicode(glyph));
        // The output has a line for each cell, row by row. The blank after the code keeps 6 from
        // matching 65.
        const std::string want = std::to_string(r) + " " + std::to_string(column) + " " + std::to_string(code) + " ";
        // Only mismatches are counted, and the first three are reported, so a screen shifted by
        // one cell does not flood the log.
        if (!line.starts_with(want) && ++mismatches <= 3) {
          ADD_FAILURE() << "pyte shows " << line << ", want " << want;
        }
      }
    }
  }
}

}  // namespace
}  // namespace conftrade::screens
