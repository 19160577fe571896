#pragma once
// What the common terminals send for the keys the entry knows: the meaning of
// a complete sequence, once the decoder has found where it ends.

#include <optional>
#include <string_view>

#include "platform/key.h"

namespace conftrade::platform {

// What a sequence gives: a key, or nothing at all for a report that is no
// key (it is swallowed without a sound).
using KeyOutcome = std::optional<Key>;

// Terminals that give a sequence a meaning of their own.
enum class KeyDialect {
  kCommon,
  kPutty,  // TERM=putty*: ESC O C and ESC O D are Ctrl with Right and Left
};

[[nodiscard]] KeyDialect key_dialect_for(std::optional<std::string_view> term);

// ESC [, the bytes between it and the final byte, and the final byte.
[[nodiscard]] KeyOutcome csi_key(std::string_view parameters, char final);
// ESC O, the parameter bytes, and the final byte.
[[nodiscard]] KeyOutcome ss3_key(std::string_view parameters, char final, KeyDialect dialect);
// ESC [ [ and the letter: the Linux console's F1 to F5.
[[nodiscard]] KeyOutcome linux_function_key(char final);

}  // namespace conftrade::platform
