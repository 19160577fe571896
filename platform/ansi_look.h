#pragma once
// How a cell looks on a terminal, packed into one word, and the looks of a
// frame's rows, each row worked out once per frame and only when asked for.
// Two cells look the same exactly when their words match (a blank only by
// its background), so comparing looks costs one comparison.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/ansi_renderer.h"
#include "platform/cp437.h"

namespace conftrade::platform {

using Pen = TerminalState::Pen;

struct LookTable;

// The word holds the glyph's bytes as sent (every glyph of code page 437 is
// in the Basic Multilingual Plane: three bytes of UTF-8 at most), their
// count, the character set they are drawn in, and the cell's colours after
// the options (without colour: the terminal's own, `inverse` for a coloured
// background).
class Look {
 public:
  static constexpr std::size_t kLongestText = 3;

  // Left unset, so that room for the looks of a frame costs nothing until
  // a row is made.
  Look() = default;

  [[nodiscard]] bool blank() const { return (bits_ & kBlank) != 0; }  // shows only its background
  [[nodiscard]] std::size_t text_size() const { return (bits_ >> kSizeAt) & kSizeMask; }
  [[nodiscard]] SevenBitSet set() const { return static_cast<SevenBitSet>((bits_ >> kSetAt) & kSetMask); }
  [[nodiscard]] int foreground() const { return static_cast<int>((bits_ >> kForegroundAt) & 0x1F) - 1; }
  [[nodiscard]] int background() const { return static_cast<int>((bits_ >> kBackgroundAt) & 0x0F) - 1; }
  [[nodiscard]] bool blink() const { return (bits_ & kBlink) != 0; }
  [[nodiscard]] bool inverse() const { return (bits_ & kInverse) != 0; }
  [[nodiscard]] bool reverse() const { return (set() == SevenBitSet::kReverseBlank) != inverse(); }
  [[nodiscard]] bool needs_line_drawing() const { return set() == SevenBitSet::kLineDrawing; }
  // A character that the line-drawing set would replace.
  [[nodiscard]] bool needs_ascii() const { return (bits_ & kNeedsAscii) != 0; }
  [[nodiscard]] Pen pen() const { return Pen{foreground(), background(), blink(), reverse()}; }

  // Writes the glyph's bytes at `out`, which has room for kLongestText, and
  // gives their end.
  char* write_text(char* out) const {
    out[0] = static_cast<char>(bits_ & 0xFF);
    out[1] = static_cast<char>((bits_ >> 8) & 0xFF);
    out[2] = static_cast<char>((bits_ >> 16) & 0xFF);
    return out + text_size();
  }

  // What is typed after this cell shows in: its colours, as text in ASCII.
  [[nodiscard]] Look typed_after() const {
    Look typed = *this;
    typed.bits_ &= ~(kBlank | (kSetMask << kSetAt));
    return typed;
  }

  // The look of `cell` by `table`, the looks of the glyphs in the options'
  // character set.
  template <bool kColor>
  static Look of(const Cell& cell, const LookTable& table);
  static Look of(const Cell& cell, const LookTable& table, bool color);

  // A blank in `background` (the terminal's own for kDefaultColor).
  static Look blank_in(int background) {
    Look look{};
    look.bits_ = space_text() | kBlank | (static_cast<std::uint64_t>(background + 1) << kBackgroundAt);
    return look;
  }

  // The looks of the glyphs in `charset`, made once.
  static const LookTable& table(Charset charset);

  // Whether `b` is drawn with the pen and character set that drawing `a`
  // leaves in force, by the same bits (blank or not, colours, set, and
  // whether the line-drawing set would replace it). Enough, not needed:
  // other looks may share a pen too.
  friend bool drawn_alike(Look a, Look b) { return ((a.bits_ ^ b.bits_) & kDrawnWith) == 0; }

  friend bool same_look(Look a, Look b) {
    const std::uint64_t shown = ((a.bits_ | b.bits_) & kBlank) != 0 ? kBlankShows : ~std::uint64_t{0};
    return ((a.bits_ ^ b.bits_) & shown) == 0;
  }

 private:
  friend struct LookTables;

  static constexpr int kSizeAt = 24;
  static constexpr std::uint64_t kSizeMask = 0x7;
  static constexpr int kSetAt = 27;
  static constexpr std::uint64_t kSetMask = 0x3;
  static constexpr std::uint64_t kNeedsAscii = std::uint64_t{1} << 29;
  static constexpr std::uint64_t kBlank = std::uint64_t{1} << 30;
  static constexpr int kForegroundAt = 32;  // the colour + 1: 0 is the terminal's own
  static constexpr int kBackgroundAt = 37;
  static constexpr int kBlinkAt = 41;
  static constexpr std::uint64_t kBlink = std::uint64_t{1} << kBlinkAt;
  static constexpr std::uint64_t kInverse = std::uint64_t{1} << 42;
  static constexpr std::uint64_t kTextMask = (std::uint64_t{1} << kSetAt) - 1;  // bytes and count
  static constexpr std::uint64_t kDrawnWith =
      (kSetMask << kSetAt) | kNeedsAscii | kBlank | (std::uint64_t{0x1FF} << kForegroundAt) | kBlink | kInverse;
  // What of a blank shows: that it is blank, and its background.
  static constexpr std::uint64_t kBlankShows = kBlank | (std::uint64_t{0x0F} << kBackgroundAt);

  // A space in ASCII: the text of every blank.
  static constexpr std::uint64_t space_text() { return std::uint64_t{' '} | (std::uint64_t{1} << kSizeAt); }

  std::uint64_t bits_;
};

// How each glyph looks in one character set before its colours, and the
// bits of each attribute's colours (with colour).
struct LookTable {
  std::array<Look, 256> glyph{};
  std::array<std::uint64_t, 256> colours{};
};

template <bool kColor>
Look Look::of(const Cell& cell, const LookTable& table) {
  Look look = table.glyph[cell.glyph];
  if constexpr (kColor) {
    look.bits_ |= table.colours[cell.attribute];
  } else {
    look.bits_ |= static_cast<std::uint64_t>(cell.attribute & kBlinkBit) << (kBlinkAt - 7);
    if ((cell.attribute & kBackgroundMask) != 0) {
      // Without colour a coloured background shows in reverse video, a blank
      // one as a reversed space, since erasing would not show it.
      look.bits_ |= kInverse;
      if (look.blank()) {
        look.bits_ = (look.bits_ & ~(kBlank | kTextMask | (kSetMask << kSetAt) | kNeedsAscii)) | space_text();
      }
    }
  }
  return look;
}

inline Look Look::of(const Cell& cell, const LookTable& table, bool color) {
  return color ? of<true>(cell, table) : of<false>(cell, table);
}

using RowLooks = std::array<Look, kScreenColumns>;

inline constexpr int kBackgrounds = 8;

// Blank looks by background, the terminal's own (without colour) first.
[[nodiscard]] constexpr std::size_t background_index(int background) {
  return background < 0 ? 0 : static_cast<std::size_t>(background) + 1;
}

// How every cell of a frame looks, each row worked out the first time it is
// asked for: a render that changes a few rows looks only at those.
class FrameLooks {
 public:
  FrameLooks(const Frame& frame, const RendererOptions& options)
      : frame_(&frame), table_(&Look::table(options.charset)), color_(options.color) {}
  FrameLooks(const FrameLooks&) = delete;
  FrameLooks& operator=(const FrameLooks&) = delete;

  [[nodiscard]] const RowLooks& row(int row) const {
    const auto index = static_cast<std::size_t>(row - 1);
    if (!made_[index]) {
      make_row(row);
    }
    return rows_[index];
  }
  [[nodiscard]] Look of(const Cell& cell) const { return Look::of(cell, *table_, color_); }
  [[nodiscard]] const LookTable& table() const { return *table_; }
  [[nodiscard]] bool color() const { return color_; }
  [[nodiscard]] const Frame& frame() const { return *frame_; }

 private:
  void make_row(int row) const;

  const Frame* frame_;
  const LookTable* table_;
  bool color_;
  mutable std::array<bool, kScreenRows> made_{};
  mutable std::array<RowLooks, kScreenRows> rows_;
};

}  // namespace conftrade::platform
