// The Painter (platform/ansi_painter.h): moves, erases, character sets and
// SGR, each the shortest of the ways that draw the same.

#include "platform/ansi_painter.h"

#include <array>
#include <cstdlib>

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

// A gap between changed cells is rewritten rather than skipped only when it
// is this short; longer ones never beat a cursor move.
constexpr int kLongestGapRewritten = 6;

int foreground_parameter(int color) {
  if (color == TerminalState::kDefaultColor) {
    return kSgrDefaultForeground;
  }
  const auto ansi = static_cast<std::size_t>(color % kBrightColors);
  return (color < kBrightColors ? kSgrForeground : kSgrBrightForeground) + kAnsiColorOf[ansi];
}

int background_parameter(int color) {
  return color == TerminalState::kDefaultColor ? kSgrDefaultBackground
                                               : kSgrBackground + kAnsiColorOf[static_cast<std::size_t>(color)];
}

// An SGR being written: the parameters, separated, after the CSI.
class SgrWriter {
 public:
  explicit SgrWriter(char* out) : start_(out), out_(out) {
    out_ = std::copy(kEscape.control_sequence.begin(), kEscape.control_sequence.end(), out_);
  }
  void add(int parameter) {
    if (any_) {
      *out_++ = kEscape.parameter_separator;
    }
    out_ = write_number(out_, parameter);
    any_ = true;
  }
  // Ends the sequence; gives its size.
  std::size_t finish() {
    *out_++ = kEscape.attributes;
    return static_cast<std::size_t>(out_ - start_);
  }

 private:
  char* start_;
  char* out_;
  bool any_ = false;
};

// The SGR that turns pen `from` into `to`, after a reset when `reset`
// (`from` is then the pen a reset leaves); gives its size. The order of the
// parameters is the one every render has sent.
std::size_t write_sgr(char* out, bool reset, const Pen& from, const Pen& to) {
  SgrWriter sgr(out);
  if (reset) {
    sgr.add(kSgrReset);
  }
  if (from.blink && !to.blink) {
    sgr.add(kSgrBlinkOff);
  }
  if (from.reverse && !to.reverse) {
    sgr.add(kSgrReverseOff);
  }
  if (from.foreground != to.foreground) {
    sgr.add(foreground_parameter(to.foreground));
  }
  if (from.background != to.background) {
    sgr.add(background_parameter(to.background));
  }
  if (!from.blink && to.blink) {
    sgr.add(kSgrBlink);
  }
  if (!from.reverse && to.reverse) {
    sgr.add(kSgrReverse);
  }
  return sgr.finish();
}

// The bytes of a move by `count` cells one way, nothing when it is 0.
std::size_t relative_size(int count) { return count == 0 ? 0 : counted_size(std::abs(count)); }

}  // namespace

void Painter::move_away_to(Position to, const RowLooks& row_cells) {
  // No CR or LF: what they do depends on the terminal's output translation
  // and margins, and CUP is never more than a few bytes longer. Of equal
  // ways the first is taken: CUP, the relative moves, the rewritten gap.
  enum class Way { kAbsolute, kRelative, kGap };
  Way way = Way::kAbsolute;
  std::size_t best = absolute_move_size(to);
  if (state_.cursor_row && state_.cursor_column) {
    const int down = to.row - *state_.cursor_row;
    const int right = to.column - *state_.cursor_column;
    if (const std::size_t relative = relative_size(down) + relative_size(right); relative < best) {
      way = Way::kRelative;
      best = relative;
    }
    if (down == 0) {
      if (const std::size_t gap = rewritten_gap_size(to.column, row_cells); gap != 0 && gap < best) {
        way = Way::kGap;
      }
    }
  }
  switch (way) {
    case Way::kAbsolute:
      out_->append_absolute_move(to);
      break;
    case Way::kRelative: {
      const int down = to.row - *state_.cursor_row;
      const int right = to.column - *state_.cursor_column;
      if (down != 0) {
        out_->append_counted(down < 0 ? kEscape.cursor_up : kEscape.cursor_down, std::abs(down));
      }
      if (right != 0) {
        out_->append_counted(right > 0 ? kEscape.cursor_forward : kEscape.cursor_back, std::abs(right));
      }
      break;
    }
    case Way::kGap:
      for (int c = *state_.cursor_column; c < to.column; ++c) {
        const Look look = row_cells[static_cast<std::size_t>(c - 1)];
        out_->commit_to(look.write_text(out_->room(Look::kLongestText)));
      }
      break;
  }
  state_.cursor_row = to.row;
  state_.cursor_column = to.column;
  moved_ = true;
}

std::size_t Painter::rewritten_gap_size(int column, const RowLooks& row_cells) const {
  const int from = *state_.cursor_column;
  if (column <= from || column - from > kLongestGapRewritten) {
    return 0;
  }
  std::size_t size = 0;
  for (int c = from; c < column; ++c) {
    const Look look = row_cells[static_cast<std::size_t>(c - 1)];
    if (!pen_draws(look) || !set_draws(look)) {
      return 0;
    }
    size += look.text_size();
  }
  return size;
}

void Painter::blank_run(Look look, int first, int last, bool reaches_edge) {
  use_pen_for(look);
  const int count = last - first + 1;
  if (options_->background_color_erase) {
    if (reaches_edge && static_cast<int>(kEscape.erase_to_row_end.size()) < count) {
      out_->append(kEscape.erase_to_row_end);
      content_ += kEscape.erase_to_row_end.size();
      return;
    }
    // The move past the erased cells that usually follows counts too: it is
    // as long as the erase.
    if (const std::size_t erase = counted_size(count); 2 * erase < static_cast<std::size_t>(count)) {
      out_->append_counted(kEscape.erase_characters, count);
      content_ += erase;
      return;
    }
  }
  for (int column = first; column <= last; ++column) {
    draw(look, column);
  }
}

void Painter::finish_set() {
  if (state_.line_drawing) {
    switch_set();
  }
}

void Painter::switch_set() {
  state_.line_drawing = !state_.line_drawing;
  out_->append(state_.line_drawing ? kEscape.line_drawing_set : kEscape.ascii_set);
}

// SGR for `look`, from the pen in force where it is known (only the
// parameters that change) or from a reset, whichever is shorter. A blank
// keeps the pen's text colour and blink: they do not show on it.
void Painter::change_pen_for(Look look) {
  const std::optional<Pen>& pen = state_.pen;
  Pen wanted = look.pen();
  if (look.blank()) {
    wanted = pen ? Pen{pen->foreground, look.background(), pen->blink, false}
                 : Pen{TerminalState::kDefaultColor, look.background(), false, false};
  }
  std::array<char, kLongestSequence> from_reset{};
  const std::size_t reset_size = write_sgr(from_reset.data(), true, Pen{}, wanted);
  if (pen) {
    char* changes = out_->room(kLongestSequence);
    if (const std::size_t size = write_sgr(changes, false, *pen, wanted); size < reset_size) {
      out_->commit_to(changes + size);
      state_.pen = wanted;
      return;
    }
  }
  out_->append({from_reset.data(), reset_size});
  state_.pen = wanted;
}

}  // namespace conftrade::platform
