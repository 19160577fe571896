#include "platform/ansi_painter.h"

#include <algorithm>
#include <utility>

#include "platform/utf8.h"

namespace conftrade::platform {
namespace {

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

// Made once, at the first look: how each glyph looks in each character
// set, before its colours; a cell's look is its glyph's with the colours of
// its attribute.
struct GlyphTables {
  std::array<Look, 256> utf8{};
  std::array<Look, 256> seven_bit{};
  std::array<bool, 256> blank{};

  GlyphTables() {
    for (std::uint8_t b : kBlankGlyphs) {
      blank[b] = true;
    }
    std::string text;
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      Look& in_utf8 = utf8[byte];
      Look& in_seven_bit = seven_bit[byte];
      if (blank[byte]) {
        in_utf8.blank = true;
        in_utf8.set_text(kBlankText);
        in_seven_bit = in_utf8;
        continue;
      }
      text.clear();
      append_utf8(text, cp437_to_unicode(byte));
      in_utf8.set_text(text);
      const SevenBitGlyph glyph = cp437_to_seven_bit(byte);
      in_seven_bit.set_text(std::string_view(&glyph.character, 1));
      in_seven_bit.set = glyph.set;
    }
  }
};

const GlyphTables& glyph_tables() {
  static const GlyphTables tables;
  return tables;
}

void consider(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) {
    best = std::move(candidate);
  }
}

void add_parameter(std::string& sequence, int parameter) {
  if (sequence.size() > kEscape.control_sequence.size()) {
    sequence += kEscape.parameter_separator;
  }
  sequence += std::to_string(parameter);
}

int foreground_parameter(int color) {
  if (color == TerminalState::kDefaultColor) {
    return kSgrDefaultForeground;
  }
  const auto ansi = static_cast<std::size_t>(color % kBrightColors);
  return (color < kBrightColors ? kSgrForeground : kSgrBrightForeground) + kAnsiColorOf[ansi];
}

// The SGR that turns pen `from` (after `leading` parameters) into `to`.
std::string sgr(std::initializer_list<int> leading, const Pen& from, const Pen& to) {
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
    add_parameter(sequence, to.background == TerminalState::kDefaultColor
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

}  // namespace

bool Look::needs_ascii() const {
  const char first = text_bytes[0];
  return set == SevenBitSet::kAscii && text_size == 1 &&
         ((first >= kFirstReplacedByLineDrawing && first <= kLastReplacedByLineDrawing) ||
          kAlsoReplacedByLineDrawing.find(first) != std::string_view::npos);
}

void Look::set_text(std::string_view text) {
  text_bytes = {};
  std::copy_n(text.begin(), std::min(text.size(), kLongestText), text_bytes.begin());
  text_size = static_cast<std::uint8_t>(std::min(text.size(), kLongestText));
}

bool same_look(const Look& a, const Look& b) {
  if (a.blank || b.blank) {
    return a.blank && b.blank && a.background == b.background;
  }
  return a.text_bytes == b.text_bytes && a.text_size == b.text_size && a.set == b.set && a.foreground == b.foreground &&
         a.background == b.background && a.blink == b.blink && a.inverse == b.inverse;
}

namespace {

// Without colour every cell takes the terminal's own colours; a cell on a
// coloured background (the prompt bar, the entry) shows in reverse video,
// a blank one as a reversed space, since erasing would not show it.
void drop_color(Look& look) {
  look.inverse = look.background != 0;
  look.foreground = TerminalState::kDefaultColor;
  look.background = TerminalState::kDefaultColor;
  if (look.inverse && look.blank) {
    look.blank = false;
    look.set_text(kBlankText);
    look.set = SevenBitSet::kAscii;
  }
}

}  // namespace

namespace {

// `glyphs`: the looks of the glyphs in the options' character set. Made in
// place: a look put together elsewhere byte by byte and then copied whole
// stalls the copy on the bytes just stored.
void make_look(Look& look, const std::array<Look, 256>& glyphs, const Cell& cell, const RendererOptions& options) {
  look = glyphs[cell.glyph];
  look.foreground = static_cast<std::int8_t>(cell.attribute & kForegroundMask);
  look.background = static_cast<std::int8_t>((cell.attribute & kBackgroundMask) >> kBackgroundShift);
  look.blink = (cell.attribute & kBlinkBit) != 0;
  if (!options.color) {
    drop_color(look);
  }
}

const std::array<Look, 256>& glyph_looks(const RendererOptions& options) {
  const GlyphTables& tables = glyph_tables();
  return options.charset == Charset::kUtf8 ? tables.utf8 : tables.seven_bit;
}
}  // namespace

Look look_of(const Cell& cell, const RendererOptions& options) {
  Look look;
  make_look(look, glyph_looks(options), cell, options);
  return look;
}

void looks_of_row(const Frame& frame, int row, const RendererOptions& options, RowLooks& looks) {
  const std::array<Look, 256>& glyphs = glyph_looks(options);
  for (int column = 1; column <= kScreenColumns; ++column) {
    make_look(looks[static_cast<std::size_t>(column - 1)], glyphs, frame.at(row, column), options);
  }
}

std::size_t cells_not_blank(const Frame& frame, const RendererOptions& options) {
  const GlyphTables& tables = glyph_tables();
  std::size_t count = 0;
  for (const Cell& cell : frame.cells) {
    // Without colour a blank on a coloured background shows as a reversed space.
    if (!tables.blank[cell.glyph] || (!options.color && (cell.attribute & kBackgroundMask) != 0)) {
      ++count;
    }
  }
  return count;
}

std::string counted(char final_byte, int count) {
  std::string sequence(kEscape.control_sequence);
  if (count != 1) {
    sequence += std::to_string(count);
  }
  sequence += final_byte;
  return sequence;
}

std::string absolute_move(Position to) {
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

bool Painter::cursor_at(Position at) const { return state_.cursor_row == at.row && state_.cursor_column == at.column; }

void Painter::move_to(Position to, const RowLooks& row_cells) {
  if (cursor_at(to)) {
    return;
  }
  // No CR or LF: what they do depends on the terminal's output translation
  // and margins, and CUP is never more than a few bytes longer.
  std::string best = absolute_move(to);
  if (state_.cursor_row && state_.cursor_column) {
    consider(best, vertical_move(to.row) + horizontal_move(to.column));
    if (*state_.cursor_row == to.row) {
      if (std::optional<std::string> gap = rewritten_gap(to.column, row_cells)) {
        consider(best, std::move(*gap));
      }
    }
  }
  out_ += best;
  state_.cursor_row = to.row;
  state_.cursor_column = to.column;
  moved_ = true;
}

void Painter::draw(const Look& look, int column) {
  use_pen_for(look);
  use_set_for(look);
  out_ += look.text();
  advance_past(column);
}

void Painter::blank_run(const Look& look, int first, int last, bool reaches_edge) {
  use_pen_for(look);
  const int count = last - first + 1;
  if (options_->background_color_erase) {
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

void Painter::finish_set() {
  if (state_.line_drawing) {
    out_ += kEscape.ascii_set;
    state_.line_drawing = false;
  }
}

std::string Painter::vertical_move(int row) const {
  const int from = *state_.cursor_row;
  if (row == from) {
    return {};
  }
  return row < from ? counted(kEscape.cursor_up, from - row) : counted(kEscape.cursor_down, row - from);
}

std::string Painter::horizontal_move(int column) const {
  const int from = *state_.cursor_column;
  if (column == from) {
    return {};
  }
  return column > from ? counted(kEscape.cursor_forward, column - from) : counted(kEscape.cursor_back, from - column);
}

// Writing the cells between the cursor and `column` again, when the pen
// and set in force draw them as the terminal shows them already.
std::optional<std::string> Painter::rewritten_gap(int column, const RowLooks& row_cells) const {
  const int from = *state_.cursor_column;
  if (column <= from || column - from > kLongestGapRewritten) {
    return std::nullopt;
  }
  std::string bytes;
  for (int c = from; c < column; ++c) {
    const Look& look = row_cells[static_cast<std::size_t>(c - 1)];
    if (!pen_draws(look) || !set_draws(look)) {
      return std::nullopt;
    }
    bytes += look.text();
  }
  return bytes;
}

bool Painter::pen_draws(const Look& look) const {
  if (!state_.pen) {
    return false;
  }
  if (look.blank) {
    return !state_.pen->reverse && state_.pen->background == look.background;
  }
  return *state_.pen == Pen{look.foreground, look.background, look.blink, look.reverse()};
}

bool Painter::set_draws(const Look& look) const {
  return state_.line_drawing ? !look.needs_ascii() : !look.needs_line_drawing();
}

void Painter::use_set_for(const Look& look) {
  if (!set_draws(look)) {
    state_.line_drawing = !state_.line_drawing;
    out_ += state_.line_drawing ? kEscape.line_drawing_set : kEscape.ascii_set;
  }
}

// SGR for `look`, from the pen in force where it is known (only the
// parameters that change) or from a reset, whichever is shorter. A blank
// keeps the pen's text colour and blink: they do not show on it.
void Painter::use_pen_for(const Look& look) {
  if (pen_draws(look)) {
    return;
  }
  const std::optional<Pen>& pen = state_.pen;
  Pen wanted{look.foreground, look.background, look.blink, look.reverse()};
  if (look.blank) {
    wanted = pen ? Pen{pen->foreground, look.background, pen->blink, false}
                 : Pen{TerminalState::kDefaultColor, look.background, false, false};
  }
  std::string best = sgr({kSgrReset}, Pen{}, wanted);
  if (pen) {
    consider(best, sgr({}, *pen, wanted));
  }
  out_ += best;
  state_.pen = wanted;
}

// With autowrap off, a glyph in the terminal's last column leaves the
// cursor there or marks a pending wrap: either way its column is unknown.
void Painter::advance_past(int column) {
  if (column < size_.columns) {
    state_.cursor_column = column + 1;
  } else {
    state_.cursor_column.reset();
  }
}

}  // namespace conftrade::platform
