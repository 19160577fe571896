#include "platform/replacement_file.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/backup_copy.h"
#include "platform/dos_paths.h"
#include "platform/journal.h"
#include "platform/signal_watch.h"

namespace conftrade::platform {
namespace {

SaveResult untouched(const ReplacementResult& result, SaveConcern concern = SaveConcern::kFile) {
  return {result.error, result.stage, SaveState::kUntouched, concern};
}
SaveResult untouched(const SysResult& result, SaveConcern concern = SaveConcern::kFile) {
  return untouched(writing_failure(result), concern);
}
SaveResult saved_but(const SysResult& result, SaveConcern concern) {
  return {result.error, ReplacementStage::kWriting, SaveState::kSaved, concern};
}
SaveResult stopped() { return untouched(ReplacementResult{ECANCELED, ReplacementStage::kStopped}); }

bool cannot_reserve(int error) { return error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS; }
// A target that is a mount point of its own, or on another file system than
// its folder, cannot be renamed over: it is written in place.
bool cannot_rename_over(int error) { return error == EBUSY || error == EXDEV; }

// A flush, where a flush the file system does not offer counts as done.
SysResult flushed(HostFileSystem& host, int descriptor) {
  const SysResult synced = host.sync(descriptor);
  return sync_failed(synced) ? synced : SysResult{};
}

// Every byte of `from` written over `to` from its start, `to` cut to
// `size`, and flushed.
SysResult write_over(HostFileSystem& host, int from, int to, long long size) {
  SysResult step = host.seek(to, 0);
  if (step.ok()) {
    step = copy_whole(host, from, to);
  }
  if (step.ok()) {
    step = host.truncate(to, size);
  }
  if (step.ok()) {
    step = flushed(host, to);
  }
  return step;
}

}  // namespace

// One commit, step by step; the numbers are those of docs/architecture.md.
struct Replacement::Steps {
  Replacement& self;
  HostFileSystem& host;
  NewFile& content;
  Descriptor original;
  FileStatus expected;  // as loaded, then as this save's own steps left it
  SavePurpose purpose;
  const std::function<bool()>& may_go_on;
  const EmergencyWords& words;
  FileStatus status;  // the file as it was found at the commit
  long long content_size = 0;
  bool room_not_reserved = false;

  [[nodiscard]] const std::string& target() const { return content.target(); }
  [[nodiscard]] const std::string& backup() const { return self.backup_; }
  [[nodiscard]] bool asked_to_stop() const { return may_go_on && !may_go_on(); }

  // Steps 1 to 3: the file is the one loaded, the content differs from it,
  // and the content is given what the file has.
  SaveResult prepare(bool& in_place, bool& unchanged) {
    const SysResult described = host.descriptor_status(original.get(), status);
    if (!described.ok()) {
      return untouched(failed(described, ReplacementStage::kDescribing));
    }
    if (!same_file_unchanged(expected, status)) {
      return untouched(changed());
    }
    FileStatus written;
    if (const SysResult looked = host.descriptor_status(content.descriptor(), written); !looked.ok()) {
      return untouched(failed(looked, ReplacementStage::kDescribing));
    }
    content_size = written.size;
    if (content_size == status.size) {
      if (const SysResult compared = same_bytes(host, content.descriptor(), original.get(), unchanged);
          !compared.ok()) {
        return untouched(compared);
      }
    }
    if (unchanged) {
      return {};
    }
    if (asked_to_stop()) {
      return stopped();
    }
    NewFile::Carried carried;
    const ReplacementResult taken = content.take_over(original.get(), status, /*narrow_if_partial=*/false, carried);
    if (!taken.ok()) {
      return untouched(taken);
    }
    in_place = !carried.all() || status.links > 1;
    return {};
  }

  // The last look before anything changes: the name still leads to the
  // file loaded, and nothing wrote into it.
  SaveResult require_as_loaded() {
    FileStatus named;
    const SysResult looked = host.status(target(), named);
    FileStatus again;
    const SysResult redescribed = host.descriptor_status(original.get(), again);
    if (looked.error == ENOENT || (looked.ok() && !same_file_unchanged(expected, named)) ||
        (redescribed.ok() && !same_file_unchanged(expected, again))) {
      return untouched(changed());
    }
    if (!looked.ok()) {
      return untouched(failed(looked, ReplacementStage::kOpening));
    }
    if (!redescribed.ok()) {
      return untouched(failed(redescribed, ReplacementStage::kDescribing));
    }
    return {};
  }

  // The old file kept under `path` before the file changes: by a link where
  // the file system has links, else by a copy named there.
  SaveResult keep_old_file(const std::string& path, bool& by_link) {
    bool no_links = false;
    const ReplacementResult linked = link_as_backup(host, original.get(), status, path, no_links);
    by_link = linked.ok();
    if (!linked.ok() && !no_links) {
      replace_second_name(host, original.get(), status, path);
      note_own_change();
      return untouched(linked, SaveConcern::kBackup);
    }
    if (linked.ok()) {
      return {};
    }
    BackupCopy copy(host, path);
    const ReplacementResult made = copy.make(original.get(), status);
    return made.ok() ? SaveResult{} : untouched(made, SaveConcern::kBackup);
  }

  // The new content renamed over the file, the folder flushed.
  SaveResult rename_into_place() {
    const ReplacementResult renamed = content.rename_into_place();
    if (!renamed.ok()) {
      return untouched(renamed);
    }
    (void)set_emergency_words(words.saved);
    // Its last close frees the old file's blocks where it has no other
    // name: off the main path.
    host.release_later(original.release());
    const SysResult directory_synced = sync_directory(host, content.directory());
    return directory_synced.ok() ? SaveResult{} : saved_but(directory_synced, SaveConcern::kFolder);
  }

  // Step 4 (and 4r): the new content flushed, the last point of return, and
  // the file still the one loaded.
  SaveResult ready_to_rename() {
    if (const SysResult synced = flushed(host, content.descriptor()); !synced.ok()) {
      return untouched(synced);
    }
    if (asked_to_stop()) {
      return stopped();
    }
    return require_as_loaded();
  }

  // Save, steps 4 to 6: the rename path.
  SaveResult save_by_rename(bool& fall_back_in_place) {
    if (SaveResult ready = ready_to_rename(); !ready.ok()) {
      return ready;
    }
    // 5: the old file takes the backup's name.
    bool by_link = false;
    if (SaveResult kept = keep_old_file(backup(), by_link); !kept.ok()) {
      return kept;
    }
    if (SaveResult kept = require_backup_kept(by_link); !kept.ok()) {
      return kept;
    }
    self.backup_made_ = true;
    // 6: the new content takes the file's name.
    const SaveResult renamed = rename_into_place();
    if (renamed.ok() || renamed.state == SaveState::kSaved || !cannot_rename_over(renamed.error)) {
      if (!renamed.ok() && renamed.state == SaveState::kUntouched && by_link) {
        // The backup's name is the file's own second name now.
        replace_second_name(host, original.get(), status, backup());
        note_own_change();
      }
      return renamed;
    }
    if (by_link) {
      // Never reached where the file is a mount of its own (its link is
      // refused first); should it be, the link goes before the file is
      // written in place, or the backup would change with it.
      (void)host.remove(backup());
      (void)sync_directory(host, host_directory_of(backup()));
      self.backup_made_ = false;
    }
    return fall_back(fall_back_in_place);
  }

  // Once the backup has its name, just before the file changes: the file
  // still holds what was loaded (a write through the backup's name, which
  // is the file's own, would show here), and the name still leads to it.
  SaveResult require_backup_kept(bool by_link) {
    FileStatus now;
    const SysResult described = host.descriptor_status(original.get(), now);
    if (described.ok() && now.size == expected.size && now.modified_ns == expected.modified_ns) {
      return {};
    }
    if (!described.ok()) {
      if (by_link) {
        replace_second_name(host, original.get(), status, backup());
        note_own_change();
      }
      return untouched(failed(described, ReplacementStage::kDescribing), SaveConcern::kBackup);
    }
    if (by_link) {
      replace_second_name(host, original.get(), now, backup());
      note_own_change();
    }
    return untouched(changed(), SaveConcern::kBackup);
  }

  // The links this save made and took away changed the file's status
  // time, and only that.
  void note_own_change() {
    FileStatus now;
    if (original.valid() && host.descriptor_status(original.get(), now).ok()) {
      self.identity_after_ = now;
    }
  }

  // The file is written in place after all; the links made and removed
  // changed its status time, and only that.
  SaveResult fall_back(bool& fall_back_in_place) {
    const SysResult described = host.descriptor_status(original.get(), expected);
    if (!described.ok()) {
      return untouched(failed(described, ReplacementStage::kDescribing));
    }
    fall_back_in_place = true;
    return {};
  }

  // Restore, steps 4r to 6r: the file and the backup swap names in one
  // step where the file system can; else the file is kept under the
  // replaced file's name until the backup's bytes are in its place.
  SaveResult restore_by_rename(bool& fall_back_in_place) {
    if (SaveResult ready = ready_to_rename(); !ready.ok()) {
      return ready;
    }
    if (host.exchange(backup(), target()).ok()) {
      // From here on the file holds the backup's bytes and the backup the
      // file's, which is where the restore ends; the fresh content with
      // the file's own attributes then takes the file's name.
      (void)set_emergency_words(words.saved);
      self.backup_made_ = true;
      (void)sync_directory(host, content.directory());
      const SaveResult renamed = rename_into_place();
      return renamed.state == SaveState::kUntouched && !renamed.ok()
                 ? saved_but(SysResult{0, renamed.error}, SaveConcern::kOwnAttributes)
                 : renamed;
    }
    const std::string replaced = replaced_file_of(backup());
    bool by_link = false;
    if (SaveResult kept = keep_old_file(replaced, by_link); !kept.ok()) {
      (void)host.remove(replaced);
      note_own_change();
      return kept;
    }
    SaveResult renamed = rename_into_place();
    if (!renamed.ok() && renamed.state == SaveState::kUntouched) {
      (void)host.remove(replaced);
      (void)sync_directory(host, host_directory_of(replaced));
      note_own_change();
      if (!cannot_rename_over(renamed.error)) {
        return renamed;
      }
      return fall_back(fall_back_in_place);
    }
    return finish_restore(replaced, renamed);
  }

  // The replaced file takes the backup's name (the restore's last step).
  SaveResult finish_restore(const std::string& replaced, SaveResult so_far) {
    const SysResult moved = host.rename(replaced, backup());
    if (!moved.ok()) {
      return so_far.ok() ? saved_but(moved, SaveConcern::kBackup) : so_far;
    }
    self.backup_made_ = true;
    const SysResult synced = sync_directory(host, host_directory_of(backup()));
    if (!synced.ok() && so_far.ok()) {
      return saved_but(synced, SaveConcern::kFolder);
    }
    return so_far;
  }

  // Steps 8 to 13: the write in place behind the journal.
  SaveResult write_in_place() {
    if (asked_to_stop()) {
      return stopped();
    }
    if (SaveResult as_loaded = require_as_loaded(); !as_loaded.ok()) {
      return as_loaded;
    }
    // 8: room set aside without changing the file's size or a byte of it.
    const SysResult reserved = host.reserve(original.get(), content_size);
    if (!reserved.ok()) {
      if (!cannot_reserve(reserved.error)) {
        return untouched(reserved);
      }
      room_not_reserved = true;  // written all the same; a full disk rolls back
    }
    // 9: the journal, a whole flushed named copy: the backup itself for a
    // save, the replaced file's copy for a restore.
    const std::string journal_path = purpose == SavePurpose::kSave ? backup() : replaced_file_of(backup());
    BackupCopy journal(host, journal_path);
    if (const ReplacementResult made = journal.make(original.get(), status); !made.ok()) {
      return with_room(untouched(made, SaveConcern::kBackup));
    }
    if (purpose == SavePurpose::kSave) {
      self.backup_made_ = true;
    }
    const auto drop_restore_copy = [&] {
      if (purpose == SavePurpose::kRestore) {
        (void)host.remove(journal_path);
        (void)sync_directory(host, host_directory_of(journal_path));
      }
    };
    // 10: the marker naming it, with its size and checksum, made durable.
    ContentDigest digest;
    if (const SysResult read = digest_of(host, journal.descriptor(), digest); !read.ok()) {
      drop_restore_copy();
      return with_room(untouched(read));
    }
    if (const ReplacementResult marked = write_marker(
            host, target(), purpose == SavePurpose::kSave ? JournalRole::kBackup : JournalRole::kReplaced, digest);
        !marked.ok()) {
      drop_restore_copy();
      return with_room(untouched(marked));
    }
    // 11: the new bytes written over the file, cut to their size, flushed.
    (void)set_emergency_words(words.in_place);
    SysResult step = write_over(host, content.descriptor(), original.get(), content_size);
    if (!step.ok()) {
      // 11a: the journal's bytes put back, the old size too.
      const SysResult put = write_over(host, journal.descriptor(), original.get(), digest.size);
      if (!put.ok()) {
        return with_room({step.error, ReplacementStage::kWriting, SaveState::kDamaged, SaveConcern::kFile});
      }
      (void)set_emergency_words(words.untouched);
      (void)remove_marker(host, target());
      drop_restore_copy();
      return with_room({step.error, ReplacementStage::kWriting, SaveState::kPutBack, SaveConcern::kFile});
    }
    (void)set_emergency_words(words.saved);
    // Its close can still tell of a write that did not reach the disk; the
    // flush before says it did.
    const SysResult closed = original.close();
    // 12: the marker goes; the file is whole.
    bool marker_gone = false;
    const SysResult removed = remove_marker(host, target(), &marker_gone);
    if (!closed.ok()) {
      return saved_but(closed, SaveConcern::kClosing);
    }
    if (!removed.ok()) {
      return saved_but(removed, marker_gone ? SaveConcern::kMarkerFlush : SaveConcern::kMarker);
    }
    // 13 (restore): the replaced file's copy takes the backup's name.
    if (purpose == SavePurpose::kRestore) {
      return finish_restore(journal_path, {});
    }
    return {};
  }

  SaveResult with_room(SaveResult result) const {
    result.room_not_reserved = room_not_reserved;
    return result;
  }
};

Replacement::Replacement(HostFileSystem& host, std::string target, std::string backup)
    : host_(host), backup_(std::move(backup)), file_(host, std::move(target)) {}

SaveResult Replacement::commit(Descriptor original, const FileStatus& expected, SavePurpose purpose,
                               const std::function<bool()>& may_go_on, const EmergencyWords& words) {
  (void)set_emergency_words(words.untouched);
  Steps steps{*this, host_, file_, std::move(original), expected, purpose, may_go_on, words, {}, 0, false};
  bool in_place = false;
  bool unchanged = false;
  SaveResult result = steps.prepare(in_place, unchanged);
  if (!result.ok()) {
    return result;
  }
  if (unchanged) {
    file_.abandon();
    result.unchanged = true;
    return result;
  }
  // The new content goes to the disk while the rest is done, so that its
  // own sync later has less to wait for.
  host_.start_writeback(file_.descriptor());
  if (!in_place) {
    result = purpose == SavePurpose::kSave ? steps.save_by_rename(in_place) : steps.restore_by_rename(in_place);
    if (!result.ok() || !in_place) {
      return result;
    }
  }
  return steps.write_in_place();
}

}  // namespace conftrade::platform
