// Converts arbitrary entries. Every value must be finite, only a failure may
// carry a message, and a value beyond the range is the Overflow message. For
// entries that are plain decimals (sign, digits with a point, an exponent)
// some sums must come out: the host's own correctly rounded reading gives the
// same value, blanks and tabs put anywhere change nothing, a minus sign
// negates, leading zeros and a ! or # mark change nothing. &H, &O or & with
// digits that fit 64 bits give that whole number, rounded.
//
// Input: one byte choosing where blanks go, then the entry.

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/number_conversion.h"

namespace {

using conftrade::console::Conversion;
using conftrade::console::ConversionMessage;
using conftrade::console::convert_number;

// What fits a 64-bit whole number.
constexpr std::size_t kMostHexDigits = 16;
constexpr std::size_t kMostOctalDigits = 21;
constexpr int kHexadecimal = 16;
constexpr int kOctal = 8;
constexpr int kBitsPerByte = 8;

[[noreturn]] void fail(const char* what, std::string_view entry) {
  std::fprintf(stderr, "number_conversion_fuzz: %s; entry \"%.*s\"\n", what, static_cast<int>(entry.size()),
               entry.data());
  std::abort();
}

void check(bool holds, const char* what, std::string_view entry) {
  if (!holds) {
    fail(what, entry);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A sign, digits with at most one point (at least one digit), then perhaps
// E or D, a sign and at least one digit. Nothing else, no blanks.
bool is_plain_decimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (i == text.size()) {
    return true;
  }
  if (text[i] != 'E' && text[i] != 'e' && text[i] != 'D' && text[i] != 'd') {
    return false;
  }
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  if (i == text.size()) {
    return false;
  }
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) {
      return false;
    }
  }
  return true;
}

bool is_whole(std::string_view text) { return text.find_first_of(".EeDd") == std::string_view::npos; }

// The host's reading: strtof rounds correctly to the nearest float.
Conversion host_reading(std::string_view plain) {
  std::string text(plain);
  for (char& c : text) {
    if (c == 'D' || c == 'd') {
      c = 'E';
    }
  }
  errno = 0;
  const float value = std::strtof(text.c_str(), nullptr);
  if (std::isinf(value)) {
    return {std::nullopt, ConversionMessage::kOverflow};
  }
  return {value == 0.0F ? 0.0F : value, ConversionMessage::kNone};
}

// The entry with a blank or a tab after every character whose bit in
// `pattern` is set.
std::string with_blanks(std::string_view entry, std::uint8_t pattern) {
  std::string spaced = pattern & 1U ? " " : "";
  for (std::size_t i = 0; i < entry.size(); ++i) {
    spaced += entry[i];
    if ((pattern >> (i % kBitsPerByte)) & 1U) {
      spaced += i % 2 == 0 ? ' ' : '\t';
    }
  }
  return spaced;
}

void check_plain_decimal(std::string_view entry, const Conversion& conversion, std::uint8_t pattern) {
  const Conversion expected = host_reading(entry);
  check(conversion == expected, "the value differs from the correctly rounded one", entry);
  check(convert_number(with_blanks(entry, pattern)) == conversion, "blanks between characters changed the value",
        entry);
  for (std::string_view mark : {"!", "#", " !", "# "}) {
    check(convert_number(std::string(entry) + std::string(mark)) == conversion, "a ! or # mark changed the value",
          entry);
  }
  const bool signed_entry = entry.front() == '+' || entry.front() == '-';
  const std::string_view unsigned_entry = signed_entry ? entry.substr(1) : entry;
  check(convert_number("0" + std::string(unsigned_entry)) == convert_number(unsigned_entry),
        "a leading zero changed the value", entry);
  if (!signed_entry) {
    const Conversion negated = convert_number("-" + std::string(entry));
    check(negated.message == conversion.message, "a minus sign changed the message", entry);
    if (conversion.value) {
      check(negated.value && *negated.value == -*conversion.value, "a minus sign did not negate the value", entry);
    }
  }
  if (is_whole(entry)) {
    const Conversion integer = convert_number(std::string(entry) + "%");
    const bool fits = conversion.value && *conversion.value >= -32768.0F && *conversion.value <= 32767.0F;
    check(fits ? integer == conversion : integer.message == ConversionMessage::kTypeMismatch && !integer.value,
          "the % mark does not follow the integer range", entry);
  } else {
    check(convert_number(std::string(entry) + "&").message == ConversionMessage::kTypeMismatch,
          "the & mark after a point or an exponent is no type mismatch", entry);
  }
}

// &H and 1 to 16 hexadecimal digits, &O or & and 1 to 21 octal digits, and
// nothing else: that whole number, rounded.
void check_radix(std::string_view entry, const Conversion& conversion) {
  if (entry.size() < 2 || entry[0] != '&') {
    return;
  }
  std::string_view digits = entry.substr(1);
  int base = kOctal;
  std::string_view allowed = "01234567";
  std::size_t most = kMostOctalDigits;
  if (digits.front() == 'H' || digits.front() == 'h') {
    base = kHexadecimal;
    allowed = "0123456789abcdefABCDEF";
    most = kMostHexDigits;
    digits.remove_prefix(1);
  } else if (digits.front() == 'O' || digits.front() == 'o') {
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.size() > most || digits.find_first_not_of(allowed) != std::string_view::npos) {
    return;
  }
  const unsigned long long whole = std::strtoull(std::string(digits).c_str(), nullptr, base);
  check(conversion.value && *conversion.value == static_cast<float>(whole), "&H or &O does not give its whole value",
        entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t pattern = data[0];
  const std::string_view entry(reinterpret_cast<const char*>(data + 1), size - 1);

  const Conversion conversion = convert_number(entry);
  if (conversion.value) {
    check(std::isfinite(*conversion.value), "a value that is not finite", entry);
    check(conversion.message == ConversionMessage::kNone, "a value with a message", entry);
  }
  check(conversion.message == ConversionMessage::kNone || conversion.message == ConversionMessage::kOverflow ||
            conversion.message == ConversionMessage::kTypeMismatch,
        "a message of no known kind", entry);
  // Blanks before and after never matter.
  check(convert_number(" " + std::string(entry) + " ") == conversion, "blanks around the entry changed it", entry);

  if (is_plain_decimal(entry)) {
    check_plain_decimal(entry, conversion, pattern);
  }
  check_radix(entry, conversion);
  return 0;
}
