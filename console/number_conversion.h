#pragma once
// An entry's text as a single-precision number.
//
// Accepted: blanks and tabs anywhere in a decimal number; a sign; digits with
// at most one point; an exponent (E or D, either case, optional sign and
// digits); a type mark (! or #; % after a whole number from -32768 to 32767
// written without point or exponent; & after a whole number written without
// point or exponent); or instead &H with hexadecimal digits, &O or & with
// octal digits; then only blanks. Empty or blank gives 0.

#include <optional>
#include <string_view>

namespace conftrade::console {

enum class ConversionMessage {
  kNone,          // the text is no number: only "Redo from start"
  kOverflow,      // beyond the single-precision range
  kTypeMismatch,  // a type mark the number cannot take
};

struct Conversion {
  std::optional<float> value;  // empty: the entry does not convert
  ConversionMessage message = ConversionMessage::kNone;

  friend bool operator==(const Conversion&, const Conversion&) = default;
};

[[nodiscard]] Conversion convert_number(std::string_view entry);

// The text shown for a message, before "Redo from start"; empty for kNone.
[[nodiscard]] std::string_view message_text(ConversionMessage message);

}  // namespace conftrade::console
