#include "platform/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/cp437.h"

namespace conftrade::platform {
namespace {

// Every sequence the renderer sends, each with what it is there for.
struct EscapeSequences {
  // SGR 0. Sent before clearing, because ED fills with the current background
  // on most terminals (background colour erase); the rest of a larger
  // terminal is to stay in its default colours.
  std::string_view reset_attributes = "\x1b[0m";
  // DECAWM off while drawing: writing the bottom-right cell must not scroll
  // the terminal, and a glyph in the last column of a narrower terminal must
  // not run on into the next row.
  std::string_view autowrap_off = "\x1b[?7l";
  // DECAWM on: the shell after us expects lines to wrap.
  std::string_view autowrap_on = "\x1b[?7h";
  // DECTCEM. The cursor is hidden while cells are drawn so it does not flit
  // across the screen, and shown again at its place afterwards.
  std::string_view hide_cursor = "\x1b[?25l";
  std::string_view show_cursor = "\x1b[?25h";
  // ED 2: the whole terminal, not only our 80 x 25 corner. The cursor does
  // not move, which is why every run of cells starts with CUP.
  std::string_view clear_terminal = "\x1b[2J";
  // DECSCUSR. The console's cursors blink, so the blinking shapes: underline
  // (3) in overwrite mode, block (1) for the half-height insert cursor, which
  // terminals cannot show. 0 is the terminal's (or its user's) own shape.
  // Terminals without DECSCUSR (the Linux console among them) ignore it.
  std::string_view underline_cursor = "\x1b[3 q";
  std::string_view block_cursor = "\x1b[1 q";
  std::string_view default_cursor = "\x1b[0 q";
  // CUP: CSI row ; column H, both from 1, always both given.
  std::string_view cursor_position_start = "\x1b[";
  std::string_view parameter_separator = ";";
  std::string_view cursor_position_end = "H";
  // SGR for a cell: always starts from 0, so nothing (bold, underline,
  // reverse) set by whatever ran before us can linger; then the colours.
  std::string_view attributes_start = "\x1b[0";
  std::string_view attributes_end = "m";
};
constexpr EscapeSequences kEscape{};

// SGR colour parameters. Text colours 8 to 15 use the bright range 90-97
// rather than bold + 30-37, so they do not turn the glyphs bold; backgrounds
// are 0 to 7 only.
constexpr int kSgrForeground = 30;
constexpr int kSgrBrightForeground = 90;
constexpr int kSgrBackground = 40;
constexpr int kSgrBlink = 5;
constexpr int kBrightColors = 8;

// The console numbers its colours blue-green-red (1 blue, 4 red), ANSI
// red-green-blue (1 red, 4 blue): the index is the console's colour, the
// value the ANSI colour.
constexpr std::array<int, 8> kAnsiColorOf{0, 4, 2, 6, 1, 5, 3, 7};

struct Position {
  int row = 1;
  int column = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

void append_number(std::string& out, int n) { out += std::to_string(n); }

void append_cursor_position(std::string& out, Position at) {
  out += kEscape.cursor_position_start;
  append_number(out, at.row);
  out += kEscape.parameter_separator;
  append_number(out, at.column);
  out += kEscape.cursor_position_end;
}

void append_attributes(std::string& out, std::uint8_t attribute) {
  const int foreground = attribute & kForegroundMask;
  const int background = (attribute & kBackgroundMask) >> kBackgroundShift;
  out += kEscape.attributes_start;
  out += kEscape.parameter_separator;
  if (foreground < kBrightColors) {
    append_number(out, kSgrForeground + kAnsiColorOf[static_cast<std::size_t>(foreground)]);
  } else {
    append_number(out, kSgrBrightForeground + kAnsiColorOf[static_cast<std::size_t>(foreground - kBrightColors)]);
  }
  out += kEscape.parameter_separator;
  append_number(out, kSgrBackground + kAnsiColorOf[static_cast<std::size_t>(background)]);
  if ((attribute & kBlinkBit) != 0) {
    out += kEscape.parameter_separator;
    append_number(out, kSgrBlink);
  }
  out += kEscape.attributes_end;
}

std::string_view cursor_shape_sequence(CursorShape shape) {
  return shape == CursorShape::kHalfBlock ? kEscape.block_cursor : kEscape.underline_cursor;
}

// The part of the screen a terminal of `size` shows.
Position visible_corner(TerminalSize size) {
  return {std::clamp(size.rows, 0, kScreenRows), std::clamp(size.columns, 0, kScreenColumns)};
}

bool inside(Position at, Position corner) { return at.row <= corner.row && at.column <= corner.column; }

Position cursor_of(const Frame& frame) {
  return {std::clamp(frame.cursor_row, 1, kScreenRows), std::clamp(frame.cursor_column, 1, kScreenColumns)};
}

}  // namespace

std::string AnsiRenderer::render(const Frame* previous, const Frame& next, TerminalSize size) const {
  const Position corner = visible_corner(size);
  const bool full = previous == nullptr;
  std::string out;

  // What the terminal is known to be in; nullopt where it is not known.
  bool cursor_shown = false;
  bool cursor_was_shown = false;
  std::optional<Position> terminal_cursor;
  std::optional<std::uint8_t> attribute;
  if (full) {
    out += kEscape.reset_attributes;
    out += kEscape.autowrap_off;
    out += kEscape.hide_cursor;
    out += kEscape.clear_terminal;
  } else {
    cursor_shown = previous->cursor_visible && inside(cursor_of(*previous), corner);
    cursor_was_shown = cursor_shown;
    if (cursor_shown) {
      terminal_cursor = cursor_of(*previous);
    }
  }

  for (int row = 1; row <= corner.row; ++row) {
    for (int column = 1; column <= corner.column; ++column) {
      const Cell& cell = next.at(row, column);
      if (!full && previous->at(row, column) == cell) {
        continue;
      }
      if (cursor_shown) {
        out += kEscape.hide_cursor;
        cursor_shown = false;
      }
      if (terminal_cursor != Position{row, column}) {
        append_cursor_position(out, {row, column});
      }
      if (attribute != cell.attribute) {
        append_attributes(out, cell.attribute);
        attribute = cell.attribute;
      }
      out += cp437_to_utf8(cell.glyph);
      // In the last column, with autowrap off, terminals keep the cursor
      // there or mark a pending wrap: either way its place is not known.
      terminal_cursor = column < corner.column ? std::optional<Position>{Position{row, column + 1}} : std::nullopt;
    }
  }

  const Position cursor = cursor_of(next);
  if (next.cursor_visible && inside(cursor, corner)) {
    if (terminal_cursor != cursor) {
      append_cursor_position(out, cursor);
    }
    // Hiding and showing keep the shape; it is sent when it may have changed.
    if (!cursor_was_shown || previous->cursor_shape != next.cursor_shape) {
      out += cursor_shape_sequence(next.cursor_shape);
    }
    if (!cursor_shown) {
      out += kEscape.show_cursor;
    }
  } else if (cursor_shown) {
    out += kEscape.hide_cursor;
  }
  return out;
}

std::string AnsiRenderer::restore(const Frame& shown, TerminalSize size) const {
  std::string out;
  out += kEscape.reset_attributes;
  out += kEscape.autowrap_on;
  out += kEscape.default_cursor;
  const Position corner = visible_corner(size);
  if (corner.row > 0 && corner.column > 0) {
    const Position cursor = cursor_of(shown);
    append_cursor_position(out, {std::min(cursor.row, corner.row), std::min(cursor.column, corner.column)});
  }
  out += kEscape.show_cursor;
  return out;
}

}  // namespace conftrade::platform
