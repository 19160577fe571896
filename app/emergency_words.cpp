// The emergency end's words for each state of a save.

#include "app/emergency_words.h"

#include "platform/safe_text.h"

namespace conftrade::app {

// Passes both paths through safe_text once, then joins them into four finished lines, each with
// its own newline; only the second, for a file caught half written, names the backup.
platform::EmergencyWords emergency_words(const std::string& file, const std::string& backup) {
  const std::string shown_file = platform::safe_text(file, platform::locale_charset());
  const std::string shown_backup = platform::safe_text(backup, platform::locale_charset());
  // These strings are matched to EmergencyWords by position alone: two swapped would still
  // compile, but report the wrong state.
  return {
      "conftrade: ended during the save; " + shown_file + " was left as it was\n",
      "conftrade: ended while " + shown_file +
          " was written in place; the next conftrade run puts it back as it was before, from " + shown_backup + "\n",
      "conftrade: ended after the save; " + shown_file + " holds the new lines, but may not all be on the disk yet\n",
      "conftrade: ended after " + shown_file + " was saved\n",
  };
}

}  // namespace conftrade::app
