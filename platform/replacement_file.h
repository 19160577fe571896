#pragma once
// A new file that takes an existing file's place whole or not at all.
//
// The new file is made beside its target: without a name where the file
// system can (it then cannot outlive the process), else under a hidden name
// of the pattern ".NAME.conftrade-N". It is written through descriptor(),
// given the mode, owner, group and extended attributes (access lists among
// them) of the file it stands for, flushed to the disk, and renamed over the
// target.
//
// Where a new file cannot stand for the old one (the owner or an attribute
// cannot be given back, the old file has other names, or nothing can be
// renamed over it: a single file mounted in place, another file system), the
// new content is copied into the old file instead. While that goes on a
// marker ".NAME.conftrade-unfinished" lies beside it, naming the copy to
// restore from; it is written and flushed before the first byte of the old
// file changes and removed after the last one is on the disk, so a cut-short
// copy is never taken for the file.
//
// The results say what failed (an errno) and at which stage; choosing error
// numbers is the file layer's business.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file_system.h"

namespace conftrade::platform {

enum class ReplacementStage {
  kNone,
  kCreating,  // making the new file: no room, no access
  kOpening,     // opening an existing file
  kDescribing,  // asking what an open file is
  kWriting,     // storing, flushing, renaming
  kChanged,     // the target is no longer the file it was expected to be
  kStopped,     // the commit was called off at its last point of return
};

struct ReplacementResult {
  int error = 0;  // errno; ESTALE for kChanged
  ReplacementStage stage = ReplacementStage::kNone;

  [[nodiscard]] bool ok() const { return error == 0; }
};

// The hidden names of unfinished new files for `target`: the stem that a
// number follows, and the in-place marker.
[[nodiscard]] std::string leftover_stem_of(const std::string& target);
[[nodiscard]] std::string unfinished_marker_of(const std::string& target);

// Removes the hidden new files that runs killed before their rename left
// beside `target`. Only a run that holds the lock for the target may call
// it: no other run can be writing one of them then. Best effort: a name that
// cannot be removed only stays.
void remove_leftovers(HostFileSystem& host, const std::string& target) noexcept;

// True when an in-place copy into `target` was cut short; `restore_from`
// then holds what its marker names.
[[nodiscard]] bool find_unfinished(HostFileSystem& host, const std::string& target, std::string& restore_from);

// Whether two statuses are of the same file with the same content, as far
// as the host can tell without reading it.
[[nodiscard]] bool same_file_unchanged(const FileStatus& a, const FileStatus& b);

class ReplacementFile {
 public:
  // `target`: the host path to be replaced, its symbolic links already followed.
  ReplacementFile(HostFileSystem& host, std::string target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes the new file, private to the process with `permissions` until it
  // is given the old one's.
  [[nodiscard]] ReplacementResult create(unsigned permissions);
  [[nodiscard]] int descriptor() const { return descriptor_; }
  [[nodiscard]] const std::string& target() const { return target_; }

  // The save: the new file takes the target's place with all the target
  // has. `original` is a descriptor of the target open for writing (-1 when
  // there is none yet), which the call takes over. `expected` (when given)
  // is the target as it was loaded: a target changed, replaced or removed
  // since is left alone (kChanged).
  // `before_replacing` runs after the new file is on the disk and just before
  // the target changes; it gives false to call the commit off there
  // (kStopped, the target as it was), and may throw to stop. `restore_from` is the host
  // path the marker names. A target that does not exist is simply made.
  [[nodiscard]] ReplacementResult commit(int original, const FileStatus* expected,
                                         const std::function<bool()>& before_replacing,
                                         const std::string& restore_from);

  // The copy: the new file (a copy of `source`) takes the target's name with
  // `source`'s mode and, where the process may, owner, group and attributes;
  // where the group or an attribute cannot be given, it keeps only the
  // owner's permissions, so the copy is never more open than its source, and
  // without its owner and group it has no set-id bits. Always by rename. Not
  // flushed: that is make_durable's.
  [[nodiscard]] ReplacementResult commit_copy_of(int source, const FileStatus& source_status);
  // Flushes a committed copy and its directory entry to the disk; kChanged
  // when the name no longer leads to the copy made.
  [[nodiscard]] ReplacementResult make_durable();

  // Drops an uncommitted new file; the target stays as it was. Never throws.
  void abandon() noexcept;

 private:
  struct Carried {
    bool owner = true;
    bool group = true;
    bool attributes = true;
  };

  // Gives the new file what `from` has; `carried` says what could not be given.
  [[nodiscard]] ReplacementResult take_over(int from, const FileStatus& from_status, Carried& carried);
  // The owner and group where the process may, then the mode.
  [[nodiscard]] ReplacementResult take_owner_and_mode(const FileStatus& from_status, Carried& carried);
  // The extended attributes `names` of `from`.
  [[nodiscard]] ReplacementResult take_attributes(int from, const std::vector<std::string>& names,
                                                  Carried& carried);
  // Removes the new file's attributes that are not among `names`.
  [[nodiscard]] ReplacementResult drop_attributes_not_in(const std::vector<std::string>& names, Carried& carried);
  // The original's status and what it gives the new file; `in_place` tells
  // whether the new file cannot stand for it and the content must be
  // written into it instead.
  [[nodiscard]] ReplacementResult take_over_original(int original, const FileStatus* expected, bool& in_place);
  // The target's name, looked at as late as it can be, still leads to the
  // file that was loaded.
  [[nodiscard]] ReplacementResult require_target_unchanged(const FileStatus& expected);
  // Closes the new file once it has a name, and renames it over the target.
  [[nodiscard]] ReplacementResult rename_into_place();
  // Writes the new content into `original`, which it closes.
  [[nodiscard]] ReplacementResult copy_in_place(int& original, const std::string& restore_from);
  [[nodiscard]] ReplacementResult sync_directory();
  void close_quietly(int& descriptor) noexcept;

  HostFileSystem& host_;
  std::string target_;
  std::string directory_;
  int descriptor_ = -1;
  bool unnamed_ = false;
  std::string temporary_path_;  // the hidden name, once it has one
  // The committed copy, for make_durable.
  bool durable_ = true;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
};

// Copies all of `from` from `from_offset` on to `to` at its position.
// A flush the file system does not offer for this file is no failure.
[[nodiscard]] bool sync_failed(const SysResult& result);

[[nodiscard]] SysResult copy_whole(HostFileSystem& host, int from, int to, long long from_offset = 0);

// Writes all of `text` to `descriptor`, however many calls it takes; a call
// that stores nothing is a full disk (ENOSPC).
[[nodiscard]] SysResult write_all(HostFileSystem& host, int descriptor, std::string_view text);

}  // namespace conftrade::platform
