#include "platform/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace conftrade::platform {
namespace {

// Every sequence the renderer sends, each with what it is there for.
struct EscapeSequences {
  // SGR 0. Sent before clearing, because ED fills with the current background
  // on most terminals (background colour erase); the rest of a larger
  // terminal is to stay in its default colours.
  std::string_view reset_attributes = "\x1b[0m";
  // DECAWM off while drawing: writing the bottom-right cell must not scroll
  // the terminal, and a glyph in the last column must not run on into the
  // next row.
  std::string_view autowrap_off = "\x1b[?7l";
  // DECAWM on: the shell after us expects lines to wrap.
  std::string_view autowrap_on = "\x1b[?7h";
  // DECTCEM. The cursor is hidden while cells are drawn so it does not flit
  // across the screen, and shown again at its place afterwards.
  std::string_view hide_cursor = "\x1b[?25l";
  std::string_view show_cursor = "\x1b[?25h";
  // ED 2: the whole terminal, not only our 80 x 25 corner. The cursor does
  // not move, so its place is unknown afterwards.
  std::string_view clear_terminal = "\x1b[2J";
  // DECSCUSR. The console's cursors blink, so the blinking shapes: underline
  // (3) in overwrite mode, block (1) for the half-height insert cursor, which
  // terminals cannot show. 0 is the terminal's (or its user's) own shape.
  // Terminals without DECSCUSR (the Linux console among them) ignore it.
  std::string_view underline_cursor = "\x1b[3 q";
  std::string_view block_cursor = "\x1b[1 q";
  std::string_view default_cursor = "\x1b[0 q";
  // SCS G0: the line-drawing set (DEC Special Graphics) and back to ASCII.
  // Only 7-bit output switches; every render ends in ASCII.
  std::string_view line_drawing_set = "\x1b(0";
  std::string_view ascii_set = "\x1b(B";
  // EL 0: from the cursor to the end of the terminal's row, in the current
  // background. The cursor stays.
  std::string_view erase_to_row_end = "\x1b[K";
  std::string_view control_sequence = "\x1b[";
  std::string_view parameter_separator = ";";
  char cursor_position = 'H';   // CUP: row ; column, each left out when 1
  char cursor_up = 'A';         // CUU, CUD, CUF, CUB: a count, left out when 1;
  char cursor_down = 'B';       // they stop at the terminal's edges and never scroll
  char cursor_forward = 'C';
  char cursor_back = 'D';
  char erase_characters = 'X';  // ECH: n cells from the cursor, in the current background; the cursor stays
  char attributes = 'm';        // SGR
};
constexpr EscapeSequences kEscape{};

// SGR parameters. Text colours 8 to 15 use the bright range 90-97 rather
// than bold + 30-37, so they do not turn the glyphs bold; backgrounds are 0
// to 7 only.
constexpr int kSgrReset = 0;
constexpr int kSgrBlink = 5;
constexpr int kSgrReverse = 7;
constexpr int kSgrBlinkOff = 25;
constexpr int kSgrReverseOff = 27;
constexpr int kSgrForeground = 30;
constexpr int kSgrDefaultForeground = 39;
constexpr int kSgrBrightForeground = 90;
constexpr int kSgrBackground = 40;
constexpr int kSgrDefaultBackground = 49;
constexpr int kBrightColors = 8;
constexpr int kDefaultColor = -1;  // the terminal's own colour, after SGR 0

// The console numbers its colours blue-green-red (1 blue, 4 red), ANSI
// red-green-blue (1 red, 4 blue): the index is the console's colour, the
// value the ANSI colour.
constexpr std::array<int, 8> kAnsiColorOf{0, 4, 2, 6, 1, 5, 3, 7};

// Glyph bytes that show nothing but their background.
constexpr std::array<std::uint8_t, 3> kBlankGlyphs{0x00, ' ', 0xFF};
constexpr std::string_view kBlankText = " ";

// Characters that the line-drawing set replaces: written in ASCII only.
// DEC's set replaces 0x5F to 0x7E; the Linux console's (and others after
// it) also turns + , - . into arrows and 0 into a block.
constexpr char kFirstReplacedByLineDrawing = 0x5F;
constexpr char kLastReplacedByLineDrawing = 0x7E;
constexpr std::string_view kAlsoReplacedByLineDrawing = "+,-.0";

// A gap between changed cells is rewritten rather than skipped only when it
// is this short; longer ones never beat a cursor move.
constexpr int kLongestGapRewritten = 6;


// The small window's notice stands on the window's first row.
constexpr int kNoticeRow = 1;

struct Position {
  int row = 1;
  int column = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

// How a cell looks on the terminal.
struct Look {
  std::string_view text;  // the glyph's bytes
  SevenBitSet set = SevenBitSet::kAscii;
  bool blank = false;  // shows only its background: text colour and blink do not show
  int foreground = 0;  // console colours
  int background = 0;
  bool blink = false;
  bool inverse = false;  // drawn without colour: reverse video stands for a coloured background

  [[nodiscard]] bool reverse() const { return (set == SevenBitSet::kReverseBlank) != inverse; }
  [[nodiscard]] bool needs_line_drawing() const { return set == SevenBitSet::kLineDrawing; }
  [[nodiscard]] bool needs_ascii() const {
    return set == SevenBitSet::kAscii && text.size() == 1 &&
           ((text[0] >= kFirstReplacedByLineDrawing && text[0] <= kLastReplacedByLineDrawing) ||
            kAlsoReplacedByLineDrawing.find(text[0]) != std::string_view::npos);
  }
};

bool same_look(const Look& a, const Look& b) {
  if (a.blank || b.blank) {
    return a.blank && b.blank && a.background == b.background;
  }
  return a.text == b.text && a.set == b.set && a.foreground == b.foreground && a.background == b.background &&
         a.blink == b.blink && a.inverse == b.inverse;
}

struct GlyphTables {
  std::array<std::string, 256> utf8;
  std::array<char, 256> seven_bit{};
  std::array<SevenBitSet, 256> seven_bit_set{};
  std::array<bool, 256> blank{};

  GlyphTables() {
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      utf8[byte] = cp437_to_utf8(byte);
      const SevenBitGlyph glyph = cp437_to_seven_bit(byte);
      seven_bit[byte] = glyph.character;
      seven_bit_set[byte] = glyph.set;
    }
    for (std::uint8_t b : kBlankGlyphs) {
      blank[b] = true;
    }
  }
};

const GlyphTables& glyph_tables() {
  static const GlyphTables tables;
  return tables;
}

// Without colour every cell takes the terminal's own colours; a cell on a
// coloured background (the prompt bar, the entry) shows in reverse video,
// a blank one as a reversed space, since erasing would not show it.
void drop_color(Look& look) {
  look.inverse = look.background != 0;
  look.foreground = kDefaultColor;
  look.background = kDefaultColor;
  if (look.inverse && look.blank) {
    look.blank = false;
    look.text = kBlankText;
    look.set = SevenBitSet::kAscii;
  }
}

Look look_of(const Cell& cell, const RendererOptions& options) {
  const Charset charset = options.charset;
  const GlyphTables& tables = glyph_tables();
  Look look;
  look.foreground = cell.attribute & kForegroundMask;
  look.background = (cell.attribute & kBackgroundMask) >> kBackgroundShift;
  look.blink = (cell.attribute & kBlinkBit) != 0;
  if (tables.blank[cell.glyph]) {
    look.blank = true;
    look.text = kBlankText;
  } else if (charset == Charset::kUtf8) {
    look.text = tables.utf8[cell.glyph];
  } else {
    look.text = std::string_view(&tables.seven_bit[cell.glyph], 1);
    look.set = tables.seven_bit_set[cell.glyph];
  }
  if (!options.color) {
    drop_color(look);
  }
  return look;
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

// The text and background of the terminal's pen, as SGR last set them.
struct Pen {
  int foreground = kDefaultColor;
  int background = kDefaultColor;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// One render: the bytes so far and what the terminal is known to be in
// (nullopt where it is not known).
class Painter {
 public:
  Painter(const RendererOptions& options, TerminalSize size, std::string& out)
      : options_(options), size_(size), out_(out) {}

  // After a full clear: the pen is the terminal's default, the set ASCII,
  // the cursor somewhere.
  void start_cleared() {
    pen_ = Pen{};
    line_drawing_ = false;
  }

  void set_cursor(std::optional<Position> at) {
    row_ = at ? std::optional<int>(at->row) : std::nullopt;
    column_ = at ? std::optional<int>(at->column) : std::nullopt;
  }

  [[nodiscard]] bool cursor_at(Position at) const { return row_ == at.row && column_ == at.column; }

  // Puts the cursor on `to` by the shortest way; `row_cells` are the looks of
  // to's row, for rewriting a short gap of cells the terminal already shows.
  void move_to(Position to, const std::array<Look, kScreenColumns>& row_cells) {
    if (cursor_at(to)) {
      return;
    }
    // No CR or LF: what they do depends on the terminal's output translation
    // and margins, and CUP is never more than a few bytes longer.
    std::string best = absolute_move(to);
    if (row_ && column_) {
      consider(best, vertical_move(to.row) + horizontal_move(to.column));
      if (*row_ == to.row) {
        if (std::optional<std::string> gap = rewritten_gap(to.column, row_cells)) {
          consider(best, std::move(*gap));
        }
      }
    }
    out_ += best;
    set_cursor(to);
  }

  void draw(const Look& look, int column) {
    use_pen_for(look);
    use_set_for(look);
    out_ += look.text;
    advance_past(column);
  }

  // Blanks the cells from the cursor's column `first` to `last` in
  // `look`'s background, by the shortest of writing them, ECH, or EL when
  // the blanks go on to the terminal's last column (`reaches_edge`). The
  // cursor stays on `first` after an erase.
  void blank_run(const Look& look, int first, int last, bool reaches_edge) {
    use_pen_for(look);
    const int count = last - first + 1;
    if (options_.background_color_erase) {
      if (reaches_edge && static_cast<int>(kEscape.erase_to_row_end.size()) < count) {
        out_ += kEscape.erase_to_row_end;
        return;
      }
      // The move past the erased cells that usually follows counts too.
      const std::string erase = counted(kEscape.erase_characters, count);
      const std::string skip = counted(kEscape.cursor_forward, count);
      if (erase.size() + skip.size() < static_cast<std::size_t>(count)) {
        out_ += erase;
        return;
      }
    }
    for (int column = first; column <= last; ++column) {
      draw(look, column);
    }
  }

  void finish_set() {
    if (line_drawing_) {
      out_ += kEscape.ascii_set;
      line_drawing_ = false;
    }
  }

 private:
  static void consider(std::string& best, std::string candidate) {
    if (candidate.size() < best.size()) {
      best = std::move(candidate);
    }
  }

  static std::string counted(char final_byte, int count) {
    std::string sequence(kEscape.control_sequence);
    if (count != 1) {
      sequence += std::to_string(count);
    }
    sequence += final_byte;
    return sequence;
  }

  static std::string absolute_move(Position to) {
    std::string sequence(kEscape.control_sequence);
    if (to.row != 1 || to.column != 1) {
      sequence += std::to_string(to.row);
    }
    if (to.column != 1) {
      sequence += kEscape.parameter_separator;
      sequence += std::to_string(to.column);
    }
    sequence += kEscape.cursor_position;
    return sequence;
  }

  // From the cursor's known row to `row`.
  [[nodiscard]] std::string vertical_move(int row) const {
    if (row == *row_) {
      return {};
    }
    if (row < *row_) {
      return counted(kEscape.cursor_up, *row_ - row);
    }
    return counted(kEscape.cursor_down, row - *row_);
  }

  [[nodiscard]] std::string horizontal_move(int column) const {
    if (column == *column_) {
      return {};
    }
    return column > *column_ ? counted(kEscape.cursor_forward, column - *column_)
                             : counted(kEscape.cursor_back, *column_ - column);
  }

  // Writing the cells between the cursor and `column` again, when the pen
  // and set in force draw them as the terminal shows them already.
  [[nodiscard]] std::optional<std::string> rewritten_gap(int column,
                                                        const std::array<Look, kScreenColumns>& row_cells) const {
    if (!column_ || column <= *column_ || column - *column_ > kLongestGapRewritten) {
      return std::nullopt;
    }
    std::string bytes;
    for (int c = *column_; c < column; ++c) {
      const Look& look = row_cells[static_cast<std::size_t>(c - 1)];
      if (!pen_draws(look) || !set_draws(look)) {
        return std::nullopt;
      }
      bytes += look.text;
    }
    return bytes;
  }

  [[nodiscard]] bool pen_draws(const Look& look) const {
    if (!pen_) {
      return false;
    }
    if (look.blank) {
      return !pen_->reverse && pen_->background == look.background;
    }
    return *pen_ == Pen{look.foreground, look.background, look.blink, look.reverse()};
  }

  [[nodiscard]] bool set_draws(const Look& look) const {
    return line_drawing_ ? !look.needs_ascii() : !look.needs_line_drawing();
  }

  void use_set_for(const Look& look) {
    if (!set_draws(look)) {
      line_drawing_ = !line_drawing_;
      out_ += line_drawing_ ? kEscape.line_drawing_set : kEscape.ascii_set;
    }
  }

  // SGR for `look`, from the pen in force where it is known (only the
  // parameters that change) or from a reset, whichever is shorter. A blank
  // keeps the pen's text colour and blink: they do not show on it.
  void use_pen_for(const Look& look) {
    if (pen_draws(look)) {
      return;
    }
    Pen wanted{look.foreground, look.background, look.blink, look.reverse()};
    if (look.blank) {
      wanted = pen_ ? Pen{pen_->foreground, look.background, pen_->blink, false}
                    : Pen{kDefaultColor, look.background, false, false};
    }
    std::string best = sgr({kSgrReset}, Pen{}, wanted);
    if (pen_) {
      consider(best, sgr({}, *pen_, wanted));
    }
    out_ += best;
    pen_ = wanted;
  }

  static void add_parameter(std::string& sequence, int parameter) {
    if (sequence.size() > kEscape.control_sequence.size()) {
      sequence += kEscape.parameter_separator;
    }
    sequence += std::to_string(parameter);
  }

  static int foreground_parameter(int color) {
    if (color == kDefaultColor) {
      return kSgrDefaultForeground;
    }
    const auto ansi = static_cast<std::size_t>(color % kBrightColors);
    return (color < kBrightColors ? kSgrForeground : kSgrBrightForeground) + kAnsiColorOf[ansi];
  }

  // The SGR that turns pen `from` (after `leading` parameters) into `to`.
  static std::string sgr(std::initializer_list<int> leading, const Pen& from, const Pen& to) {
    std::string sequence(kEscape.control_sequence);
    for (int parameter : leading) {
      add_parameter(sequence, parameter);
    }
    if (from.blink && !to.blink) {
      add_parameter(sequence, kSgrBlinkOff);
    }
    if (from.reverse && !to.reverse) {
      add_parameter(sequence, kSgrReverseOff);
    }
    if (from.foreground != to.foreground) {
      add_parameter(sequence, foreground_parameter(to.foreground));
    }
    if (from.background != to.background) {
      add_parameter(sequence, to.background == kDefaultColor
                                  ? kSgrDefaultBackground
                                  : kSgrBackground + kAnsiColorOf[static_cast<std::size_t>(to.background)]);
    }
    if (!from.blink && to.blink) {
      add_parameter(sequence, kSgrBlink);
    }
    if (!from.reverse && to.reverse) {
      add_parameter(sequence, kSgrReverse);
    }
    sequence += kEscape.attributes;
    return sequence;
  }

  // With autowrap off, a glyph in the terminal's last column leaves the
  // cursor there or marks a pending wrap: either way its column is unknown.
  void advance_past(int column) {
    column_ = column < size_.columns ? std::optional<int>(column + 1) : std::nullopt;
  }

  const RendererOptions& options_;
  TerminalSize size_;
  std::string& out_;
  std::optional<int> row_;
  std::optional<int> column_;
  std::optional<Pen> pen_;
  bool line_drawing_ = false;
};

}  // namespace

std::string small_window_notice(TerminalSize size, Charset charset) {
  const std::string_view times = charset == Charset::kUtf8 ? "\u00D7" : "x";
  std::string notice = "conftrade needs ";
  notice += std::to_string(kSmallestWindow.columns);
  notice += times;
  notice += std::to_string(kSmallestWindow.rows);
  notice += "; this window is ";
  notice += std::to_string(size.columns);
  notice += times;
  notice += std::to_string(size.rows);
  return notice;
}

namespace {

using RowLooks = std::array<Look, kScreenColumns>;

RowLooks looks_of_row(const Frame& frame, int row, const RendererOptions& options) {
  RowLooks looks;
  for (int column = 1; column <= kScreenColumns; ++column) {
    looks[static_cast<std::size_t>(column - 1)] = look_of(frame.at(row, column), options);
  }
  return looks;
}

// The terminal's contents are unknown (or not ours): everything goes, so
// the terminal shows its default colours outside our corner.
void start_full_paint(std::string& out, Charset charset) {
  out += kEscape.reset_attributes;
  out += kEscape.autowrap_off;
  out += kEscape.hide_cursor;
  if (charset == Charset::kSevenBit) {
    out += kEscape.ascii_set;  // whatever ran before may have left the line-drawing set in
  }
  out += kEscape.clear_terminal;
}

// Sends the cells of `row` that look different on the terminal (all of them
// for a full paint). A run of blanks in one background goes out as one erase
// where that is shorter; it may take in blanks the terminal already shows.
void paint_row(Painter& painter, const Frame* previous, const Frame& next, int row, Position corner,
               const RendererOptions& options, TerminalSize size) {
  const RowLooks looks = looks_of_row(next, row, options);
  std::array<bool, kScreenColumns> changed{};
  for (int column = 1; column <= corner.column; ++column) {
    const auto i = static_cast<std::size_t>(column - 1);
    changed[i] = previous == nullptr || !same_look(look_of(previous->at(row, column), options), looks[i]);
  }
  for (int column = 1; column <= corner.column;) {
    const auto i = static_cast<std::size_t>(column - 1);
    if (!changed[i]) {
      ++column;
      continue;
    }
    painter.move_to({row, column}, looks);
    const Look& look = looks[i];
    if (!look.blank) {
      painter.draw(look, column);
      ++column;
      continue;
    }
    int run_end = column;
    int last_changed = column;
    while (run_end < corner.column && same_look(looks[static_cast<std::size_t>(run_end)], look)) {
      ++run_end;
      if (changed[static_cast<std::size_t>(run_end - 1)]) {
        last_changed = run_end;
      }
    }
    painter.blank_run(look, column, last_changed, run_end == size.columns);
    column = last_changed + 1;
  }
}

// Where the terminal's cursor is known to be before anything is sent: only
// a cursor that shows has a place the frame tells.
std::optional<Position> known_cursor(const Frame* previous, Position corner) {
  if (previous != nullptr && previous->cursor_visible && inside(cursor_of(*previous), corner)) {
    return cursor_of(*previous);
  }
  return std::nullopt;
}

// The notice that stands in for the screen in a small window. It depends on
// nothing but the size, so once drawn it stays until a full paint.
std::string render_notice(const Frame* previous, TerminalSize size, Charset charset) {
  std::string out;
  if (previous != nullptr || size.rows < 1 || size.columns < 1) {
    return out;
  }
  start_full_paint(out, charset);
  out += kEscape.control_sequence;
  out += kEscape.cursor_position;
  const std::string notice = small_window_notice(size, charset);
  // Cut to the window by characters; the notice's one non-ASCII character,
  // the times sign, stays whole or goes whole.
  std::size_t shown = 0;
  int width = 0;
  while (shown < notice.size() && width < size.columns) {
    const std::optional<Utf8Character> character = decode_utf8(std::string_view(notice).substr(shown));
    shown += character ? character->length : 1;
    ++width;
  }
  out += notice.substr(0, shown);
  return out;
}

}  // namespace

std::string AnsiRenderer::render(const Frame* previous, const Frame& next, TerminalSize size) const {
  if (!fits_screen(size)) {
    return render_notice(previous, size, options_.charset);
  }
  const Position corner = visible_corner(size);
  const bool full = previous == nullptr;
  std::string out;
  if (full) {
    start_full_paint(out, options_.charset);
  }
  const std::optional<Position> start_cursor = known_cursor(previous, corner);
  std::string cells;
  Painter painter(options_, size, cells);
  painter.set_cursor(start_cursor);
  if (full) {
    painter.start_cleared();
  }
  for (int row = 1; row <= corner.row; ++row) {
    paint_row(painter, previous, next, row, corner, options_, size);
  }
  painter.finish_set();

  const bool cells_sent = !cells.empty();
  const Position cursor = cursor_of(next);
  const bool cursor_to_show = next.cursor_visible && inside(cursor, corner);
  if (cursor_to_show) {
    painter.move_to(cursor, looks_of_row(next, cursor.row, options_));
  }

  // A cursor that shows is hidden while cells are drawn under it.
  const bool cursor_was_shown = start_cursor.has_value();
  bool cursor_shown = cursor_was_shown;
  if (cursor_shown && cells_sent) {
    out += kEscape.hide_cursor;
    cursor_shown = false;
  }
  out += cells;
  if (cursor_to_show) {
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
    // In a small window the notice is all there is: the prompt goes below it.
    const Position cursor = fits_screen(size) ? cursor_of(shown) : Position{kNoticeRow + 1, 1};
    out += kEscape.control_sequence;
    out += std::to_string(std::min(cursor.row, corner.row));
    out += kEscape.parameter_separator;
    out += std::to_string(std::min(cursor.column, corner.column));
    out += kEscape.cursor_position;
  }
  out += kEscape.show_cursor;
  return out;
}

}  // namespace conftrade::platform
