#pragma once
// Putting the backup back as the conference file: the way out of a save
// that went wrong, and of one that was not wanted.

#include <optional>
#include <string>
#include <vector>

#include "conference/line_table.h"
#include "console/text_files.h"

namespace conftrade::conference {

// A conference whose name the restore changes.
struct NameChange {
  int conference = 0;
  std::string now;       // as the file holds it now
  std::string restored;  // as the backup holds it
};

struct RestorePlan {
  std::vector<NameChange> changes;
  std::string file_host_path;
  std::string backup_host_path;
  // False when the file already held the backup's bytes: nothing was written.
  bool written = true;
};

// Takes the run's lock on the file, and reads the backup (the path with
// ".bak" appended) with every refusal the load would make of it; a missing
// backup is refused with 53, a link or another's file at its name with 75.
// A save or restore an earlier run left cut short is mended first, under the
// lock. With `write`, the backup's bytes then take the file's place with
// every protection of a save, and the file replaced becomes the backup. None when a termination
// request stopped it before the file changed. Failures throw.
[[nodiscard]] std::optional<RestorePlan> restore_conference_file(console::TextFiles& files,
                                                                 const std::string& conference_path, bool write);

}  // namespace conftrade::conference
