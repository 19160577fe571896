/*
 * Pins down how convert_number reads typed text as a single-precision number. Two tables drive the
 * checks: an accepted entry must give a value and no message, a refused one must give no value and
 * the message its row names. Each row is one call with the row's text as the only argument. The
 * wording of the messages is checked apart from the conversions, at the end.
 */
#include "console/number_conversion.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace conftrade::console {
namespace {

struct ValueCase {
  std::string entry;
  float value;
};

// Blanks inside a decimal entry are skipped, so "- 1 2 . 5" reads as -12.5. An exponent letter
// without digits changes nothing: "1E-" gives 1. Entries with & are read unsigned, so "&HFFFF"
// gives 65535 and not -1.
TEST(NumberConversionTest, ConvertsNumbersByTheEntryRules) {
  const ValueCase cases[] = {
      {"", 0.0F},
      {"   ", 0.0F},
      {"5", 5.0F},
      {"-5", -5.0F},
      {"+5", 5.0F},
      {"1E1", 10.0F},
      {"1e1", 10.0F},
      {"1D1", 10.0F},
      {"2.5d-1", 0.25F},
      {"1E+2", 100.0F},
      {"1E", 1.0F},
      {"1E-", 1.0F},
      {".5", 0.5F},
      {"5.", 5.0F},
      {".", 0.0F},
      {"-", 0.0F},
      {"-0", 0.0F},
      {"007", 7.0F},
      {"  12  ", 12.0F},
      {"1 2", 12.0F},
      {"- 1 2 . 5", -12.5F},
      {"1 E 1", 10.0F},
      {"\t3\t", 3.0F},
      {"1.5!", 1.5F},
      {"1.5#", 1.5F},
      {"12 !  ", 12.0F},
      {"12%", 12.0F},
      {"-32768%", -32768.0F},
      {"32767%", 32767.0F},
      {"70000&", 70000.0F},
      {"&H1F", 31.0F},
      {"&hff", 255.0F},
      {"&HFFFF", 65535.0F},
      {"&O17", 15.0F},
      {"&17", 15.0F},
      {"&", 0.0F},
      {"&H", 0.0F},
      {"  &H10  ", 16.0F},
      {"&H7FFF%", 32767.0F},
      {"&HFFFFFFFF&", 4294967295.0F},
      {"&O777777777777777777777777777777", 1.2379400392853803e27F},
      {"0.1", 0.1F},
      {"16777217", 16777216.0F},  // to the nearest single, not truncated
      {"1E-50", 0.0F},
      {"1E-99999999999", 0.0F},
      {"3.4E38", 3.4E38F},
      {"340282356779733661637539395458142568447", FLT_MAX},  // rounds down to the largest single
      {"0.00000000000000000000000000000000000000000001", 1e-44F},
      {"000000000000000000000000000000000000000000000000000000000000001", 1.0F},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE("\"" + c.entry + "\"");
    const Conversion conversion = convert_number(c.entry);
    // Fatal on purpose: the next lines dereference the optional, which must not happen when it is
    // empty.
    ASSERT_TRUE(conversion.value.has_value());
    EXPECT_EQ(*conversion.value, c.value);
    // The equality above takes -0 and 0 as the same, so only the sign bit shows whether "-0" or
    // "-" left a negative zero behind.
    EXPECT_FALSE(std::signbit(*conversion.value) && *conversion.value == 0.0F) << "no negative zero";
    EXPECT_EQ(conversion.message, ConversionMessage::kNone);
  }
}

struct RefusedCase {
  std::string entry;
  // kNone stands for text that is no number at all; the other messages are for numbers that are
  // out of range or do not suit their suffix.
  ConversionMessage message;
};

// The form of the whole text counts before its size: "1E39" overflows, but "1E40x" is simply no
// number. The % suffix also goes before overflow, so "1E39%" is a type mismatch. The blanks a
// decimal entry may hold are refused after &H.
TEST(NumberConversionTest, RefusesEntriesThatAreNoNumber) {
  const RefusedCase cases[] = {
      {"5x", ConversionMessage::kNone},
      {"x", ConversionMessage::kNone},
      {"1,2", ConversionMessage::kNone},
      {"1.2.3", ConversionMessage::kNone},
      {"--5", ConversionMessage::kNone},
      {"5-", ConversionMessage::kNone},
      {"1E2E3", ConversionMessage::kNone},
      {"5!!", ConversionMessage::kNone},
      {"5%x", ConversionMessage::kNone},
      {"-&H10", ConversionMessage::kNone},
      {"&H1G", ConversionMessage::kNone},
      {"&O8", ConversionMessage::kNone},
      {"&H 10", ConversionMessage::kNone},
      {"1E40x", ConversionMessage::kNone},  // no number, so no overflow either
      {"5.5%x", ConversionMessage::kNone},
      {"1E39", ConversionMessage::kOverflow},
      {"-1E39", ConversionMessage::kOverflow},
      {"3.5E38", ConversionMessage::kOverflow},
      {"340282357000000000000000000000000000000", ConversionMessage::kOverflow},
      {"1E99999999999999", ConversionMessage::kOverflow},
      {std::string(60, '9'), ConversionMessage::kOverflow},
      {"1E39!", ConversionMessage::kOverflow},
      {"&H" + std::string(33, 'F'), ConversionMessage::kOverflow},
      {"1.5%", ConversionMessage::kTypeMismatch},
      {"5.%", ConversionMessage::kTypeMismatch},
      {"1E2%", ConversionMessage::kTypeMismatch},
      {"1E2&", ConversionMessage::kTypeMismatch},
      {"2.5&", ConversionMessage::kTypeMismatch},
      {"32768%", ConversionMessage::kTypeMismatch},
      {"-32769%", ConversionMessage::kTypeMismatch},
      {"&H8000%", ConversionMessage::kTypeMismatch},
      {"1E39%", ConversionMessage::kTypeMismatch},
      {std::string(60, '9') + "%", ConversionMessage::kTypeMismatch},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE("\"" + c.entry + "\"");
    const Conversion conversion = convert_number(c.entry);
    // The streamed value is evaluated only when the check fails, that is, when there is a value to
    // dereference.
    EXPECT_FALSE(conversion.value.has_value()) << *conversion.value;
    EXPECT_EQ(conversion.message, c.message);
  }
}

TEST(NumberConversionTest, NamesItsMessages) {
  EXPECT_EQ(message_text(ConversionMessage::kOverflow), "Overflow");
  EXPECT_EQ(message_text(ConversionMessage::kTypeMismatch), "Type mismatch");
  EXPECT_EQ(message_text(ConversionMessage::kNone), "");
}

}  // namespace
}  // namespace conftrade::console
