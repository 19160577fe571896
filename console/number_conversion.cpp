#include "console/number_conversion.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

namespace conftrade::console {

namespace {

// Past these decimal exponents a value is surely beyond single precision, or
// surely below its smallest step; the exact limits are left to the rounding.
constexpr long kSurelyTooLarge = 40;
constexpr long kSurelyTooSmall = -60;
constexpr long kExponentCap = 100000;  // a longer exponent is as good as infinite

constexpr float kSmallestInteger = -32768.0F;  // the range a % mark allows
constexpr float kLargestInteger = 32767.0F;

enum class Mark { kNone, kSingle, kDouble, kInteger, kLong };

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  [[nodiscard]] bool at_end() const { return position_ >= text_.size(); }
  [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[position_]; }
  void advance() { ++position_; }
  bool take(char c) {
    if (peek() != c || at_end()) {
      return false;
    }
    advance();
    return true;
  }
  bool take_either(char upper, char lower) { return take(upper) || take(lower); }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) {
      advance();
    }
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c, int base) {
  int value = -1;
  if (is_digit(c)) {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value < base ? value : -1;
}

// A number as read, before rounding: its value is `digits` (read in `base`)
// scaled by the exponent, with the sign.
struct Number {
  bool negative = false;
  bool whole = true;  // written without point or exponent
  std::string digits;
  long decimal_exponent = 0;  // decimal: the value is 0.digits x 10^decimal_exponent
  int base = 10;
};

Number read_decimal(Reader& reader) {
  Number number;
  if (reader.take('-')) {
    number.negative = true;
  } else {
    reader.take('+');
  }
  std::size_t before_point = 0;
  bool point = false;
  for (;;) {
    reader.skip_blanks();
    if (is_digit(reader.peek())) {
      number.digits.push_back(reader.peek());
      reader.advance();
    } else if (!point && reader.peek() == '.') {
      point = true;
      before_point = number.digits.size();
      reader.advance();
    } else {
      break;
    }
  }
  if (!point) {
    before_point = number.digits.size();
  }
  long exponent = 0;
  reader.skip_blanks();
  const bool has_exponent = reader.take_either('E', 'e') || reader.take_either('D', 'd');
  if (has_exponent) {
    reader.skip_blanks();
    bool negative_exponent = false;
    if (reader.take('-')) {
      negative_exponent = true;
    } else {
      reader.take('+');
    }
    for (reader.skip_blanks(); is_digit(reader.peek()); reader.skip_blanks()) {
      exponent = std::min(exponent * 10 + (reader.peek() - '0'), kExponentCap);
      reader.advance();
    }
    if (negative_exponent) {
      exponent = -exponent;
    }
  }
  number.whole = !point && !has_exponent;

  // Leading zeros carry no value; what is left is 0.digits x 10^exponent.
  std::size_t first = number.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    number.digits.clear();
    return number;
  }
  number.digits.erase(0, first);
  number.decimal_exponent = static_cast<long>(before_point) - static_cast<long>(first) + exponent;
  return number;
}

// &H and hexadecimal digits, &O or & alone and octal digits.
Number read_radix(Reader& reader) {
  Number number;
  reader.advance();  // the &
  if (reader.take_either('H', 'h')) {
    number.base = 16;
  } else {
    reader.take_either('O', 'o');
    number.base = 8;
  }
  while (digit_value(reader.peek(), number.base) >= 0) {
    number.digits.push_back(reader.peek());
    reader.advance();
  }
  return number;
}

// The digits of a whole number in base 8 or 16 as hexadecimal digits.
std::string as_hexadecimal(const Number& number) {
  if (number.base == 16) {
    return number.digits;
  }
  std::string bits;
  for (char c : number.digits) {
    const int value = c - '0';
    for (int bit = 2; bit >= 0; --bit) {
      bits.push_back(((value >> bit) & 1) != 0 ? '1' : '0');
    }
  }
  bits.insert(0, (4 - bits.size() % 4) % 4, '0');
  static constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < bits.size(); i += 4) {
    int value = 0;
    for (std::size_t j = i; j < i + 4; ++j) {
      value = value * 2 + (bits[j] - '0');
    }
    hex.push_back(kHexDigits[static_cast<std::size_t>(value)]);
  }
  return hex;
}

// The value taken to the nearest single-precision number; empty when it is
// beyond the range.
std::optional<float> round_to_single(const Number& number) {
  std::string text;
  std::chars_format format = std::chars_format::general;
  if (number.base == 10) {
    if (number.digits.empty()) {
      return 0.0F;
    }
    if (number.decimal_exponent > kSurelyTooLarge) {
      return std::nullopt;
    }
    if (number.decimal_exponent < kSurelyTooSmall) {
      return 0.0F;
    }
    text = "0." + number.digits + "e" + std::to_string(number.decimal_exponent);
  } else {
    text = as_hexadecimal(number);
    format = std::chars_format::hex;
    if (text.find_first_not_of('0') == std::string::npos) {
      return 0.0F;
    }
  }
  float value = 0.0F;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
  if (error == std::errc::result_out_of_range) {
    // Too small rounds to 0; too large is beyond the range.
    if (number.base == 10 && number.decimal_exponent <= 0) {
      return 0.0F;
    }
    return std::nullopt;
  }
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number.negative ? -value : value;
}

Mark read_mark(Reader& reader) {
  switch (reader.peek()) {
    case '!':
      reader.advance();
      return Mark::kSingle;
    case '#':
      reader.advance();
      return Mark::kDouble;
    case '%':
      reader.advance();
      return Mark::kInteger;
    case '&':
      reader.advance();
      return Mark::kLong;
    default:
      return Mark::kNone;
  }
}

}  // namespace

Conversion convert_number(std::string_view entry) {
  Reader reader(entry);
  reader.skip_blanks();
  const Number number = reader.peek() == '&' ? read_radix(reader) : read_decimal(reader);
  reader.skip_blanks();
  const Mark mark = read_mark(reader);
  reader.skip_blanks();
  if (!reader.at_end()) {
    return {std::nullopt, ConversionMessage::kNone};
  }
  const std::optional<float> value = round_to_single(number);
  const bool whole_marks_allowed = number.whole;
  if ((mark == Mark::kInteger || mark == Mark::kLong) && !whole_marks_allowed) {
    return {std::nullopt, ConversionMessage::kTypeMismatch};
  }
  if (mark == Mark::kInteger && (!value || *value < kSmallestInteger || *value > kLargestInteger)) {
    return {std::nullopt, ConversionMessage::kTypeMismatch};
  }
  if (!value) {
    return {std::nullopt, ConversionMessage::kOverflow};
  }
  // No negative zero: -0 is 0.
  return {*value == 0.0F ? 0.0F : *value, ConversionMessage::kNone};
}

std::string_view message_text(ConversionMessage message) {
  switch (message) {
    case ConversionMessage::kOverflow:
      return "Overflow";
    case ConversionMessage::kTypeMismatch:
      return "Type mismatch";
    case ConversionMessage::kNone:
      break;
  }
  return {};
}

}  // namespace conftrade::console
