#pragma once
// Text from outside the program (conference names, host paths, the bytes of
// a file) on its way to a terminal, standard output or standard error. Such
// text never reaches any of them but through safe_text, so that no byte of
// it can act on a terminal: no control, no escape sequence, nothing that
// turns the direction of the text around.

#include <string>
#include <string_view>

namespace conftrade::platform {

// What the output takes: UTF-8, or 7-bit bytes only (a locale whose
// character set is not UTF-8).
enum class Charset { kUtf8, kSevenBit };

// How the text's bytes are meant.
enum class TextBytes {
  kHost,         // bytes of the host: paths, arguments, lines of a file
  kCodePage437,  // every byte one code page 437 glyph: a conference name
};

// The text as it may be sent.
//
// Host bytes, in UTF-8: a character passes when it is valid shortest-form
// UTF-8 and printable, so not a C0, DEL or C1 control, not a bidi embedding,
// override, isolate or mark, not a line or paragraph separator and not
// U+FEFF; every other byte shows as its code page 437 glyph. In 7-bit:
// printable ASCII passes, every other byte shows as \xNN.
//
// Code page 437, in UTF-8: every byte as its glyph (a UTF-8 character each,
// all printable). In 7-bit: printable ASCII passes, every other byte shows as
// its glyph's nearest ASCII character, as the screen draws it.
[[nodiscard]] std::string safe_text(std::string_view text, Charset charset, TextBytes bytes = TextBytes::kHost);

// The character set a locale's codeset name stands for ("UTF-8", "utf8",
// ...); 7-bit for every other name and for none.
[[nodiscard]] Charset charset_named(const char* codeset);

// The character set of the process's locale as it is set now (LC_CTYPE).
[[nodiscard]] Charset locale_charset();

}  // namespace conftrade::platform
