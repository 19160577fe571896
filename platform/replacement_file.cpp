#include "platform/replacement_file.h"

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/signal_watch.h"

namespace conftrade::platform {
namespace {

constexpr std::string_view kUnfinishedSuffix = "unfinished";
constexpr unsigned kMarkerPermissions = 0600;

SaveResult untouched(const ReplacementResult& result, SaveConcern concern = SaveConcern::kFile) {
  return {result.error, result.stage, SaveState::kUntouched, concern};
}
SaveResult untouched(const SysResult& result) { return untouched(writing_failure(result)); }
SaveResult saved_but(const SysResult& result, SaveConcern concern) {
  return {result.error, ReplacementStage::kWriting, SaveState::kSaved, concern};
}

bool cannot_reserve(int error) { return error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS; }

// A flush, where a flush the file system does not offer counts as done.
SysResult flushed(HostFileSystem& host, int descriptor) {
  const SysResult synced = host.sync(descriptor);
  return sync_failed(synced) ? synced : SysResult{};
}

}  // namespace

std::string unfinished_marker_of(const std::string& target) {
  return leftover_stem_of(target) + std::string(kUnfinishedSuffix);
}

bool find_unfinished(HostFileSystem& host, const std::string& target, std::string& restore_from) {
  const std::string marker = unfinished_marker_of(target);
  FileStatus status;
  if (!host.status(marker, status, /*follow_links=*/false).ok()) {
    return false;
  }
  restore_from.clear();
  const SysResult opened = host.open(marker, OpenMode::kRead);
  if (opened.ok()) {
    const int descriptor = static_cast<int>(opened.value);
    std::array<std::byte, 4096> buffer;
    const SysResult read = host.read(descriptor, buffer);
    if (read.ok()) {
      restore_from.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(read.value));
      while (!restore_from.empty() && (restore_from.back() == '\n' || restore_from.back() == '\r')) {
        restore_from.pop_back();
      }
    }
    (void)host.close(descriptor);
  }
  return true;
}

ReplacementFile::ReplacementFile(HostFileSystem& host, std::string target)
    : host_(host), file_(host, std::move(target)) {}

SaveResult ReplacementFile::commit(int original, const FileStatus& expected, BackupCopy& backup,
                                   const std::function<bool()>& before_replacing, bool marker_stands, bool backup_last,
                                   const EmergencyWords& words) {
  (void)set_emergency_words(words.untouched);
  OwnedDescriptor file{host_, original};
  bool in_place = false;
  SaveResult result = back_up_and_flush(file.descriptor, expected, backup, before_replacing, in_place);
  if (!result.ok()) {
    return result;
  }
  result = require_as_loaded(file.descriptor, expected, backup);
  if (!result.ok()) {
    return result;
  }
  result = replace(file, backup, in_place, marker_stands, backup_last, words);
  if (backup_last && (result.ok() || result.state == SaveState::kSaved)) {
    // The file it replaced becomes the backup only now that the new content
    // is in place: until then the old backup still held it.
    const ReplacementResult published = backup.publish();
    if (!published.ok() && result.ok()) {
      result = {published.error, published.stage, SaveState::kSaved, SaveConcern::kBackup};
    }
  }
  return result;
}

SaveResult ReplacementFile::back_up_and_flush(int original, const FileStatus& expected, BackupCopy& backup,
                                              const std::function<bool()>& before_replacing, bool& in_place) {
  FileStatus status;
  const SysResult described = host_.descriptor_status(original, status);
  if (!described.ok()) {
    return untouched(failed(described, ReplacementStage::kDescribing));
  }
  if (!same_file_unchanged(expected, status)) {
    return untouched(changed());
  }
  // A run ended now saves nothing and leaves the earlier backup alone.
  if (before_replacing && !before_replacing()) {
    return untouched(ReplacementResult{ECANCELED, ReplacementStage::kStopped});
  }
  // The new content goes to the disk while the backup is made, so that its
  // own sync later has less to wait for.
  host_.start_writeback(file_.descriptor());
  // The copy takes the backup's name only just before the file first
  // changes (publish_backup): a save called off before that leaves the
  // earlier backup as it was.
  const ReplacementResult backed_up = backup.prepare(original, status);
  if (!backed_up.ok()) {
    return untouched(backed_up, SaveConcern::kBackup);
  }
  NewFile::Carried carried;
  const ReplacementResult taken = file_.take_over(original, status, /*narrow_if_partial=*/false, carried);
  if (!taken.ok()) {
    return untouched(taken);
  }
  in_place = !carried.all() || status.links > 1;
  const SysResult synced = flushed(host_, file_.descriptor());
  if (!synced.ok()) {
    return untouched(synced);
  }
  if (before_replacing && !before_replacing()) {
    return untouched(ReplacementResult{ECANCELED, ReplacementStage::kStopped});
  }
  return {};
}

SaveResult ReplacementFile::require_as_loaded(int original, const FileStatus& expected, BackupCopy& backup) {
  // As late as it can be: the name still leads to the file loaded, nothing
  // wrote into it, and the backup is still the copy made.
  FileStatus named;
  const SysResult looked = host_.status(file_.target(), named);
  FileStatus again;
  const SysResult redescribed = host_.descriptor_status(original, again);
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
  const ReplacementResult backup_unchanged = backup.check();
  return backup_unchanged.ok() ? SaveResult{} : untouched(backup_unchanged, SaveConcern::kBackup);
}

bool ReplacementFile::exchange_with_backup(const BackupCopy& backup) {
  if (!host_.exchange(backup.path(), file_.target()).ok()) {
    return false;  // the file system cannot: the renames alone, as before
  }
  (void)sync_directory(host_, file_.directory());
  return true;
}

SaveResult ReplacementFile::publish_backup(BackupCopy& backup, bool backup_last) {
  if (backup_last || backup.made()) {
    return {};
  }
  const ReplacementResult published = backup.publish();
  if (!published.ok()) {
    return untouched(published, SaveConcern::kBackup);
  }
  const ReplacementResult checked = backup.check();
  return checked.ok() ? SaveResult{} : untouched(checked, SaveConcern::kBackup);
}

SaveResult ReplacementFile::replace(OwnedDescriptor& original, BackupCopy& backup, bool in_place, bool marker_stands,
                                    bool backup_last, const EmergencyWords& words) {
  if (!in_place) {
    const SaveResult published = publish_backup(backup, backup_last);
    if (!published.ok()) {
      return published;
    }
    // A restore first swaps the file and its backup in one step, so that at
    // no moment is the file it replaces left under no name but a hidden
    // one: from here on the file holds the backup's bytes and the backup
    // the file's, which is where the restore ends.
    const bool swapped = backup_last && exchange_with_backup(backup);
    if (swapped) {
      (void)set_emergency_words(words.saved);
    }
    const ReplacementResult renamed = file_.rename_into_place();
    if (renamed.ok()) {
      (void)set_emergency_words(words.saved);
      if (marker_stands) {
        // The file is whole again.
        (void)host_.remove(unfinished_marker_of(file_.target()));
      }
      // Its last close frees the old file's blocks: off the main path.
      host_.release_later(original.take());
      const SysResult directory_synced = sync_directory(host_, file_.directory());
      return directory_synced.ok() ? SaveResult{} : saved_but(directory_synced, SaveConcern::kFolder);
    }
    if (swapped) {
      // The swap made the restore; only the fresh file with the file's own
      // attributes could not follow.
      return saved_but(SysResult{0, renamed.error}, SaveConcern::kFile);
    }
    // A target that is a mount point of its own, or on another file system
    // than its directory, cannot be renamed over: it is written in place.
    // Any other refusal leaves it as it was.
    if (renamed.error != EBUSY && renamed.error != EXDEV) {
      return untouched(renamed);
    }
  }
  return write_in_place(original.take(), backup, marker_stands, backup_last, words);
}

ReplacementResult ReplacementFile::write_marker(const std::string& names) {
  const std::string marker = unfinished_marker_of(file_.target());
  const SysResult made = host_.open(marker, OpenMode::kCreate, kMarkerPermissions);
  if (!made.ok()) {
    return failed(made, made.error == EEXIST ? ReplacementStage::kWriting : ReplacementStage::kCreating);
  }
  const int descriptor = static_cast<int>(made.value);
  const std::string text = names + "\n";
  SysResult step = write_all(host_, descriptor, text);
  if (step.ok()) {
    step = flushed(host_, descriptor);
  }
  const SysResult closed = host_.close(descriptor);
  if (step.ok()) {
    step = closed;
  }
  if (step.ok()) {
    step = sync_directory(host_, file_.directory());
  }
  if (!step.ok()) {
    (void)host_.remove(marker);
    return writing_failure(step);
  }
  return {};
}

SaveResult ReplacementFile::write_in_place(int descriptor, BackupCopy& backup, bool marker_stands, bool backup_last,
                                           const EmergencyWords& words) {
  OwnedDescriptor file{host_, descriptor};
  const int original = descriptor;

  const std::string marker = unfinished_marker_of(file_.target());
  FileStatus content;
  const SysResult described = host_.descriptor_status(file_.descriptor(), content);
  if (!described.ok()) {
    return untouched(failed(described, ReplacementStage::kDescribing));
  }
  // Room first, so that the write cannot run out of it half way. Where the
  // file system cannot set room aside, only content no longer than the old
  // is written in place: it fits in the blocks the file already has.
  const SysResult reserved = host_.reserve(original, content.size);
  if (!reserved.ok() && !(cannot_reserve(reserved.error) && content.size <= backup.size())) {
    return untouched(SysResult{0, cannot_reserve(reserved.error) ? ENOSPC : reserved.error});
  }
  if (!marker_stands) {
    const ReplacementResult marked = write_marker(backup.path());
    if (!marked.ok()) {
      return untouched(marked);
    }
  }
  const auto drop_marker = [&] {
    if (!marker_stands) {
      (void)host_.remove(marker);
    }
  };
  // The marker names the backup to restore from: it stands before the
  // backup takes its name, so that no moment leaves the file changing with
  // no marker pointing at a whole copy.
  const SaveResult published = publish_backup(backup, backup_last);
  if (!published.ok()) {
    drop_marker();
    return published;
  }
  (void)set_emergency_words(words.in_place);
  SysResult step = host_.seek(original, 0);
  if (step.ok()) {
    step = copy_whole(host_, file_.descriptor(), original);
  }
  if (step.ok()) {
    step = host_.truncate(original, content.size);
  }
  if (step.ok()) {
    step = flushed(host_, original);
  }
  if (!step.ok()) {
    const SaveResult put = put_back(original, backup, step.error, marker_stands);
    if (put.state == SaveState::kPutBack) {
      (void)set_emergency_words(words.untouched);
    }
    return put;
  }
  (void)set_emergency_words(words.saved);
  // Its close can still tell of a write that did not reach the disk; the
  // flush before says it did.
  const SysResult closed = host_.close(file.take());
  if (!closed.ok()) {
    drop_marker();
    return saved_but(closed, SaveConcern::kClosing);
  }
  const SysResult removed = host_.remove(marker);
  if (!removed.ok()) {
    return saved_but(removed, SaveConcern::kMarker);
  }
  const SysResult directory_synced = sync_directory(host_, file_.directory());
  return directory_synced.ok() ? SaveResult{} : saved_but(directory_synced, SaveConcern::kFolder);
}

SaveResult ReplacementFile::put_back(int original, BackupCopy& backup, int error, bool marker_stands) {
  SysResult step = host_.seek(original, 0);
  if (step.ok()) {
    step = copy_whole(host_, backup.descriptor(), original);
  }
  if (step.ok()) {
    step = host_.truncate(original, backup.size());
  }
  if (step.ok()) {
    step = flushed(host_, original);
  }
  if (!step.ok()) {
    // The marker stays: the file may hold a mix of old and new.
    return {error, ReplacementStage::kWriting, SaveState::kDamaged, SaveConcern::kFile};
  }
  // Whole again, as it was loaded; a marker that was there before stays, for
  // the file it marks was not whole then either.
  if (!marker_stands) {
    (void)host_.remove(unfinished_marker_of(file_.target()));
  }
  return {error, ReplacementStage::kWriting, SaveState::kPutBack, SaveConcern::kFile};
}

}  // namespace conftrade::platform
