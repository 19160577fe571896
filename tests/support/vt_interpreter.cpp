/*
 * Plays terminal output into a grid of cells, so that tests can compare what would be seen instead
 * of the bytes sent. feed splits its input into escape sequences, control bytes and UTF-8
 * characters; sequences move the cursor, erase cells or change the pen, and characters land at the
 * cursor with the pen's look. Cursor, pen, modes and any unfinished sequence carry over from one
 * feed to the next. Input it does not support is noted in errors_ and parsing goes on.
 * shown_capture drives the same machinery to turn captured text into a listing that can be
 * compared.
 */
#include "support/vt_interpreter.h"

#include <algorithm>
#include <stdexcept>

namespace conftrade::testing {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBel = '\x07';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// What DEC Special Graphics draws for the characters it replaces, with the
// Linux console's arrows and block, the widest form of the set.
char32_t line_drawing_glyph(char32_t c) {
  switch (c) {
    case U'+':
      return U'\u2192';
    case U',':
      return U'\u2190';
    case U'-':
      return U'\u2191';
    case U'.':
      return U'\u2193';
    case U'0':
      return U'\u2588';
    case U'`':
      return U'\u25C6';
    case U'a':
      return U'\u2592';
    case U'f':
      return U'\u00B0';
    case U'g':
      return U'\u00B1';
    case U'j':
      return U'\u2518';
    case U'k':
      return U'\u2510';
    case U'l':
      return U'\u250C';
    case U'm':
      return U'\u2514';
    case U'n':
      return U'\u253C';
    case U'q':
      return U'\u2500';
    case U't':
      return U'\u251C';
    case U'u':
      return U'\u2524';
    case U'v':
      return U'\u2534';
    case U'w':
      return U'\u252C';
    case U'x':
      return U'\u2502';
    case U'y':
      return U'\u2264';
    case U'z':
      return U'\u2265';
    case U'~':
      return U'\u00B7';
    case U'_':
      return U' ';
    default:
      return c;
  }
}

bool is_parameter_byte(char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate_byte(char c) { return c >= 0x20 && c <= 0x2F; }
bool is_final_byte(char c) { return c >= 0x40 && c <= 0x7E; }

std::vector<int> numbers_of(std::string_view parameters) {
  std::vector<int> numbers;
  // A parameter left out stays apart from an explicit 0: "5;" gives {5, -1}. An empty string gives
  // {-1}, so the list has at least one entry.
  int value = -1;  // -1: left out
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(value);
      value = -1;
    } else {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    }
  }
  numbers.push_back(value);
  return numbers;
}

int number_or(const std::vector<int>& numbers, std::size_t index, int otherwise) {
  // An explicit 0 is kept; only an absent or left-out number takes the default.
  return index < numbers.size() && numbers[index] >= 0 ? numbers[index] : otherwise;
}

// The length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot lead.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would lead past U+10FFFF,
  // so neither counts as a lead; nor do the continuation bytes 0x80 to 0xBF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

// Reduces a cell to what the eye sees, so that cells set up differently but looking alike compare
// equal.
VtCell shown(const VtCell& cell) {
  VtCell look = cell;
  // The swap has to come before the blank test: a reversed blank with foreground 4 shows as
  // background 4, which would be lost if the foreground were dropped first.
  if (look.reverse) {
    std::swap(look.foreground, look.background);
    look.reverse = false;
  }
  if (look.glyph == U' ' || look.glyph == U'\u00A0') {
    look.glyph = U' ';
    look.foreground = kDefaultColor;
    look.blink = false;
  }
  return look;
}

VtInterpreter::VtInterpreter(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

VtCell& VtInterpreter::cell(int row, int column) {
  // Rows and columns count from 1: on 80 columns, row 2 column 3 is index 82. There is no range
  // check here, so callers must keep both inside the grid.
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

const VtCell& VtInterpreter::at(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw std::out_of_range("VtInterpreter::at: no such cell");
  }
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

void VtInterpreter::fill(char32_t glyph) {
  for (VtCell& c : cells_) {
    c = pen_;
    c.glyph = glyph;
  }
}

void VtInterpreter::line_feed() {
  // The column is left alone in both cases. On the bottom row the contents move up instead, the
  // top row is lost, and the new row gets default cells whatever the pen's background is.
  if (row_ < rows_) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), VtCell{});
  ++scrolls_;
}

void VtInterpreter::erase(int row, int first_column, int last_column) {
  // The range is cut to the row, so erasing 10 cells from column 78 of 80 touches only 78 to 80.
  // The cursor does not move.
  for (int column = std::max(first_column, 1); column <= std::min(last_column, columns_); ++column) {
    cell(row, column) = VtCell{U' ', kDefaultColor, pen_.background, false};
  }
}

void VtInterpreter::put(char32_t glyph) {
  // Translation happens as the glyph is stored, so switching the character set later leaves cells
  // already drawn as they are.
  if (line_drawing_) {
    glyph = line_drawing_glyph(glyph);
  }
  // Wrapping waits for the next character. Filling all 80 columns of the bottom row does not
  // scroll yet; the 81st character does, and lands in column 1.
  if (wrap_pending_ && autowrap_) {
    column_ = 1;
    line_feed();
  }
  wrap_pending_ = false;
  VtCell& c = cell(row_, column_);
  c = pen_;
  c.glyph = glyph;
  if (column_ < columns_) {
    // With autowrap off the cursor stays in the last column, and further characters overwrite that
    // cell.
    ++column_;
  } else if (autowrap_) {
    wrap_pending_ = true;
  }
}

void VtInterpreter::select_graphic_rendition(const std::vector<int>& parameters) {
  for (int p : parameters) {
    // A left-out parameter arrives as -1 and counts as 0, so a bare ESC[m resets the pen too.
    if (p <= 0) {
      pen_ = VtCell{};
    } else if (p == 5) {
      pen_.blink = true;
    } else if (p == 7) {
      pen_.reverse = true;
    } else if (p == 25) {
      pen_.blink = false;
    } else if (p == 27) {
      pen_.reverse = false;
    } else if (p >= 30 && p <= 37) {
      pen_.foreground = p - 30;
    } else if (p == 39) {
      pen_.foreground = kDefaultColor;
    } else if (p >= 40 && p <= 47) {
      pen_.background = p - 40;
    } else if (p == 49) {
      pen_.background = kDefaultColor;
    } else if (p >= 90 && p <= 97) {
      // The bright colours follow the eight plain ones, as 8 to 15: 93 gives 11.
      pen_.foreground = p - 90 + 8;
    } else {
      errors_.push_back("unknown SGR " + std::to_string(p));
    }
  }
}

void VtInterpreter::control_sequence(std::string_view parameters, char intermediate, char final_byte) {
  // The question mark must go before numbers_of runs, which takes whatever is not a semicolon for
  // a digit.
  const bool is_private = !parameters.empty() && parameters.front() == '?';
  if (is_private) {
    parameters.remove_prefix(1);
  }
  const std::vector<int> numbers = numbers_of(parameters);
  const std::string name = std::string(is_private ? "?" : "") + std::string(parameters) +
                           (intermediate != 0 ? std::string(1, intermediate) : std::string()) + final_byte;
  // One mode per sequence is handled; a list of several falls through to the error below.
  if (is_private && intermediate == 0 && (final_byte == 'h' || final_byte == 'l') && numbers.size() == 1) {
    const bool set = final_byte == 'h';
    if (numbers[0] == 25) {
      cursor_visible_ = set;
    } else if (numbers[0] == 7) {
      autowrap_ = set;
    } else if (numbers[0] == 1) {
      application_cursor_keys_ = set;
    } else {
      errors_.push_back("unknown mode " + name);
    }
    return;
  }
  if (is_private) {
    errors_.push_back("unknown private sequence " + name);
    return;
  }
  if (intermediate == ' ' && final_byte == 'q') {
    cursor_style_ = number_or(numbers, 0, 0);
    return;
  }
  if (intermediate != 0) {
    errors_.push_back("unknown sequence " + name);
    return;
  }
  // Relative moves stop at the edges and never scroll. They also cancel a waiting wrap, or the
  // next character would go to the following row instead of the new position.
  const auto move = [&](int rows, int columns) {
    row_ = std::clamp(row_ + rows, 1, rows_);
    column_ = std::clamp(column_ + columns, 1, columns_);
    wrap_pending_ = false;
  };
  // Both a left-out count and an explicit 0 mean one: ESC[C and ESC[0C each move one column.
  const int count = std::max(number_or(numbers, 0, 1), 1);
  switch (final_byte) {
    case 'A':
      move(-count, 0);
      return;
    case 'B':
      move(count, 0);
      return;
    case 'C':
      move(0, count);
      return;
    case 'D':
      move(0, -count);
      return;
    case 'X':
      erase(row_, column_, column_ + count - 1);
      return;
    case 'K':
      if (number_or(numbers, 0, 0) != 0) {
        errors_.push_back("unsupported erase " + name);
        return;
      }
      erase(row_, column_, columns_);
      return;
    case 'H': {
      const int row = number_or(numbers, 0, 1);
      const int column = number_or(numbers, 1, 1);
      // A position off the grid is reported but still clamped, because cell() relies on the cursor
      // being inside. Left-out numbers mean 1 and are not reported.
      if (row < 1 || row > rows_ || column < 1 || column > columns_) {
        errors_.push_back("cursor position outside the terminal: " + name);
      }
      row_ = std::clamp(row, 1, rows_);
      column_ = std::clamp(column, 1, columns_);
      wrap_pending_ = false;
      return;
    }
    case 'm':
      select_graphic_rendition(numbers);
      return;
    case 'J':
      if (number_or(numbers, 0, 0) != 2) {
        errors_.push_back("unsupported erase " + name);
        return;
      }
      // Erased cells take the current background (background colour erase).
      for (VtCell& c : cells_) {
        c = VtCell{U' ', kDefaultColor, pen_.background, false};
      }
      return;
    default:
      errors_.push_back("unknown sequence " + name);
  }
}

void VtInterpreter::feed(std::string_view bytes) {
  // Bytes held back last time go in front, so "ESC[3" followed by a feed of "1m" is read as
  // ESC[31m.
  const std::string input = pending_ + std::string(bytes);
  pending_.clear();
  std::size_t i = 0;
  while (i < input.size()) {
    const char c = input[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == kEscape) {
      if (i + 1 >= input.size()) {
        pending_ = input.substr(i);
        return;
      }
      if (input[i + 1] == '(') {
        if (i + 2 >= input.size()) {
          pending_ = input.substr(i);
          return;
        }
        if (input[i + 2] == '0' || input[i + 2] == 'B') {
          line_drawing_ = input[i + 2] == '0';
        } else {
          errors_.push_back("unknown character set");
        }
        i += 3;
        continue;
      }
      if (input[i + 1] != '[') {
        errors_.push_back("escape not followed by [ or (");
        i += 2;
        continue;
      }
      std::size_t j = i + 2;
      while (j < input.size() && is_parameter_byte(input[j])) ++j;
      // The parameters end before the optional intermediate byte: in "ESC[2 q" they are "2", the
      // intermediate is the space and the final byte is q.
      const std::size_t parameters_end = j;
      char intermediate = 0;
      if (j < input.size() && is_intermediate_byte(input[j])) intermediate = input[j++];
      // Nothing has been applied yet, so the whole sequence is kept from its escape on and parsed
      // afresh with the next feed.
      if (j >= input.size()) {
        pending_ = input.substr(i);
        return;
      }
      if (!is_final_byte(input[j])) {
        errors_.push_back("malformed control sequence");
        i = j + 1;
        continue;
      }
      control_sequence(std::string_view(input).substr(i + 2, parameters_end - (i + 2)), intermediate, input[j]);
      i = j + 1;
    } else if (c == kBel) {
      ++bells_;
      ++i;
    } else if (c == kCarriageReturn) {
      column_ = 1;
      // Without this, a carriage return and line feed after a full row would be followed by a
      // wrap, leaving an empty row between.
      wrap_pending_ = false;
      ++i;
    } else if (c == kLineFeed) {
      line_feed();
      wrap_pending_ = false;
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      errors_.push_back("control byte " + std::to_string(byte) + " in the text");
      ++i;
    } else {
      const std::size_t length = utf8_length(byte);
      if (length == 0) {
        errors_.push_back("invalid UTF-8 lead byte " + std::to_string(byte));
        ++i;
        continue;
      }
      // A character split between two feeds waits for the rest of its bytes.
      if (i + length > input.size()) {
        pending_ = input.substr(i);
        return;
      }
      // The shift leaves the lead byte's payload bits and each continuation adds six: E2 94 80
      // starts as 2, becomes 0x94, then 0x2500.
      char32_t code_point = length == 1 ? char32_t{byte} : static_cast<char32_t>(byte & (0x7F >> length));
      bool valid = true;
      for (std::size_t k = 1; k < length; ++k) {
        const auto continuation = static_cast<unsigned char>(input[i + k]);
        valid = valid && (continuation & 0xC0) == 0x80;
        code_point = (code_point << 6) | (continuation & 0x3F);
      }
      if (!valid) {
        errors_.push_back("invalid UTF-8 sequence");
      } else if (code_point >= 0x80 && code_point < 0xA0) {
        errors_.push_back("C1 control in the text");
      } else {
        put(code_point);
      }
      i += length;
    }
  }
}

std::string shown_capture(std::string_view captured) {
  constexpr int kWidest = 512;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < captured.size();) {
    // Without a newline find gives npos, which min turns into the end of the text. A final newline
    // adds no empty line, but empty lines in between are kept.
    const std::size_t end = std::min(captured.find('\n', start), captured.size());
    lines.push_back(captured.substr(start, end - start));
    start = end + 1;
  }
  VtInterpreter vt(std::max(static_cast<int>(lines.size()), 1), kWidest);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line is placed by cursor position, since a line feed alone would keep the column. The
    // pen is not reset, so colours left on by one line carry into the next.
    vt.feed("\x1b[" + std::to_string(i + 1) + ";1H");
    vt.feed(lines[i]);
  }
  std::string text;
  for (int row = 1; row <= vt.rows(); ++row) {
    std::string line;
    for (int column = 1; column <= vt.columns(); ++column) {
      const VtCell cell = vt.shown_at(row, column);
      // Each cell becomes glyph/foreground/background, with b for blinking: a blinking A in colour
      // 1 on 4 reads "65/1/4b".
      line += std::to_string(static_cast<unsigned>(cell.glyph)) + "/" + std::to_string(cell.foreground) + "/" +
              std::to_string(cell.background) + (cell.blink ? "b" : "") + " ";
    }
    text += line + "\n";
  }
  // Errors become part of the text, so a capture with unsupported input differs from one that
  // shows the same cells without it.
  for (const std::string& error : vt.errors()) {
    text += "error: " + error + "\n";
  }
  return text;
}

}  // namespace conftrade::testing
