#include "platform/backup_copy.h"

#include <cerrno>
#include <utility>

#include "platform/dos_paths.h"
#include "platform/signal_watch.h"

namespace conftrade::platform {
namespace {

// Names tried for the hidden link, as for a new file's hidden name.
constexpr int kNameAttempts = 1000;

// What a link refused for want of hard links says (FAT, some network file
// systems, a file on a mount of its own, a file with all the links it may have).
bool links_unavailable(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK || error == EXDEV ||
         error == ENOSYS || error == EINVAL;
}

}  // namespace

ReplacementResult link_as_backup(HostFileSystem& host, int original, const FileStatus& status, const std::string& path,
                                 bool& no_links) {
  no_links = false;
  const std::string stem = leftover_stem_of(path);
  std::string hidden;
  for (int attempt = 1; attempt <= kNameAttempts && hidden.empty(); ++attempt) {
    std::string name = stem + std::to_string(attempt);
    const SysResult linked = host.link(original, name);
    if (linked.ok()) {
      hidden = std::move(name);
      break;
    }
    if (links_unavailable(linked.error)) {
      no_links = true;
      return writing_failure(linked);
    }
    if (linked.error != EEXIST) {
      return writing_failure(linked);
    }
  }
  if (hidden.empty()) {
    return {EEXIST, ReplacementStage::kCreating};
  }
  // An end now takes the extra name away again; the file keeps its own.
  (void)set_unfinished_file(hidden);
  // The backup it replaces is freed off the main path, not by the rename.
  const int replaced = host.hold(path);
  const SysResult renamed = host.rename(hidden, path);
  if (replaced >= 0) {
    host.release_later(replaced);
  }
  if (!renamed.ok()) {
    (void)host.remove(hidden);
    clear_unfinished_file();
    return writing_failure(renamed);
  }
  clear_unfinished_file();
  const SysResult synced = sync_directory(host, host_directory_of(path));
  if (!synced.ok()) {
    return writing_failure(synced);
  }
  FileStatus named;
  const SysResult looked = host.status(path, named, /*follow_links=*/false);
  if (!looked.ok()) {
    return failed(looked, ReplacementStage::kOpening);
  }
  if (named.device != status.device || named.inode != status.inode) {
    return changed();
  }
  return {};
}

void replace_second_name(HostFileSystem& host, int original, const FileStatus& status,
                         const std::string& path) noexcept {
  try {
    FileStatus named;
    if (!host.status(path, named, /*follow_links=*/false).ok() || named.device != status.device ||
        named.inode != status.inode) {
      return;  // not the file's name any more
    }
    BackupCopy copy(host, path);
    ReplacementResult made = copy.prepare(original, status);
    if (made.ok()) {
      made = copy.publish();
    }
    if (!made.ok()) {
      (void)host.remove(path);
      (void)sync_directory(host, host_directory_of(path));
    }
  } catch (...) {
    (void)host.remove(path);  // no memory for the copy's names
  }
}

BackupCopy::BackupCopy(HostFileSystem& host, std::string path) : host_(host), file_(host, std::move(path)) {}

ReplacementResult BackupCopy::prepare(int source, const FileStatus& source_status) {
  ReplacementResult result = file_.create();
  if (!result.ok()) {
    return result;
  }
  const SysResult copied = copy_whole(host_, source, file_.descriptor());
  if (!copied.ok()) {
    return writing_failure(copied);
  }
  NewFile::Carried carried;
  result = file_.take_over(source, source_status, /*narrow_if_partial=*/true, carried);
  if (!result.ok()) {
    return result;
  }
  const SysResult synced = host_.sync(file_.descriptor());
  if (sync_failed(synced)) {
    return writing_failure(synced);
  }
  const SysResult described = host_.descriptor_status(file_.descriptor(), made_);
  if (!described.ok()) {
    return failed(described, ReplacementStage::kDescribing);
  }
  return {};
}

ReplacementResult BackupCopy::publish() {
  // The file it replaces is freed off the main path, not by the rename.
  const int replaced = host_.hold(file_.target());
  ReplacementResult result = file_.rename_into_place();
  if (replaced >= 0) {
    host_.release_later(replaced);
  }
  if (!result.ok()) {
    return result;
  }
  const SysResult directory_synced = sync_directory(host_, file_.directory());
  if (!directory_synced.ok()) {
    return writing_failure(directory_synced);
  }
  // The rename changed the file's status time, and only that: what check()
  // compares with from now on. A write into it since shows in its size or
  // its modification time.
  FileStatus renamed;
  const SysResult described = host_.descriptor_status(file_.descriptor(), renamed);
  if (!described.ok()) {
    return failed(described, ReplacementStage::kDescribing);
  }
  published_ = true;
  if (renamed.size != made_.size || renamed.modified_ns != made_.modified_ns) {
    return changed();
  }
  made_ = renamed;
  return {};
}

ReplacementResult BackupCopy::check() {
  FileStatus now;
  const SysResult described = host_.descriptor_status(file_.descriptor(), now);
  if (!described.ok()) {
    return failed(described, ReplacementStage::kDescribing);
  }
  if (!same_file_unchanged(made_, now) || (published_ && now.links == 0)) {
    return changed();
  }
  if (!published_) {
    return {};  // no name yet to lead anywhere
  }
  FileStatus named;
  const SysResult looked = host_.status(file_.target(), named, /*follow_links=*/false);
  if (looked.error == ENOENT || (looked.ok() && (named.device != made_.device || named.inode != made_.inode))) {
    return changed();
  }
  if (!looked.ok()) {
    return failed(looked, ReplacementStage::kOpening);
  }
  return {};
}

ReplacementResult BackupCopy::make(int source, const FileStatus& source_status) {
  ReplacementResult made = prepare(source, source_status);
  if (made.ok()) {
    made = publish();
  }
  if (made.ok()) {
    made = check();
  }
  return made;
}

}  // namespace conftrade::platform
