#pragma once
// A key as the keyboard decoder gives it.

#include <cstdint>

namespace conftrade::platform {

enum class KeyCode {
  kCharacter,  // `byte` holds a code page 437 byte; control bytes 0-31 are Ctrl with a letter (13 is Enter, 8 Ctrl-H, 3
               // Ctrl-C, ...)
  kBackspace,  // the terminal's Backspace key when it sends 0x7F
  kEscape,     // Esc alone
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kPageUp,
  kPageDown,
  kCtrlLeft,
  kCtrlRight,
  kCtrlHome,
  kCtrlEnd,
  kFunction,  // `byte` holds 1 to 12
  kAlt,       // Alt with a key: `byte` holds the letter, or 0 for a key of its own (urxvt's Alt with an arrow)
  kUnknown,   // a sequence or character the console cannot take; swallowed whole
};

struct Key {
  KeyCode code = KeyCode::kUnknown;
  std::uint8_t byte = 0;

  friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace conftrade::platform
