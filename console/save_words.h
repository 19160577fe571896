#pragma once
// The words of a save that did not end well, and of the checks before one:
// they say what state the file is in, since only they can tell the operator
// whether running the exchange again would undo it.

#include <string>
#include <string_view>

#include "console/failure.h"
#include "platform/replacement_file.h"
#include "platform/safe_save.h"

namespace conftrade::console {

struct SaveWords {
  std::string dos_name;     // the file's name as the program was given it
  std::string host_path;    // the file on the host
  std::string backup_path;  // the backup on the host
};

// The failure of a save, its words naming what the file holds now.
[[nodiscard]] Failure save_failure(const platform::SaveResult& result, const SaveWords& words);

// A save that could not happen, found before any work: the words name the
// cause and point to --list for looking.
[[nodiscard]] Failure check_failure(const platform::SaveCheck& check, std::string_view dos_name,
                                    const std::string& host_path);

// The words for a file whose write in place was cut short: the marker, and
// the backup to restore it from.
[[nodiscard]] std::string unfinished_words(const std::string& marker, const std::string& restore_from);

// An errno in lower-case words: "input/output error".
[[nodiscard]] std::string errno_words(int error);

}  // namespace conftrade::console
