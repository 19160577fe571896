#pragma once
// The details that travel with the error number of a save that did not end
// well, of the checks before one, and of what a cut-short save left for the
// next run: they say what state the file is in, since only they can tell the
// operator whether running the exchange again would undo it. app/error_words
// renders them into the line after the run.

#include <string>
#include <string_view>

#include "console/failure.h"
#include "platform/journal.h"
#include "platform/replacement_file.h"
#include "platform/safe_save.h"

namespace conftrade::console {

struct SaveWords {
  std::string dos_name;     // the file's name as the program was given it
  std::string host_path;    // the file on the host
  std::string backup_path;  // the backup on the host
};

// The failure of a save or a restore, its words naming what the file holds now.
[[nodiscard]] Failure save_failure(const platform::SaveResult& result, const SaveWords& words,
                                   platform::SavePurpose purpose);

// A save or restore that could not happen, found before any work: the words
// name the cause and point to --list for looking.
[[nodiscard]] Failure check_failure(const platform::SaveCheck& check, std::string_view dos_name,
                                    const std::string& host_path, platform::SavePurpose purpose);

// What refuses a run that found a cut-short save or restore beside the file:
// which file holds what, and what to do.
[[nodiscard]] Failure recovery_failure(const platform::Recovery& recovery, const SaveWords& words);

// An errno in lower-case words: "input/output error".
[[nodiscard]] std::string errno_words(int error);

}  // namespace conftrade::console
