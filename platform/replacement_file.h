#pragma once
// The new content of a file taking the file's place, whole or not at all, with
// the backup made on the way; the steps are those of "The save's protocol" in
// docs/architecture.md, which the comments here number.
//
// Where a new file can stand for the old one, the new content is a new file
// beside it, given everything the old file has, flushed and renamed over it;
// the old file itself takes the backup's name first, by a hard link (a copy
// where the file system has no hard links). Where it cannot (the owner or an
// attribute cannot be given back, the file has other names, or nothing can be
// renamed over it: a single file mounted in place), the file is written in
// place behind a journal: its bytes go to a whole, flushed, named copy and a
// marker naming that copy is flushed before the file's size or a byte of it
// changes. A write in place that fails puts the copy's bytes back; one that a
// kill cuts short is put back by the next run (platform/journal.h).

#include <functional>
#include <optional>
#include <string>

#include "platform/descriptor.h"
#include "platform/host_file_system.h"
#include "platform/new_file.h"

namespace conftrade::platform {

// What a save that did not end well did to the file.
enum class SaveState {
  kUntouched,  // the file is as it was
  kSaved,      // the new content is in the file; something after it could not be made sure
  kPutBack,    // a write in place failed, and the old bytes were put back
  kDamaged,    // a write in place failed, the old bytes could not be put back, and the marker stands
};

// What failed.
enum class SaveConcern {
  kFile,           // the file itself
  kBackup,         // the backup (or, for a restore, the copy of the file it replaces)
  kFolder,         // the flush of the file's folder
  kMarker,         // the in-place marker's removal
  kMarkerFlush,    // the flush of the folder after the in-place marker was removed
  kClosing,        // the file's close, once its content was on the disk
  kOwnAttributes,  // a restore's file keeps the backup's owner, mode and attributes, not its own
};

// What a save that left the file as it was did to its backup: the backup is
// named before the file changes, so a failure after that point leaves it
// holding the file as it is, in place of the one before.
enum class BackupChange {
  kNone,      // the backup is as it was (or none was made)
  kMade,      // there was none; the backup now holds the file as it is
  kReplaced,  // the earlier backup was replaced by the file as it is
};

struct SaveResult {
  int error = 0;  // errno; ESTALE for kChanged
  ReplacementStage stage = ReplacementStage::kNone;
  SaveState state = SaveState::kUntouched;
  SaveConcern concern = SaveConcern::kFile;
  // The new content is byte for byte the file's: nothing was written.
  bool unchanged = false;
  // Written in place where the file system could not set room aside.
  bool room_not_reserved = false;
  // For a save that left the file as it was (kUntouched, kPutBack).
  BackupChange backup = BackupChange::kNone;

  [[nodiscard]] bool ok() const { return error == 0; }
};

// What the save is for.
enum class SavePurpose {
  kSave,     // the new content replaces the file; the file becomes the backup
  kRestore,  // the new content is the backup's; the file it replaces becomes the backup
};

// What an emergency end during the save says on standard error, each for
// the state the file is in at that moment (platform/signal_watch.h). The
// caller words them; the save only keeps the one for its state at hand.
struct EmergencyWords {
  std::string untouched;  // the file is as it was
  std::string in_place;   // the file is being written in place; the next run puts it back
  std::string saved;      // the file holds the new content, not all made sure yet
  std::string done;       // the save is over
};

class Replacement {
 public:
  // `target`: the host path to be replaced, its symbolic links already
  // followed; `backup`: the backup's host path (a link there is replaced,
  // never followed).
  Replacement(HostFileSystem& host, std::string target, std::string backup);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Makes the new file that the content is written into.
  [[nodiscard]] ReplacementResult create() { return file_.create(); }
  [[nodiscard]] int descriptor() const { return file_.descriptor(); }

  // The save. `original` is the target open for reading and writing;
  // `expected` the target as it was loaded: a target changed, replaced or
  // removed since is left alone (kChanged). New content that is the file's
  // own bytes writes nothing (`unchanged`). `may_go_on` is asked at the
  // points of return, the last just before the first name or byte changes;
  // false calls the save off there (kStopped, everything as it was).
  [[nodiscard]] SaveResult commit(Descriptor original, const FileStatus& expected, SavePurpose purpose,
                                  const std::function<bool()>& may_go_on, const EmergencyWords& words);

  // Whether the backup that stands now was made by this save.
  [[nodiscard]] bool backup_made() const { return backup_made_; }
  // The file's status after a save that left its content as it was but
  // changed its status time itself (a link made and taken away): what a
  // later save checks the file against.
  [[nodiscard]] const std::optional<FileStatus>& identity_after() const { return identity_after_; }

  void abandon() noexcept { file_.abandon(); }

 private:
  struct Steps;

  HostFileSystem& host_;
  std::string backup_;
  NewFile file_;
  bool backup_made_ = false;
  std::optional<FileStatus> identity_after_;
};

}  // namespace conftrade::platform
