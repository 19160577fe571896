#pragma once
// The lines an emergency end during a save writes on standard error, one for
// each state the file passes through. They are made whole before the save
// begins and handed down to be kept: the emergency end itself can only copy
// bytes out, never build a sentence.

#include <string>

#include "platform/replacement_file.h"

namespace conftrade::app {

// The words for a save into the host path `file`, undone from `backup` (the
// backup, or for a restore the file it replaces), both shown as the locale
// can show them.
[[nodiscard]] platform::EmergencyWords emergency_words(const std::string& file, const std::string& backup);

}  // namespace conftrade::app
