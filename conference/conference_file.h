#pragma once
// Loading the conference file with its backup, and writing it back.

#include <string>
#include <string_view>

#include "conference/line_table.h"
#include "console/console.h"

namespace conftrade::conference {

inline constexpr int kConferenceChannel = 1;
inline constexpr std::string_view kBackupSuffix = ".bak";

// Takes the run's lock on the file (70 when another run has it), refuses a
// file whose write in place was cut short, reads the file into table from
// index 1 on, and checks that it could be saved (with its backup, the path
// with ".bak" appended); gives back the number of lines read. Makes no
// backup: the save does. Failures throw (console/failure.h).
[[nodiscard]] int load_conference_file(console::Console& console, const std::string& conference_path,
                                       LineTable& table);

// Reads the file into table as load_conference_file does, with the same
// refusals of its content and of a cut-short write in place, but takes no
// lock and checks nothing of saving: for looking only.
[[nodiscard]] int read_conference_file(console::Console& console, const std::string& conference_path,
                                       LineTable& table);

// The writing part of the save: "Saving file." on row 3, lines 1 to
// line_count put in the conference file's place with a progress dot after
// line 20, 80, 140, ..., and the files closed. The backup is made a copy of
// the file first; then the file is replaced in one step once every line is
// on the disk (or, where a new file cannot stand for it, rewritten in place
// behind a marker); a file changed since the load is refused (70). A failure
// throws, its words saying what state the file is in.
void write_conference_file(console::Console& console, const LineTable& table, int line_count,
                           const std::string& conference_path);

// Writes lines 1 to line_count over the conference file with the progress
// dots on row 3, shows the closing screen and ends the program (throws
// console::ProgramEnd). Never returns.
[[noreturn]] void save_conference_file(console::Console& console, const LineTable& table, int line_count,
                                       const std::string& conference_path);

}  // namespace conftrade::conference
