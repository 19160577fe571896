#pragma once
// The backup made at the save: a copy of the file's bytes, made as a new
// file beside the backup's name, flushed, renamed over it and its folder
// flushed, all before the file itself changes. It is kept open, so that
// just before the file is replaced the backup can be checked through its
// own descriptor: a name is not trusted to still lead to it, nor its
// content to be what was copied.

#include <string>

#include "platform/host_file_system.h"
#include "platform/new_file.h"

namespace conftrade::platform {

class BackupCopy {
 public:
  // `path`: the backup's host path (a link there is replaced, not followed).
  BackupCopy(HostFileSystem& host, std::string path);

  // The copy of every byte of the open file `source` from its first, with
  // `source_status`'s mode and, where the process may, its owner, group and
  // attributes; where the group or an attribute cannot be given it keeps
  // only the owner's permissions, so it is never more open than its source,
  // and without its owner it has no set-id bits. On the disk, name and all,
  // when this returns without error.
  [[nodiscard]] ReplacementResult make(int source, const FileStatus& source_status);
  // make in two steps: the copy, on the disk but still without a name; then
  // its rename over the backup's name, and the folder flushed.
  [[nodiscard]] ReplacementResult prepare(int source, const FileStatus& source_status);
  [[nodiscard]] ReplacementResult publish();

  // kChanged when the name no longer leads to the copy made, or the copy
  // was written, cut or grown since (by another program, in place).
  [[nodiscard]] ReplacementResult check();

  // The copy, open for reading from any offset: the bytes to put back when
  // a write in place fails.
  [[nodiscard]] int descriptor() const { return file_.descriptor(); }
  [[nodiscard]] long long size() const { return made_.size; }
  [[nodiscard]] const std::string& path() const { return file_.target(); }
  // Whether the copy took the backup's name.
  [[nodiscard]] bool made() const { return published_; }

 private:
  HostFileSystem& host_;
  NewFile file_;
  FileStatus made_;  // the copy as it stood once it was on the disk
  bool published_ = false;
};

}  // namespace conftrade::platform
