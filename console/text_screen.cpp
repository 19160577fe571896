/*
 * Models a text screen in memory: printing, control bytes and scrolling all end up as changes to
 * the cells and cursor of one frame, which a display can read as a snapshot. Text passes from the
 * print calls through a fit check, then byte by byte to either a control action or a cell write.
 * The logical cursor can stand one column past the row's end, while the frame's cursor stays on
 * the last column, so both are set in a single place. Handlers, where set, are told of beeps,
 * clears and finished texts; writes made one character at a time send no notice.
 */
#include "console/text_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "console/failure.h"

namespace conftrade::console {
namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr int kTabWidth = 8;                    // tab stops at columns 9, 17, ..., 73, 81
constexpr int kBackgroundsShown = 8;            // backgrounds 8 to 15 show as 0 to 7
constexpr long kLargestPlainWhole = 9'999'999;  // seven digits
constexpr int kSignificantDigits = 7;

// The control bytes print_text acts on instead of writing them.
enum ControlByte : std::uint8_t {
  kBell = 7,
  kTab = 9,
  kLineFeed = 10,
  kHome = 11,
  kFormFeed = 12,
  kCarriageReturn = 13,
  kCursorRight = 28,
  kCursorLeft = 29,
  kCursorUp = 30,
  kCursorDown = 31,
};

bool is_control(std::uint8_t byte) {
  switch (byte) {
    case kBell:
    case kTab:
    case kLineFeed:
    case kHome:
    case kFormFeed:
    case kCarriageReturn:
    case kCursorRight:
    case kCursorLeft:
    case kCursorUp:
    case kCursorDown:
      return true;
    default:
      return false;
  }
}

// Packs the colours into one cell byte. Text colour 20 on background 9 gives the blink bit,
// foreground 4 (20 % 16) and background 1 (9 % 8).
std::uint8_t attribute_of(int text, int background) {
  const int blink = text >= kBlinking ? platform::kBlinkBit : 0;
  const int foreground = text % kBlinking;
  const int shown_background = background % kBackgroundsShown;
  return static_cast<std::uint8_t>(blink + (shown_background << platform::kBackgroundShift) + foreground);
}

// The same colours swapped, for the key names on the label line; never blinking.
std::uint8_t reversed(std::uint8_t attribute) {
  const int foreground = attribute & platform::kForegroundMask;
  const int background = (attribute & platform::kBackgroundMask) >> platform::kBackgroundShift;
  return static_cast<std::uint8_t>(((foreground % kBackgroundsShown) << platform::kBackgroundShift) + background);
}

struct KeyLabel {
  std::string_view key;
  std::string_view action;
};

// What the label line shows: the editing keys of number entry. Each key name
// shows in reversed colours, followed by a blank, its action and a blank.
constexpr std::array kKeyLabels{
    KeyLabel{"Enter", "Done"}, KeyLabel{"Esc", "Clear"}, KeyLabel{"Ins", "Insert"}, KeyLabel{"Del", "Delete"},
    KeyLabel{"Home", "Start"}, KeyLabel{"End", "End"},   KeyLabel{"^E", "Cut"},     KeyLabel{"^T", "Hide"},
};

// The labels take 77 characters with their blanks, so the resize adds three more. It would also
// cut a longer line to the row, which draw_key_labels does not do: keep the labels within 80
// characters when changing the table.
std::string make_key_label_line() {
  std::string line;
  for (const KeyLabel& label : kKeyLabels) {
    line.append(label.key).append(" ").append(label.action).append(" ");
  }
  line.resize(static_cast<std::size_t>(kColumns), static_cast<char>(kBlank));
  return line;
}

void require(bool in_range) {
  if (!in_range) {
    throw Failure(kIllegalFunctionCall);
  }
}

}  // namespace

// The sign is taken from the comparison, so negative zero gets a blank like zero does. 0.5 gives "
// 0.5 ", and 12345678, whole but above the plain limit, goes through %G and gives " 1.234568E+07
// ".
std::string number_text(float value) {
  std::string text = value < 0 ? "-" : " ";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == std::floor(magnitude) && magnitude <= static_cast<double>(kLargestPlainWhole)) {
    text += std::to_string(static_cast<long>(magnitude));
  } else {
    std::array<char, 32> digits{};
    std::snprintf(digits.data(), digits.size(), "%.*G", kSignificantDigits, magnitude);
    text += digits.data();
  }
  text += ' ';
  return text;
}

// The line is built on the first call and kept, so the returned view stays valid after the call.
std::string_view key_label_line() {
  static const std::string line = make_key_label_line();
  return line;
}

TextScreen::TextScreen() { move_cursor(1, 1); }

void TextScreen::set_bell_handler(std::function<void()> handler) { bell_handler_ = std::move(handler); }

void TextScreen::set_change_handler(std::function<void(ScreenChange)> handler) { change_handler_ = std::move(handler); }

void TextScreen::notify(ScreenChange change) {
  if (change_handler_) {
    change_handler_(change);
  }
}

platform::Cell& TextScreen::cell_at(int row, int column) { return frame_.at(row, column); }

// Sets the logical cursor and the frame's together; changing row_ or column_ elsewhere would leave
// the shown cursor behind. It checks nothing, so callers pass a row on the screen and a column
// from 1 to 81.
void TextScreen::move_cursor(int row, int column) {
  row_ = row;
  column_ = column;
  frame_.cursor_row = row;
  frame_.cursor_column = std::min(column, kColumns);  // column 81 shows on column 80
}

void TextScreen::fill_row(int row, std::uint8_t attribute) {
  for (int column = 1; column <= kColumns; ++column) {
    cell_at(row, column) = platform::Cell{kBlank, attribute};
  }
}

void TextScreen::draw_key_labels() {
  const std::uint8_t attribute = current_attribute();
  int column = 1;
  const auto put = [&](std::string_view text, std::uint8_t text_attribute) {
    for (char c : text) {
      cell_at(kKeyLabelRow, column++) = {static_cast<std::uint8_t>(c), text_attribute};
    }
  };
  for (const KeyLabel& label : kKeyLabels) {
    put(label.key, reversed(attribute));
    put(" ", attribute);
    put(label.action, attribute);
    put(" ", attribute);
  }
  for (; column <= kColumns; ++column) {
    cell_at(kKeyLabelRow, column) = {kBlank, attribute};
  }
}

// Copies from the top down, so that each row is read before it is overwritten; row 1 is lost. The
// cursor is left to the caller.
void TextScreen::scroll_up() {
  for (int row = 1; row < kLastScrollRow; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      cell_at(row, column) = cell_at(row + 1, column);
    }
  }
  fill_row(kLastScrollRow, current_attribute());
}

void TextScreen::line_end() {
  // From any column, 81 included, a line end moves down exactly one row; from
  // row 24 or 25 the scrolling area moves up instead and row 25 stays.
  if (row_ >= kLastScrollRow) {
    scroll_up();
    move_cursor(kLastScrollRow, 1);
  } else {
    move_cursor(row_ + 1, 1);
  }
}

// The move to the next row waits until another character comes. Filling column 80 of row 24
// therefore scrolls nothing by itself; the next byte does.
void TextScreen::write_byte(std::uint8_t byte) {
  if (column_ == kPendingColumn) {
    line_end();
  }
  cell_at(row_, column_) = platform::Cell{byte, current_attribute()};
  move_cursor(row_, column_ + 1);
}

void TextScreen::write_character(std::uint8_t byte) { write_byte(byte); }

// locate refuses column 81, so it serves here only to check the row, and the cursor is then moved
// directly. A refused row leaves the cursor where it was.
void TextScreen::locate_row_end(int row) {
  locate(row, std::nullopt);
  move_cursor(row, kPendingColumn);
}

void TextScreen::act_on_control(std::uint8_t byte) {
  // The cursor moves treat column 81 as column 80, where the cursor shows.
  const int column = std::min(column_, kColumns);
  switch (byte) {
    case kBell:
      beep();
      break;
    case kTab:
      // Writes at least one blank, so a tab at a stop goes on to the next: from column 9 to 17.
      // From column 73 it ends at 81 with the line end still pending; from 81 the first blank
      // wraps and the tab runs to column 9 of the next row.
      do {
        write_byte(kBlank);
      } while ((column_ - 1) % kTabWidth != 0);
      break;
    // Each of the two bytes is a full line end, so a carriage return followed by a line feed moves
    // down two rows.
    case kLineFeed:
    case kCarriageReturn:
      line_end();
      break;
    case kHome:
      move_cursor(1, 1);
      break;
    case kFormFeed:
      clear_screen();
      break;
    // On row 25 the cursor stays within the row. Elsewhere it goes from column 80 to the start of
    // the next row, but at the end of row 24 it stays put and nothing scrolls.
    case kCursorRight:
      if (row_ == kKeyLabelRow) {
        move_cursor(row_, std::min(column + 1, kColumns));
      } else if (column < kColumns) {
        move_cursor(row_, column + 1);
      } else if (row_ < kLastScrollRow) {
        move_cursor(row_ + 1, 1);
      }
      break;
    case kCursorLeft:
      if (row_ == kKeyLabelRow) {
        move_cursor(row_, std::max(column - 1, 1));
      } else if (column > 1) {
        move_cursor(row_, column - 1);
      } else if (row_ > 1) {
        move_cursor(row_ - 1, kColumns);
      }
      break;
    // Up and down keep the real column, so a pending line end at column 81 stays pending on the
    // new row.
    case kCursorUp:
      if (row_ > 1) {
        move_cursor(row_ - 1, column_);
      }
      break;
    case kCursorDown:
      if (row_ < kLastScrollRow) {
        move_cursor(row_ + 1, column_);
      }
      break;
    default:
      break;
  }
}

void TextScreen::clear_screen() {
  const std::uint8_t attribute = current_attribute();
  for (int row = 1; row <= kRows; ++row) {
    fill_row(row, attribute);
  }
  if (key_labels_) {
    draw_key_labels();
  }
  move_cursor(1, 1);
  notify(ScreenChange::kCleared);
}

// Both values are checked before the cursor moves, so a refused call changes nothing. An omitted
// column keeps the current one, even 81.
void TextScreen::locate(std::optional<int> row, std::optional<int> column) {
  const int last_row = key_labels_ ? kKeyLabelRow - 1 : kRows;
  require(!row || (*row >= 1 && *row <= last_row));
  require(!column || (*column >= 1 && *column <= kColumns));
  move_cursor(row.value_or(row_), column.value_or(column_));
}

// Cells already drawn keep their attribute; new colours show only in what is written or blanked
// afterwards.
void TextScreen::set_color(std::optional<int> text, std::optional<int> background, std::optional<int> border) {
  require(text || background || border);
  require(!text || (*text >= 0 && *text <= kLastTextColor));
  require(!background || (*background >= 0 && *background <= kLastBackgroundColor));
  require(!border || (*border >= 0 && *border <= kLastBorderColor));
  text_color_ = text.value_or(text_color_);
  background_color_ = background.value_or(background_color_);
  border_color_ = border.value_or(border_color_);
}

void TextScreen::print_text(std::string_view text, LineEnd line_end_after) {
  print(text, line_end_after, Controls::kAct);
}

void TextScreen::print_glyphs(std::string_view bytes, LineEnd line_end_after) {
  print(bytes, line_end_after, Controls::kShow);
}

void TextScreen::print(std::string_view text, LineEnd line_end_after, Controls controls) {
  // A text longer than the rest of the row starts on the next one; at column
  // 81 the rest of the row is empty, so every non-empty text does.
  const auto room = static_cast<std::size_t>(kPendingColumn - column_);
  if (text.size() > room && column_ != 1) {
    line_end();
  }
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (controls == Controls::kAct && is_control(byte)) {
      act_on_control(byte);
    } else {
      write_byte(byte);
    }
  }
  if (line_end_after == LineEnd::kYes) {
    line_end();
  }
  notify(ScreenChange::kTextDrawn);
}

void TextScreen::print_number(float value, LineEnd line_end_after) { print_text(number_text(value), line_end_after); }

void TextScreen::beep() {
  ++bells_;
  if (bell_handler_) {
    bell_handler_();
  }
}

void TextScreen::show_cursor(platform::CursorShape shape) {
  frame_.cursor_visible = true;
  frame_.cursor_shape = shape;
}

void TextScreen::hide_cursor() { frame_.cursor_visible = false; }

// Setting the current state again returns early and leaves row 25 as it is. The labels keep the
// colours they were drawn in until they are drawn again.
void TextScreen::set_key_labels(bool on) {
  if (on == key_labels_) {
    return;
  }
  key_labels_ = on;
  if (on) {
    draw_key_labels();
  } else {
    fill_row(kKeyLabelRow, current_attribute());
  }
}

bool TextScreen::key_labels_shown() const { return key_labels_; }

// Blanks the row directly, because set_key_labels(false) would do nothing with the labels already
// off and leave any text on row 25.
void TextScreen::finish() {
  key_labels_ = false;
  fill_row(kKeyLabelRow, current_attribute());
  show_cursor(platform::CursorShape::kUnderline);  // the shape the cursor had at start-up
}

// Column 81 is a cursor position but not a cell, so a caller passing cursor_column() unchanged can
// get the exception.
platform::Cell TextScreen::cell(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw std::out_of_range("TextScreen::cell: no such cell");
  }
  return frame_.at(row, column);
}

int TextScreen::cursor_row() const { return row_; }
int TextScreen::cursor_column() const { return column_; }
int TextScreen::text_color() const { return text_color_; }
int TextScreen::background_color() const { return background_color_; }
int TextScreen::border_color() const { return border_color_; }
std::uint8_t TextScreen::current_attribute() const { return attribute_of(text_color_, background_color_); }
int TextScreen::bell_count() const { return bells_; }
const platform::Frame& TextScreen::frame() const { return frame_; }

}  // namespace conftrade::console
