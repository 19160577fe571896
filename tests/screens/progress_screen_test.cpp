/*
 * Checks the messages shown while a file is loaded, blocks are exchanged and the file is saved,
 * and the screens left at the end. ProgressScreen writes to a TextScreen it is given, and its dots
 * go on from wherever that screen's cursor stands, so the tests set the cursor and colours up
 * first and check them again afterwards. Besides the text, the tests pin the attributes and the
 * final cursor position, because later output carries on from there.
 */
#include "screens/progress_screen.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <string>
#include <vector>

#include "conference/block_exchange.h"
#include "screens/closing_screen.h"
#include "support/sample_table.h"
#include "support/screen_text.h"

namespace conftrade::screens {
namespace {

using testing::row_text;

constexpr int kWorkingRow = 3;
constexpr int kWorkingColumn = 34;
// Directly after "Working..", nine characters from column 34.
constexpr int kFirstDotColumn = 43;
constexpr std::uint8_t kWhiteOnBlack = 0x0F;
constexpr std::uint8_t kGreyOnBlack = 0x07;

// What the dialog leaves on row 3 before the exchange.
void write_working(console::TextScreen& screen) {
  screen.clear_screen();
  screen.locate(kWorkingRow, kWorkingColumn);
  screen.set_color(console::kBrightWhite, console::kBlack);
  screen.print_text("Working..", console::LineEnd::kNo);
}

// Each block gives one dot for every full 60 lines that come before it. The two divisions must
// stay apart: at 33 lines a block, 39 and 38 give 1287 / 60 + 1254 / 60 = 21 + 20 = 41, while
// dividing the sum would give 42.
int expected_dots(int from_conf, int to_conf) {
  return conference::LINES_PER_CONFERENCE * from_conf / 60 + conference::LINES_PER_CONFERENCE * to_conf / 60;
}

TEST(ProgressScreen, ExchangeDotsFollowWorkingOnRowThree) {
  struct Row {
    const char* name;
    int from_conf;
    int to_conf;
  };
  const Row rows[] = {
      {"1 and 2: a single dot", 1, 2},
      {"2 and 1: the same dot", 2, 1},
      {"1 and 39: dots for 39 only", 1, 39},
      {"5 and 12", 5, 12},
      {"12 and 5", 12, 5},
      {"35 and 36: 38 dots fill the row", 35, 36},
      {"39 and 38: 41 dots, three on row 4", 39, 38},
      {"37 and 39: 41 dots", 37, 39},
  };
  const conference::LineTable table = testing::sample_line_table(1330);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    console::TextScreen screen;
    ProgressScreen progress(screen);
    conference::ScratchBlock scratch;
    write_working(screen);
    (void)conference::copy_block_out(progress, table, scratch, row.from_conf);
    (void)conference::copy_block_out(progress, table, scratch, row.to_conf);
    const int dots = expected_dots(row.from_conf, row.to_conf);
    // Columns 43 to 80, 38 cells.
    constexpr int kRowRoom = console::kColumns - kFirstDotColumn + 1;
    const int on_row_three = std::min(dots, kRowRoom);
    const int on_row_four = dots - on_row_three;
    EXPECT_EQ(row_text(screen, kWorkingRow, kWorkingColumn, kFirstDotColumn - 1), "Working..");
    EXPECT_EQ(row_text(screen, kWorkingRow, kFirstDotColumn, kFirstDotColumn + on_row_three - 1),
              std::string(static_cast<std::size_t>(on_row_three), '.'));
    for (int column = kFirstDotColumn; column < kFirstDotColumn + on_row_three; ++column) {
      ASSERT_EQ(screen.cell(kWorkingRow, column).attribute, kWhiteOnBlack);
    }
    // With room left on the row, the next cell must be blank, or there was a dot too many. With 38
    // dots or more there is no next cell to look at.
    if (on_row_three < kRowRoom) {
      EXPECT_EQ(screen.cell(kWorkingRow, kFirstDotColumn + on_row_three).glyph, ' ');
    }
    // Past column 80 the next dot starts row 4.
    EXPECT_EQ(row_text(screen, kWorkingRow + 1, 1, on_row_four + 1),
              std::string(static_cast<std::size_t>(on_row_four), '.') + " ");
    // A full row does not wrap by itself: after exactly 38 dots the cursor is still on row 3, at
    // column 43 + 38 = 81, and just the next dot moves it to row 4.
    if (on_row_four > 0) {
      EXPECT_EQ(screen.cursor_row(), kWorkingRow + 1);
      EXPECT_EQ(screen.cursor_column(), on_row_four + 1);
    } else {
      EXPECT_EQ(screen.cursor_row(), kWorkingRow);
      EXPECT_EQ(screen.cursor_column(), kFirstDotColumn + on_row_three);
    }
  }
}

TEST(ProgressScreen, ACopiedBlockMovesToRowThreeKeepingTheColumn) {
  console::TextScreen screen;
  ProgressScreen progress(screen);
  screen.locate(10, 50);
  // The column comes from the cursor and the row does not: from row 10, column 50, the dots land
  // on row 3 at 50 and 51.
  progress.block_copied(conference::block_start(4));  // 132 lines before the block: two dots
  EXPECT_EQ(row_text(screen, kWorkingRow, 50, 52), ".. ");
  EXPECT_EQ(row_text(screen, 10, 50, 51), "  ");
  EXPECT_EQ(screen.cursor_row(), kWorkingRow);
  EXPECT_EQ(screen.cursor_column(), 52);
}

TEST(ProgressScreen, SavingFileOnRowThreeWithADotPerReport) {
  constexpr int kSavingRow = 3;
  constexpr int kSavingColumn = 33;
  // "Saving file." is 12 characters from column 33, so the dots begin at 45.
  constexpr int kSavingDotColumn = 45;
  // 35 is the most that fits with the blank checked behind the dots: they fill columns 45 to 79
  // and the blank is at 80.
  for (const int reports : {0, 1, 22, 35}) {
    SCOPED_TRACE(std::to_string(reports) + " reports");
    console::TextScreen screen;
    ProgressScreen progress(screen);
    // The main screen's colours are still in effect when the save begins.
    screen.set_color(console::kBlue, console::kBlack);
    screen.clear_screen();
    progress.saving_started();
    for (int i = 0; i < reports; ++i) {
      progress.saving_progressed();
    }
    EXPECT_EQ(row_text(screen, kSavingRow, kSavingColumn, kSavingDotColumn - 1), "Saving file.");
    EXPECT_EQ(row_text(screen, kSavingRow, kSavingDotColumn, kSavingDotColumn + reports),
              std::string(static_cast<std::size_t>(reports), '.') + " ");
    for (int column = kSavingColumn; column < kSavingDotColumn + reports; ++column) {
      ASSERT_EQ(screen.cell(kSavingRow, column).attribute, kWhiteOnBlack) << "column " << column;
    }
    EXPECT_EQ(screen.cursor_row(), kSavingRow);
    EXPECT_EQ(screen.cursor_column(), kSavingDotColumn + reports);
  }
}

TEST(ProgressScreen, LoadingMessageOnAClearedScreen) {
  console::TextScreen screen;
  // Text away from row 1 shows that loading_started clears the screen and goes home, not merely
  // prints its message.
  screen.locate(10, 10);
  screen.print_text("earlier", console::LineEnd::kNo);
  ProgressScreen progress(screen);
  progress.loading_started();
  // The message is 17 characters with its leading blank, so 63 blanks fill the row and the cursor
  // ends at column 18.
  EXPECT_EQ(row_text(screen, 1), " Loading file...." + std::string(63, ' '));
  EXPECT_EQ(row_text(screen, 10), std::string(80, ' '));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 18);
}

// Every row of the screen as the texts placed on blanks make it.
struct Placed {
  int row;
  int column;
  std::string text;
};
std::vector<std::string> rows_with(const std::vector<Placed>& texts) {
  std::vector<std::string> rows(console::kRows, std::string(console::kColumns, ' '));
  for (const Placed& text : texts) {
    // Replaces as many blanks as the text is long, so a row stays 80 wide provided the text fits;
    // positions count from 1 and string indexes from 0.
    rows[static_cast<std::size_t>(text.row - 1)].replace(static_cast<std::size_t>(text.column - 1), text.text.size(),
                                                         text.text);
  }
  return rows;
}

TEST(ClosingScreens, AfterASaveAndAfterZero) {
  struct Row {
    const char* name;
    std::function<void(console::TextScreen&)> draw;
    std::vector<Placed> texts;
    int cursor_row;
    int cursor_column;
  };
  // Captures by value, since the returned function is called long after these parameters are gone.
  const auto saved = [](int exchanges, std::string backup) {
    return [exchanges, backup](console::TextScreen& screen) { draw_closing_screen(screen, {exchanges, backup}); };
  };
  const Placed reminder{2, 12, "Now use PCSETUP to set the number of conferencs accordingly."};
  const Placed program{6, 33, std::string("conftrade ") + CONFTRADE_VERSION};
  // 37 characters fit after "Backup: " from column 36.
  const std::string long_name = "A_VERY_LONG_NAME_FOR_A_CONFERENCE_FILE_ON_THE_HOST.BAK";
  // The cursor column is 36 plus the length of the backup line: "Backup: " and a ten-character
  // name make 18, and "no backup was made" makes 26.
  const Row rows[] = {
      {"after two exchanges",
       saved(2, "CNAMES.BAK"),
       {reminder, program, {7, 34, "2 exchanges saved"}, {8, 36, "Backup: CNAMES.BAK"}},
       8,
       36 + 18},
      {"after one",
       saved(1, "cnames.bak"),
       {reminder, program, {7, 34, "1 exchange saved"}, {8, 36, "Backup: cnames.bak"}},
       8,
       36 + 18},
      {"after none: to column 80",
       saved(0, "cnames.bak"),
       {reminder, program, {7, 34, "No exchange; the file was written back as read"}, {8, 36, "Backup: cnames.bak"}},
       8,
       36 + 18},
      {"a backup name too long for its row",
       saved(3, long_name),
       {reminder, program, {7, 34, "3 exchanges saved"}, {8, 36, "Backup: A_VERY_LONG_NAME_...E_ON_THE_HOST.BAK"}},
       8,
       81},
      // A name from pcboard.dat is data: its control bytes are glyphs.
      {"a backup name with control bytes",
       saved(1, "C\x0c\x1d\x1d\x07N.BAK"),
       {reminder, program, {7, 34, "1 exchange saved"}, {8, 36, "Backup: C\x0c\x1d\x1d\x07N.BAK"}},
       8,
       36 + 18},
      {"no backup",
       saved(1, ""),
       {reminder, program, {7, 34, "1 exchange saved"}, {8, 36, "Backup: no backup was made"}},
       8,
       36 + 26},
      {"after 0", draw_leaving_screen, {}, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    console::TextScreen screen;
    // Starts from coloured cells with text in them, so anything a closing screen fails to clear or
    // recolour shows up in the comparison.
    screen.set_color(console::kYellow, console::kBlue);
    screen.clear_screen();
    screen.print_text("the main screen", console::LineEnd::kNo);
    row.draw(screen);
    const std::vector<std::string> expected = rows_with(row.texts);
    for (int r = 1; r <= console::kRows; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      EXPECT_EQ(row_text(screen, r, 1, console::kColumns), expected[static_cast<std::size_t>(r - 1)]);
      for (int column = 1; column <= console::kColumns; ++column) {
        ASSERT_EQ(screen.cell(r, column).attribute, kGreyOnBlack) << "column " << column;
      }
    }
    // Grey on black must also be the colour in effect afterwards, not just the colour of the
    // cells, because whatever is printed next takes it.
    EXPECT_EQ(screen.text_color(), console::kLightGrey);
    EXPECT_EQ(screen.background_color(), console::kBlack);
    EXPECT_EQ(screen.cursor_row(), row.cursor_row);
    EXPECT_EQ(screen.cursor_column(), row.cursor_column);
  }
}

}  // namespace
}  // namespace conftrade::screens
