#pragma once
// The new content of a file, taking the file's place whole or not at all.
//
// The new content is written into a new file beside the target
// (platform/new_file.h), given everything the old file has, flushed, and
// renamed over it; the backup (platform/backup_copy.h) is on the disk before.
//
// Where a new file cannot stand for the old one (the owner or an attribute
// cannot be given back, the old file has other names, or nothing can be
// renamed over it: a single file mounted in place, another file system), the
// new content is written into the old file instead, behind a marker
// ".NAME.conftrade-unfinished" beside it that names the backup to restore
// from. The marker is on the disk before the first byte of the old file
// changes, and room for the new content is set aside before that: a write in
// place never runs out of space half way. Should a write fail all the same,
// the backup's bytes are put back; only when that fails too does the marker
// stay, so a cut-short file is never taken for the file.

#include <functional>
#include <string>
#include <utility>

#include "platform/backup_copy.h"
#include "platform/host_file_system.h"
#include "platform/new_file.h"

namespace conftrade::platform {

// What a save that did not end well did to the file.
enum class SaveState {
  kUntouched,  // the file is as it was
  kSaved,      // the new content is in the file; something after it could not be made sure
  kPutBack,    // a write in place failed, and the old bytes were put back
  kDamaged,    // a write in place failed, and the old bytes could not be put back
};

// What failed.
enum class SaveConcern {
  kFile,     // the file itself
  kBackup,   // the backup
  kFolder,   // the flush of the file's folder
  kMarker,   // the in-place marker's removal
  kClosing,  // the file's close, once its content was on the disk
};

struct SaveResult {
  int error = 0;  // errno; ESTALE for kChanged
  ReplacementStage stage = ReplacementStage::kNone;
  SaveState state = SaveState::kUntouched;
  SaveConcern concern = SaveConcern::kFile;

  [[nodiscard]] bool ok() const { return error == 0; }
};

// The in-place marker of `target`.
[[nodiscard]] std::string unfinished_marker_of(const std::string& target);

// True when an in-place write into `target` was cut short; `restore_from`
// then holds what its marker names.
[[nodiscard]] bool find_unfinished(HostFileSystem& host, const std::string& target, std::string& restore_from);

// What an emergency end during the save says on standard error, each for
// the state the file is in at that moment (platform/signal_watch.h).
struct EmergencyWords {
  std::string untouched;  // the file is as it was
  std::string in_place;   // the file is being written in place and may be incomplete
  std::string saved;      // the file holds the new content
};

class ReplacementFile {
 public:
  // `target`: the host path to be replaced, its symbolic links already followed.
  ReplacementFile(HostFileSystem& host, std::string target);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  [[nodiscard]] ReplacementResult create() { return file_.create(); }
  [[nodiscard]] int descriptor() const { return file_.descriptor(); }
  [[nodiscard]] const std::string& target() const { return file_.target(); }

  // The save. `original` is the target open for reading and writing, which
  // the call takes over; `expected` the target as it was loaded: a target
  // changed, replaced or removed since is left alone (kChanged). Once the
  // target is known to be `expected`, `backup` is made a copy of it; the
  // copy takes the backup's name, and is checked there, only just before the
  // target changes, so a save called off before leaves the earlier backup
  // as it was. `before_replacing`
  // runs before the backup is made, and again once the new content is on
  // the disk, just before the target changes; it gives false to call the
  // save off there (kStopped, the target as it was). With `marker_stands`, the in-place marker
  // is already there (the file is being mended) and stays until the file is
  // whole.
  // With `backup_last` (a restore, whose new content is the old backup's),
  // the backup takes its name only once the file holds the new content, so
  // that until then the old backup stays. `words` are given to the
  // emergency end as the file's state changes.
  [[nodiscard]] SaveResult commit(int original, const FileStatus& expected, BackupCopy& backup,
                                  const std::function<bool()>& before_replacing, bool marker_stands, bool backup_last,
                                  const EmergencyWords& words);

  void abandon() noexcept { file_.abandon(); }

 private:
  // A descriptor closed when it goes, unless taken.
  struct OwnedDescriptor {
    HostFileSystem& host;
    int descriptor;
    OwnedDescriptor(HostFileSystem& host_in, int descriptor_in) : host(host_in), descriptor(descriptor_in) {}
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() {
      if (descriptor >= 0) {
        (void)host.close(descriptor);
      }
    }
    [[nodiscard]] int take() { return std::exchange(descriptor, -1); }
  };

  // The file checked to be the one loaded, the backup made, the new content
  // given what the file has and flushed; `in_place` tells whether the new
  // file cannot stand for the old one.
  [[nodiscard]] SaveResult back_up_and_flush(int original, const FileStatus& expected, BackupCopy& backup,
                                             const std::function<bool()>& before_replacing, bool& in_place);
  // The last look before the file changes: it and its backup as they were.
  [[nodiscard]] SaveResult require_as_loaded(int original, const FileStatus& expected, BackupCopy& backup);
  // The new content in the file's place: by rename, or written in place.
  [[nodiscard]] SaveResult replace(OwnedDescriptor& original, BackupCopy& backup, bool in_place, bool marker_stands,
                                   bool backup_last, const EmergencyWords& words);
  [[nodiscard]] SaveResult write_in_place(int descriptor, BackupCopy& backup, bool marker_stands, bool backup_last,
                                          const EmergencyWords& words);
  // The backup made under its name, and checked there, unless it already
  // has it or takes it only after the file (backup_last).
  [[nodiscard]] SaveResult publish_backup(BackupCopy& backup, bool backup_last);
  // Swaps the file's and the backup's names (a restore); false where the
  // file system cannot, nothing changed.
  [[nodiscard]] bool exchange_with_backup(const BackupCopy& backup);
  // Puts the backup's bytes back into `original` after a write in place
  // failed with `error`.
  [[nodiscard]] SaveResult put_back(int original, BackupCopy& backup, int error, bool marker_stands);
  [[nodiscard]] ReplacementResult write_marker(const std::string& names);

  HostFileSystem& host_;
  NewFile file_;
};

}  // namespace conftrade::platform
