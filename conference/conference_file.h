#pragma once
// Loading the conference file with its backup, and writing it back.

#include <optional>
#include <string>
#include <string_view>

#include "conference/line_table.h"
#include "conference/progress.h"
#include "console/text_files.h"

namespace conftrade::conference {

inline constexpr int kConferenceChannel = 1;
inline constexpr std::string_view kBackupSuffix = ".bak";

// The backup's name: the conference file's name as line 31 gives it, ".bak"
// appended. (Where it stands on the host, in which case of letters, is the
// file layer's: platform::backup_name_beside.)
[[nodiscard]] inline std::string backup_name_of(std::string_view conference_path) {
  return std::string(conference_path) + std::string(kBackupSuffix);
}

// Takes the run's lock on the file (70 when another run has it), puts right
// a save or restore an earlier run left cut short (75 where it cannot), reads the file into table from
// index 1 on, and checks that it could be saved (with its backup, the path
// with ".bak" appended); gives back the number of lines read, or none when
// a termination request stopped the load (table left as it was). Makes no
// backup: the save does. Failures throw (console/failure.h).
[[nodiscard]] std::optional<int> load_conference_file(console::TextFiles& files, const std::string& conference_path,
                                                      LineTable& table);

// Reads the file into table as load_conference_file does, with the same
// refusals of its content, and 75 for a cut-short write in place (which only
// a run that may save puts right), but takes no lock and checks nothing of
// saving: for looking only.
[[nodiscard]] std::optional<int> read_conference_file(console::TextFiles& files, const std::string& conference_path,
                                                      LineTable& table);

enum class SaveEnd {
  kSaved,       // every line is in the conference file's place
  kUnchanged,   // the lines are the file's own bytes: nothing was written, not even the backup
  kTerminated,  // a termination request came first; the file is as it was
};

// The save: lines 1 to line_count put in the conference file's place,
// reported to progress as they go, and the files closed. Lines that are the
// file's own bytes write nothing (kUnchanged). Otherwise the old file becomes
// the backup, then the file is replaced in one step once every line is on the
// disk (or, where a new file cannot stand for it, rewritten in place behind
// its journal); a file changed since the load is refused (70). A failure
// throws, its words saying what state the file is in.
[[nodiscard]] SaveEnd save_conference_file(console::TextFiles& files, const LineTable& table, int line_count,
                                           const std::string& conference_path, ProgressObserver& progress);

}  // namespace conftrade::conference
