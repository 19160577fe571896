#pragma once
// Loading the conference file with its backup, and writing it back.

#include <string>
#include <string_view>

#include "conference/line_table.h"
#include "console/console.h"

namespace conftrade::conference {

inline constexpr int kConferenceChannel = 1;
inline constexpr std::string_view kBackupSuffix = ".bak";

// Takes the run's lock on the file (70 when another run has it), makes the
// backup (the path with ".bak" appended) a byte-for-byte copy of the file,
// and reads the file into table from index 1 on; gives back the number of
// lines read. Failures throw (console/failure.h).
[[nodiscard]] int load_conference_file(console::Console& console, const std::string& conference_path,
                                       LineTable& table);

// Reads the file into table as load_conference_file does, with the same
// refusals, but takes no lock and makes no backup: for looking only.
[[nodiscard]] int read_conference_file(console::Console& console, const std::string& conference_path,
                                       LineTable& table);

// The writing part of the save: "Saving file." on row 3, lines 1 to
// line_count put in the conference file's place with a progress dot after
// line 20, 80, 140, ..., and the files closed. The conference file is
// replaced in one step once every line is on the disk (or, where a new file
// cannot stand for it, rewritten in place after the backup is on the disk);
// a file changed since the load is refused (70); on any failure it stays
// exactly as it was and the Failure is thrown.
void write_conference_file(console::Console& console, const LineTable& table, int line_count,
                           const std::string& conference_path);

// Writes lines 1 to line_count over the conference file with the progress
// dots on row 3, shows the closing screen and ends the program (throws
// console::ProgramEnd). Never returns.
[[noreturn]] void save_conference_file(console::Console& console, const LineTable& table, int line_count,
                                       const std::string& conference_path);

}  // namespace conftrade::conference
