#pragma once
// The DOS rules for file names, applied before a file is opened. Pure: looks
// at no file.

#include <functional>
#include <string_view>

#include "platform/dos_paths.h"

namespace conftrade::console {

// A full name may hold at most this many characters.
inline constexpr std::size_t kMaxFullNameLength = 129;
// A component's name part holds 8 characters; a ninth begins the extension.
inline constexpr std::size_t kNamePartLength = 8;

// Tells whether a channel is open.
using ChannelIsOpen = std::function<bool(int channel)>;

// Checks `name` and the channel it is to be opened under, and gives the name
// in DOS form. Throws Failure: 52 for an empty name, 64 for a name breaking
// a rule, then 52 for a channel outside 1 to 255 and 55 for an open one, and
// last 68 for a device name (KYBD: and the like; nothing opens devices).
[[nodiscard]] platform::DosName resolve_file_name(std::string_view name, int channel,
                                                  const ChannelIsOpen& channel_is_open);

}  // namespace conftrade::console
