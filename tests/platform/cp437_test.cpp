/*
 * Checks the conversions between code page 437 bytes and Unicode in both directions: sample bytes
 * against their UTF-8 text, all 256 bytes against the control ranges, and bytes 128 to 255 through
 * a round trip.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace conftrade::platform {
namespace {

TEST(Cp437, FrameAndBlockGlyphs) {
  struct Row {
    std::uint8_t byte;
    const char* utf8;
  };
  const Row rows[] = {
      {201, "\u2554"}, {205, "\u2550"}, {187, "\u2557"}, {186, "\u2551"}, {200, "\u255A"}, {188, "\u255D"},
      {219, "\u2588"}, {'A', "A"},      {0, " "},        {27, "\u2190"},  {7, "\u2022"},   {127, "\u2302"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.byte));
    EXPECT_EQ(cp437_to_utf8(row.byte), row.utf8);
  }
}

TEST(Cp437, NoByteShowsAsAControlCharacter) {
  // The counter is an int because a std::uint8_t wraps from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(b));
    SCOPED_TRACE(b);
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0));
  }
}

TEST(Cp437, HighGlyphsMapBack) {
  for (int b = 128; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(b))), b);
  }
  EXPECT_EQ(unicode_to_cp437(U'\u20AC'), std::nullopt);  // the euro sign has no byte
}

}  // namespace
}  // namespace conftrade::platform
