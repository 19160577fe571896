// The looks of the glyphs in each character set, and the rows of a frame's
// looks (platform/ansi_look.h).

#include "platform/ansi_look.h"

#include <string>

#include "platform/utf8.h"

namespace conftrade::platform {

// Glyph bytes that show nothing but their background.
constexpr std::array<std::uint8_t, 3> kBlankGlyphs{0x00, ' ', 0xFF};

// Characters that the line-drawing set replaces: written in ASCII only.
// DEC's set replaces 0x5F to 0x7E; the Linux console's (and others after
// it) also turns + , - . into arrows and 0 into a block.
constexpr char kFirstReplacedByLineDrawing = 0x5F;
constexpr char kLastReplacedByLineDrawing = 0x7E;
constexpr std::string_view kAlsoReplacedByLineDrawing = "+,-.0";

// Made once, at the first look: how each glyph looks in each character set,
// before its colours.
struct LookTables {
  LookTable utf8;
  LookTable seven_bit;

  static Look text_look(std::string_view text, SevenBitSet set) {
    Look look{};
    const std::size_t size = std::min(text.size(), Look::kLongestText);
    for (std::size_t i = 0; i < size; ++i) {
      look.bits_ |= std::uint64_t{static_cast<std::uint8_t>(text[i])} << (8 * i);
    }
    look.bits_ |=
        (std::uint64_t{size} << Look::kSizeAt) | (std::uint64_t{static_cast<std::uint8_t>(set)} << Look::kSetAt);
    const char first = text.empty() ? '\0' : text[0];
    if (set == SevenBitSet::kAscii && size == 1 &&
        ((first >= kFirstReplacedByLineDrawing && first <= kLastReplacedByLineDrawing) ||
         kAlsoReplacedByLineDrawing.find(first) != std::string_view::npos)) {
      look.bits_ |= Look::kNeedsAscii;
    }
    return look;
  }

  LookTables() {
    Look blank{};
    blank.bits_ = Look::space_text() | Look::kBlank;
    std::string text;
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      text.clear();
      append_utf8(text, cp437_to_unicode(byte));
      utf8.glyph[byte] = text_look(text, SevenBitSet::kAscii);
      const SevenBitGlyph glyph = cp437_to_seven_bit(byte);
      seven_bit.glyph[byte] = text_look(std::string_view(&glyph.character, 1), glyph.set);
      // The colour + 1: 0 stands for the terminal's own.
      const std::uint64_t foreground = (byte & kForegroundMask) + 1;
      const std::uint64_t background = ((byte & kBackgroundMask) >> kBackgroundShift) + 1;
      const std::uint64_t colours = (foreground << Look::kForegroundAt) | (background << Look::kBackgroundAt) |
                                    ((byte & kBlinkBit) != 0 ? Look::kBlink : 0);
      utf8.colours[byte] = colours;
      seven_bit.colours[byte] = colours;
    }
    for (std::uint8_t byte : kBlankGlyphs) {
      utf8.glyph[byte] = blank;
      seven_bit.glyph[byte] = blank;
    }
  }
};

const LookTable& Look::table(Charset charset) {
  static const LookTables looks;
  return charset == Charset::kUtf8 ? looks.utf8 : looks.seven_bit;
}

namespace {

template <bool kColor>
void make_looks(RowLooks& looks, const Cell* cells, const LookTable& table) {
  for (std::size_t column = 0; column < kScreenColumns; ++column) {
    looks[column] = Look::of<kColor>(cells[column], table);
  }
}

}  // namespace

void FrameLooks::make_row(int row) const {
  const auto index = static_cast<std::size_t>(row - 1);
  if (color_) {
    make_looks<true>(rows_[index], &frame_->at(row, 1), *table_);
  } else {
    make_looks<false>(rows_[index], &frame_->at(row, 1), *table_);
  }
  made_[index] = true;
}

}  // namespace conftrade::platform
