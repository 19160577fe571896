#pragma once
// The two ways the file's old bytes are kept before it changes: the old file
// itself given the backup's name by a hard link, or, where that cannot be (no
// hard links, another file system, a write in place that must keep the file's
// own inode), a copy of its bytes made as a new file, flushed and renamed
// over the name. Either way the name is made durable before the file changes.

#include <string>

#include "platform/host_file_system.h"
#include "platform/new_file.h"

namespace conftrade::platform {

// The open file `original` (its status `status`) given the name `path` as
// well: linked under a hidden name beside it, renamed over it, the folder
// flushed, and the name checked to lead to it. `no_links` is set, with
// nothing changed, where the file system cannot link it there: a copy must
// do. The old file at `path` is freed off the main path. Once the rename is
// made, `path` is a second name of the file even when a later step fails:
// the caller then puts a copy there (replace_second_name).
[[nodiscard]] ReplacementResult link_as_backup(HostFileSystem& host, int original, const FileStatus& status,
                                               const std::string& path, bool& no_links);

// Where `path` was made a second name of the open file `original` and the
// save goes no further: a copy of the file takes the name instead, so that no
// edit of the backup changes the file; where no copy can be made, the name
// goes.
void replace_second_name(HostFileSystem& host, int original, const FileStatus& status,
                         const std::string& path) noexcept;

class BackupCopy {
 public:
  // `path`: the copy's host path (a link there is replaced, not followed).
  BackupCopy(HostFileSystem& host, std::string path);

  // The copy of every byte of the open file `source` from its first, with
  // `source_status`'s mode and, where the process may, its owner, group and
  // attributes; where the group or an attribute cannot be given it keeps
  // only the owner's permissions, so it is never more open than its source,
  // and without its owner it has no set-id bits. On the disk, but still
  // without a name.
  [[nodiscard]] ReplacementResult prepare(int source, const FileStatus& source_status);
  // Renames the prepared copy over its path and flushes the folder.
  [[nodiscard]] ReplacementResult publish();

  // kChanged when the name no longer leads to the copy made, or the copy
  // was written, cut or grown since (by another program, in place).
  [[nodiscard]] ReplacementResult check();
  // The three in order, as every backup that is a copy is made: the first
  // failure, or none.
  [[nodiscard]] ReplacementResult make(int source, const FileStatus& source_status);

  // The copy, open for reading: the bytes to put back when a write in place
  // fails.
  [[nodiscard]] int descriptor() const { return file_.descriptor(); }
  [[nodiscard]] long long size() const { return made_.size; }
  [[nodiscard]] const std::string& path() const { return file_.target(); }
  // Whether the copy took its name.
  [[nodiscard]] bool made() const { return published_; }

 private:
  HostFileSystem& host_;
  NewFile file_;
  FileStatus made_;  // the copy as it stood once it was on the disk
  bool published_ = false;
};

}  // namespace conftrade::platform
