#include "screens/main_screen.h"

#include <string>

#include "screens/glyphs.h"

namespace conftrade::screens {
namespace {

using console::LineEnd;

constexpr int kFrameColor = console::kBlue;
constexpr int kBarColor = console::kRed;
constexpr int kGridColor = console::kGreen;
constexpr int kTitleColor = console::kLightGrey;
constexpr int kBackground = console::kBlack;

constexpr int kInnerWidth = 78;     // columns 2 to 79
constexpr int kFrameSideRows = 22;  // rows 2 to 23

constexpr int kFirstGridRow = 6;
constexpr int kTitleRow = 2;
constexpr int kTitleColumn = 33;
constexpr std::string_view kTitle = "Conferences.";
constexpr std::string_view kNumberClose = ") ";
constexpr int kFirstTwoDigitNumber = 10;

// One column of the conference grid: where a one-digit and a two-digit number
// start, where ")" goes and where the name starts.
struct GridColumn {
  int one_digit_column;
  int two_digit_column;
  int close_column;
  int name_column;
};

constexpr GridColumn kGridColumns[] = {
    {17, 16, 19, 21},
    {38, 37, 40, 42},
    {58, 57, 60, 62},
};

void write_glyph(console::TextScreen& screen, std::uint8_t glyph, LineEnd line_end = LineEnd::kNo) {
  const char byte = static_cast<char>(glyph);
  screen.print_text(std::string_view(&byte, 1), line_end);
}

void write_glyphs(console::TextScreen& screen, std::uint8_t glyph, int count) {
  screen.print_text(std::string(static_cast<std::size_t>(count), static_cast<char>(glyph)), LineEnd::kNo);
}

}  // namespace

void draw_main_screen(console::TextScreen& screen) {
  draw_frame(screen);
  draw_numbers(screen);
  draw_title(screen);
}

// Drawn glyph by glyph from row 1, column 1. The line end after column 80
// moves down one row only, and the corner of row 24 goes into column 80
// with no line end, so the screen never scrolls.
void draw_frame(console::TextScreen& screen) {
  screen.set_color(kFrameColor, kBackground);
  write_glyph(screen, kDoubleTopLeft);
  write_glyphs(screen, kDoubleHorizontal, kInnerWidth);
  write_glyph(screen, kDoubleTopRight, LineEnd::kYes);
  for (int row = 0; row < kFrameSideRows; ++row) {
    write_glyph(screen, kDoubleVertical);
    screen.locate(std::nullopt, console::kColumns);
    write_glyph(screen, kDoubleVertical, LineEnd::kYes);
  }
  write_glyph(screen, kDoubleBottomLeft);
  screen.set_color(kBarColor, kBackground);
  write_glyphs(screen, kFullBlock, kBarWidth);
  screen.set_color(kFrameColor, kBackground);
  write_glyph(screen, kDoubleBottomRight);
}

void draw_numbers(console::TextScreen& screen) {
  screen.set_color(kGridColor, kBackground);
  screen.locate(kFirstGridRow, std::nullopt);
  int n = 1;
  while (n <= conference::CONFERENCE_COUNT) {
    for (std::size_t i = 0; i < std::size(kGridColumns); ++i) {
      const GridColumn& column = kGridColumns[i];
      const bool last_in_row = i + 1 == std::size(kGridColumns);
      screen.locate(std::nullopt, n < kFirstTwoDigitNumber ? column.one_digit_column : column.two_digit_column);
      screen.print_number(static_cast<float>(n), LineEnd::kNo);
      screen.locate(std::nullopt, column.close_column);
      screen.print_text(kNumberClose, last_in_row ? LineEnd::kYes : LineEnd::kNo);
      ++n;
    }
  }
}

void draw_title(console::TextScreen& screen) {
  screen.set_color(kTitleColor, kBackground);
  screen.locate(kTitleRow, kTitleColumn);
  screen.print_text(kTitle, LineEnd::kYes);
}

// Names are written whole, as stored, every byte as its glyph (a name is data:
// none of its bytes moves the cursor or clears the screen): a long one runs over
// what lies to its right, and one too long for the rest of its row moves to the
// next row, as the screen's fit rule has it.
void draw_names(console::TextScreen& screen, const conference::LineTable& table) {
  screen.set_color(kGridColor);
  screen.locate(kFirstGridRow, std::nullopt);
  int line = conference::block_start(1);
  const int grid_rows = conference::CONFERENCE_COUNT / static_cast<int>(std::size(kGridColumns));
  for (int row = 0; row < grid_rows; ++row) {
    for (std::size_t i = 0; i < std::size(kGridColumns); ++i) {
      const GridColumn& column = kGridColumns[i];
      const bool last_in_row = i + 1 == std::size(kGridColumns);
      screen.locate(std::nullopt, column.name_column);
      screen.print_glyphs(table[line], last_in_row ? LineEnd::kYes : LineEnd::kNo);
      line += conference::LINES_PER_CONFERENCE;
    }
  }
}

}  // namespace conftrade::screens
