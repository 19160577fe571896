#include "platform/backup_copy.h"

#include <utility>

namespace conftrade::platform {
BackupCopy::BackupCopy(HostFileSystem& host, std::string path) : host_(host), file_(host, std::move(path)) {}

ReplacementResult BackupCopy::make(int source, const FileStatus& source_status) {
  const ReplacementResult prepared = prepare(source, source_status);
  return prepared.ok() ? publish() : prepared;
}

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
  // The backup it replaces is freed off the main path, not by the rename.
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

}  // namespace conftrade::platform
