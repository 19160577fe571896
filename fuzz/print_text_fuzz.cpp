// Drives the text screen with operations decoded from the input: texts of
// arbitrary bytes (control bytes included) as text and as glyphs, numbers,
// locate and set_color with values in and out of range, the pending column
// of a row, clear_screen and the key-label line.
// After every operation the cursor must be on rows 1 to 25 and columns 1 to
// 81 and show on the cell it stands for; glyphs must go where plain text
// goes, whatever their bytes; a refused locate or set_color must be refused
// exactly for a value out of range, with error 5, and change nothing; and
// row 25, which scrolling never touches, may change only where the cursor
// stood on it when writing began, or by clearing.
//
// Input: a sequence of operations, each an operation byte and its operands
// (see the switch below).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/text_screen.h"
#include "platform/screen_frame.h"

namespace {

namespace console = conftrade::console;
using conftrade::platform::Cell;

constexpr std::uint8_t kOperationMask = 0x07;
constexpr std::uint8_t kLineEndBit = 0x08;
constexpr std::uint8_t kOmittedFrom = 0xF0;  // an operand byte from here on leaves the value out
constexpr int kRowSpread = 32;               // rows -2 to 29
constexpr int kColumnSpread = 88;            // columns -3 to 84
constexpr int kColorSpread = 36;             // colours -2 to 33
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kBlank = ' ';
constexpr int kLabelRow = console::kRows;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "print_text_fuzz: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) {
    fail(what);
  }
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool empty() const { return position_ >= size_; }
  std::uint8_t next() { return empty() ? 0 : data_[position_++]; }
  std::string_view take(std::size_t count) {
    count = std::min(count, size_ - position_);
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return bytes;
  }
  std::optional<int> value(int spread, int lowest) {
    const std::uint8_t byte = next();
    if (byte >= kOmittedFrom) {
      return std::nullopt;
    }
    return byte % spread + lowest;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

using Row = std::array<Cell, console::kColumns>;

Row row_of(const console::TextScreen& screen, int row) {
  Row cells{};
  for (int column = 1; column <= console::kColumns; ++column) {
    cells[static_cast<std::size_t>(column - 1)] = screen.cell(row, column);
  }
  return cells;
}

struct Cursor {
  int row;
  int column;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

Cursor cursor_of(const console::TextScreen& screen) { return {screen.cursor_row(), screen.cursor_column()}; }

void check_cursor(const console::TextScreen& screen) {
  const int row = screen.cursor_row();
  const int column = screen.cursor_column();
  check(row >= 1 && row <= console::kRows, "the cursor left rows 1 to 25");
  check(column >= 1 && column <= console::kPendingColumn, "the cursor left columns 1 to 81");
  check(screen.frame().cursor_row == row && screen.frame().cursor_column == std::min(column, console::kColumns),
        "the cursor shows somewhere else than it stands");
}

bool in_range(std::optional<int> value, int lowest, int highest) {
  return !value || (*value >= lowest && *value <= highest);
}

bool is_control_byte(char c) {
  constexpr std::string_view kControlBytes = "\a\t\n\v\f\r\x1c\x1d\x1e\x1f";
  return kControlBytes.find(c) != std::string_view::npos;
}

// Where the cursor ends after writing a text of `length` characters, none of
// them a control byte, from `start`: the fit rule, then one column per
// character, a full row going on at column 1 of the next, and from row 24 or
// 25 every line end scrolling back onto row 24.
Cursor cursor_after_plain_text(Cursor cursor, std::size_t length, console::LineEnd line_end) {
  const auto next_row = [&] {
    cursor.row = cursor.row >= console::kLastScrollRow ? console::kLastScrollRow : cursor.row + 1;
    cursor.column = 1;
  };
  if (static_cast<int>(length) > console::kPendingColumn - cursor.column && cursor.column != 1) {
    next_row();
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (cursor.column == console::kPendingColumn) {
      next_row();
    }
    ++cursor.column;
  }
  if (line_end == console::LineEnd::kYes) {
    next_row();
  }
  return cursor;
}

constexpr int kTabStop = 8;  // tab stops at columns 9, 17, ..., 81

// Writes `text` and checks where the cursor goes and what may happen to row
// 25 on the way.
void print_and_check(console::TextScreen& screen, std::string_view text, std::optional<float> number,
                     console::LineEnd line_end, bool glyphs = false) {
  const Row before = row_of(screen, kLabelRow);
  const bool started_on_row_25 = screen.cursor_row() == kLabelRow;
  const Cursor start = cursor_of(screen);
  if (number) {
    screen.print_number(*number, line_end);
  } else if (glyphs) {
    screen.print_glyphs(text, line_end);
  } else {
    screen.print_text(text, line_end);
  }
  // Glyphs are written as plain text is, whatever their bytes.
  if (glyphs || std::none_of(text.begin(), text.end(), is_control_byte)) {
    check(cursor_of(screen) == cursor_after_plain_text(start, text.size(), line_end),
          "the cursor is not where the fit and wrap rules put it");
    if (!text.empty() && line_end == console::LineEnd::kNo) {
      const Cell last = screen.cell(screen.cursor_row(), screen.cursor_column() - 1);
      check(last == Cell{static_cast<std::uint8_t>(text.back()), screen.current_attribute()},
            "the last character is not just before the cursor");
    }
  } else if (text.back() == '\t' && line_end == console::LineEnd::kNo) {
    check(screen.cursor_column() > 1 && (screen.cursor_column() - 1) % kTabStop == 0, "a tab ended off a tab stop");
  }
  if (!glyphs && text.find(static_cast<char>(kFormFeed)) != std::string_view::npos) {
    return;  // a form feed clears row 25 with the rest
  }
  const Row after = row_of(screen, kLabelRow);
  if (!started_on_row_25) {
    check(after == before, "row 25 changed while the cursor was elsewhere");
    check(screen.cursor_row() != kLabelRow, "writing moved the cursor onto row 25");
    return;
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) {
      continue;
    }
    check(after[i].attribute == screen.current_attribute(), "a cell of row 25 got another attribute");
    check(after[i].glyph == kBlank || text.find(static_cast<char>(after[i].glyph)) != std::string_view::npos,
          "a cell of row 25 got a byte that was not written");
  }
}

// The pending column of a row: refused exactly as locate refuses the row;
// otherwise the cursor stands in column 81 of it, showing on column 80, and
// no cell changes.
void locate_row_end_and_check(console::TextScreen& screen, int row) {
  const int last_row = screen.key_labels_shown() ? kLabelRow - 1 : console::kRows;
  const bool valid = row >= 1 && row <= last_row;
  const Cursor before = cursor_of(screen);
  const auto cells = screen.frame().cells;
  try {
    screen.locate_row_end(row);
    check(valid, "locate_row_end took a row out of range");
    check(cursor_of(screen) == Cursor{row, console::kPendingColumn}, "locate_row_end left the cursor elsewhere");
  } catch (const console::Failure& failure) {
    check(!valid, "locate_row_end refused a row in range");
    check(failure.error_number() == console::kIllegalFunctionCall, "locate_row_end failed with another number than 5");
    check(cursor_of(screen) == before, "a refused locate_row_end moved the cursor");
  }
  check(screen.frame().cells == cells, "locate_row_end changed a cell");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::TextScreen screen;
  Input input(data, size);
  while (!input.empty()) {
    const std::uint8_t operation = input.next();
    const auto line_end = (operation & kLineEndBit) != 0 ? console::LineEnd::kYes : console::LineEnd::kNo;
    switch (operation & kOperationMask) {
      case 0:
      case 1:
      case 2: {
        const std::string_view text = input.take(input.next());
        print_and_check(screen, text, std::nullopt, line_end);
        break;
      }
      case 3: {
        const std::string_view text = input.take(input.next());
        print_and_check(screen, text, std::nullopt, line_end, true);
        break;
      }
      case 4: {
        if ((operation & kLineEndBit) != 0) {
          locate_row_end_and_check(screen, input.value(kRowSpread, -2).value_or(0));
          break;
        }
        const std::optional<int> row = input.value(kRowSpread, -2);
        const std::optional<int> column = input.value(kColumnSpread, -3);
        const int last_row = screen.key_labels_shown() ? kLabelRow - 1 : console::kRows;
        const bool valid = in_range(row, 1, last_row) && in_range(column, 1, console::kColumns);
        const Cursor before = cursor_of(screen);
        const Row row_25 = row_of(screen, kLabelRow);
        try {
          screen.locate(row, column);
          check(valid, "locate took a value out of range");
          check(cursor_of(screen) == Cursor{row.value_or(before.row), column.value_or(before.column)},
                "locate put the cursor elsewhere");
        } catch (const console::Failure& failure) {
          check(!valid, "locate refused a value in range");
          check(failure.error_number() == console::kIllegalFunctionCall, "locate failed with another number than 5");
          check(cursor_of(screen) == before, "a refused locate moved the cursor");
        }
        check(row_of(screen, kLabelRow) == row_25, "locate changed row 25");
        break;
      }
      case 5: {
        const std::optional<int> text = input.value(kColorSpread, -2);
        const std::optional<int> background = input.value(kColorSpread, -2);
        const std::optional<int> border = input.value(kColorSpread, -2);
        const bool valid = (text || background || border) && in_range(text, 0, console::kLastTextColor) &&
                           in_range(background, 0, console::kLastBackgroundColor) &&
                           in_range(border, 0, console::kLastBorderColor);
        const std::array before{screen.text_color(), screen.background_color(), screen.border_color()};
        try {
          screen.set_color(text, background, border);
          check(valid, "set_color took a value out of range");
          check(screen.text_color() == text.value_or(before[0]) &&
                    screen.background_color() == background.value_or(before[1]) &&
                    screen.border_color() == border.value_or(before[2]),
                "set_color set other colours");
        } catch (const console::Failure& failure) {
          check(!valid, "set_color refused values in range");
          check(failure.error_number() == console::kIllegalFunctionCall, "set_color failed with another number than 5");
          check(std::array{screen.text_color(), screen.background_color(), screen.border_color()} == before,
                "a refused set_color changed a colour");
        }
        break;
      }
      case 6: {
        const auto high = input.next();
        const auto low = input.next();
        const auto whole = static_cast<std::int16_t>(static_cast<std::uint16_t>((high << 8) | low));
        const float value = static_cast<float>(whole);
        print_and_check(screen, console::number_text(value), value, line_end);
        break;
      }
      default:
        if ((operation & kLineEndBit) != 0) {
          screen.set_key_labels(!screen.key_labels_shown());
        } else {
          screen.clear_screen();
          check(cursor_of(screen) == Cursor{1, 1}, "clear_screen left the cursor elsewhere than row 1, column 1");
          if (!screen.key_labels_shown()) {
            for (const Cell& cell : row_of(screen, kLabelRow)) {
              check(cell == Cell{kBlank, screen.current_attribute()}, "clear_screen left row 25 unblanked");
            }
          }
        }
        break;
    }
    check_cursor(screen);
  }
  return 0;
}
