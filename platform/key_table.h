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

// ESC [, the bytes between it and the final byte, and the final byte.
[[nodiscard]] KeyOutcome csi_key(std::string_view parameters, char final);
// ESC O, the parameter bytes, and the final byte. The display puts the
// cursor keys in their normal mode (CSI) when it takes the terminal, so an
// SS3 Right or Left can only be Ctrl with it: PuTTY's form, under whatever
// TERM it runs.
[[nodiscard]] KeyOutcome ss3_key(std::string_view parameters, char final);
// ESC [ [ and the letter: the Linux console's F1 to F5.
[[nodiscard]] KeyOutcome linux_function_key(char final);

}  // namespace conftrade::platform
