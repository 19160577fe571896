#pragma once
// A new file made beside the file whose place it is to take.
//
// It is made with mode 0600: without a name where the file system can (it
// then cannot outlive the process), else under a hidden name of the pattern
// ".NAME.conftrade-N". It is given the owner, group and extended attributes
// (access lists among them) of the file it stands for, and its final mode
// comes last, so at no moment is it more open than at the end. A name is
// given only the moment before it is renamed over its target.
//
// Results say what failed (an errno) and at which stage; choosing error
// numbers is the file layer's business.

#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/host_file_system.h"

namespace conftrade::platform {

enum class ReplacementStage {
  kNone,
  kCreating,    // making the new file: no room, no access
  kOpening,     // opening an existing file
  kDescribing,  // asking what an open file is
  kWriting,     // storing, flushing, renaming
  kChanged,     // the target is no longer the file it was expected to be
  kStopped,     // the save was called off at a point of return
};

struct ReplacementResult {
  int error = 0;  // errno; ESTALE for kChanged
  ReplacementStage stage = ReplacementStage::kNone;

  [[nodiscard]] bool ok() const { return error == 0; }
};

[[nodiscard]] inline ReplacementResult failed(const SysResult& result, ReplacementStage stage) {
  return {result.error, stage};
}
[[nodiscard]] inline ReplacementResult writing_failure(const SysResult& result) {
  return failed(result, ReplacementStage::kWriting);
}
[[nodiscard]] inline ReplacementResult changed() { return {ESTALE, ReplacementStage::kChanged}; }

// The stem of the hidden names of new files for `target`, which a number
// follows.
[[nodiscard]] std::string leftover_stem_of(const std::string& target);

// Removes the hidden new files that runs killed before their rename left
// beside each of `targets`, reading each folder once. Only a run that holds
// the lock for the targets may call it: no other run can be writing one of
// them then. Best effort: a name that cannot be removed only stays.
void remove_leftovers(HostFileSystem& host, std::initializer_list<std::string> targets) noexcept;

// Whether two statuses are of the same file with the same content, as far
// as the host can tell without reading it.
[[nodiscard]] bool same_file_unchanged(const FileStatus& a, const FileStatus& b);

// A flush the file system does not offer for this file is no failure.
[[nodiscard]] bool sync_failed(const SysResult& result);

// Copies all of `from` from `from_offset` on to `to` at its position.
[[nodiscard]] SysResult copy_whole(HostFileSystem& host, int from, int to, long long from_offset = 0);

// Flushes the directory `directory` to the disk, so that a name made or
// changed in it lasts.
[[nodiscard]] SysResult sync_directory(HostFileSystem& host, const std::string& directory);

class NewFile {
 public:
  // What the new file could be given of the file it stands for.
  struct Carried {
    bool owner = true;
    bool group = true;
    bool attributes = true;

    [[nodiscard]] bool all() const { return owner && group && attributes; }
  };

  // `target`: the host path whose place the file is to take.
  NewFile(HostFileSystem& host, std::string target);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the file, mode 0600, open for reading and writing.
  [[nodiscard]] ReplacementResult create();
  [[nodiscard]] int descriptor() const { return descriptor_.get(); }
  [[nodiscard]] const std::string& target() const { return target_; }
  [[nodiscard]] const std::string& directory() const { return directory_; }

  // Gives the file the owner, group and attributes of the open file `from`,
  // and its mode last; `carried` says what could not be given. Set-id bits
  // only go with the owner and group they name. With `narrow_if_partial`, a
  // file that could not be given its group or an attribute keeps only the
  // owner's permissions, so it is never more open than `from`.
  [[nodiscard]] ReplacementResult take_over(int from, const FileStatus& from_status, bool narrow_if_partial,
                                            Carried& carried);

  // Names the file (if it has no name yet) and renames it over the target.
  // The descriptor stays open: the file can still be looked at through it.
  // Not flushed: the caller flushes the file before and the directory after.
  [[nodiscard]] ReplacementResult rename_into_place();
  // The hidden name, once it has one and until the rename; empty otherwise.
  [[nodiscard]] const std::string& hidden_path() const { return hidden_path_; }

  // Closes the descriptor and says what the close reported (a write that
  // did not reach the disk can show only there); a hidden name stays until
  // abandon().
  [[nodiscard]] SysResult close();

  // Closes the descriptor; a file not yet renamed goes. Never throws.
  void abandon() noexcept;

 private:
  [[nodiscard]] ReplacementResult take_attributes(int from, const std::vector<std::string>& names, Carried& carried);
  [[nodiscard]] ReplacementResult drop_attributes_not_in(const std::vector<std::string>& names, Carried& carried);
  [[nodiscard]] ReplacementResult give_name();

  HostFileSystem& host_;
  std::string target_;
  std::string directory_;
  Descriptor descriptor_;
  bool unnamed_ = false;
  bool renamed_ = false;
  std::string hidden_path_;
};

}  // namespace conftrade::platform
