#include "platform/safe_text.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace conftrade::platform {
namespace {

constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Characters that are valid and still must not go out: they change how a
// terminal lays out what follows (the direction of the text, line breaks)
// or show nothing at all.
constexpr std::array kWithheld{
    CodePointRange{0x061C, 0x061C},  // Arabic letter mark
    CodePointRange{0x200E, 0x200F},  // left-to-right and right-to-left marks
    CodePointRange{0x2028, 0x2029},  // line and paragraph separators
    CodePointRange{0x202A, 0x202E},  // embeddings, overrides and their end
    CodePointRange{0x2066, 0x2069},  // isolates and their end
    CodePointRange{0xFEFF, 0xFEFF},  // zero-width no-break space, the byte order mark
};

bool may_show(char32_t code_point) {
  if (code_point < kFirstPrintable || (code_point >= kDelete && code_point <= kLastC1Control)) {
    return false;
  }
  return std::none_of(kWithheld.begin(), kWithheld.end(), [code_point](const CodePointRange& range) {
    return code_point >= range.first && code_point <= range.last;
  });
}

bool is_printable_ascii(std::uint8_t byte) { return byte >= kFirstPrintable && byte < kDelete; }

void append_escaped(std::string& out, std::uint8_t byte) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  out += "\\x";
  out += kHexDigits[byte >> 4U];
  out += kHexDigits[byte & 0x0FU];
}

std::string host_text_as_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<Utf8Character> character = decode_utf8(text.substr(i));
    if (character && may_show(character->code_point)) {
      out += text.substr(i, character->length);
      i += character->length;
    } else {
      out += cp437_to_utf8(static_cast<std::uint8_t>(text[i]));
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string safe_text(std::string_view text, Charset charset, TextBytes bytes) {
  if (charset == Charset::kUtf8 && bytes == TextBytes::kHost) {
    return host_text_as_utf8(text);
  }
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (is_printable_ascii(byte)) {
      out += c;
    } else if (charset == Charset::kUtf8) {
      out += cp437_to_utf8(byte);
    } else if (bytes == TextBytes::kCodePage437) {
      out += cp437_to_ascii(byte);
    } else {
      append_escaped(out, byte);
    }
  }
  return out;
}

Charset charset_named(const char* codeset) {
  // "UTF-8" as glibc names it, and the spellings other systems use.
  std::string name;
  for (const char* c = codeset; c != nullptr && *c != '\0'; ++c) {
    if (*c != '-' && *c != '_') {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
  }
  return name == "utf8" ? Charset::kUtf8 : Charset::kSevenBit;
}

Charset locale_charset() { return charset_named(nl_langinfo(CODESET)); }

}  // namespace conftrade::platform
