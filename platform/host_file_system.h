#pragma once
// The seam between the text-file layer and the host's file calls. Every file
// operation of the program goes through one HostFileSystem, so tests can put
// one in front of the real one that fails a chosen call with a chosen errno.
//
// Calls report failure through `error` (an errno value, 0 for success) and
// never throw; turning host errors into the program's error numbers is the
// file layer's business.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace conftrade::platform {

struct SysResult {
  long long value = 0;  // a descriptor, a byte count, or 0
  int error = 0;        // errno, 0 when the call succeeded

  [[nodiscard]] bool ok() const { return error == 0; }
};

enum class OpenMode {
  kRead,            // an existing file, read only
  kWrite,           // an existing file, write only, not truncated
  kCreate,          // a new file, write only; fails with EEXIST when the name is taken
};

struct FileStatus {
  bool is_directory = false;
  bool is_regular = false;
  bool is_symbolic_link = false;  // only from status(..., follow_links = false)
  unsigned mode = 0;              // permission bits
  unsigned owner = 0;
  unsigned group = 0;
  long long size = 0;
  // Together they tell one file from another, whatever names lead to it.
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

enum class FileCall { kOpen, kRead, kWrite, kTruncate, kSync, kClose, kRename, kRemove, kStatus, kListDirectory, kSetOwnerAndMode, kReadLink };

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  // `permissions` is used by kCreate only.
  virtual SysResult open(const std::string& path, OpenMode mode, unsigned permissions = 0666) = 0;
  virtual SysResult read(int descriptor, std::span<std::byte> buffer) = 0;
  virtual SysResult write(int descriptor, std::span<const std::byte> data) = 0;
  virtual SysResult truncate(int descriptor, long long length) = 0;
  // Flushes the file, or a directory opened with open_directory, to the disk.
  virtual SysResult sync(int descriptor) = 0;
  // The descriptor is released even when the call reports an error.
  virtual SysResult close(int descriptor) = 0;
  // Counted and failed as a FileCall::kOpen.
  virtual SysResult open_directory(const std::string& path) = 0;
  // Replaces `to` by `from` in one step.
  virtual SysResult rename(const std::string& from, const std::string& to) = 0;
  virtual SysResult remove(const std::string& path) = 0;
  virtual SysResult status(const std::string& path, FileStatus& status, bool follow_links = true) = 0;
  // Counted and failed as a FileCall::kStatus.
  virtual SysResult descriptor_status(int descriptor, FileStatus& status) = 0;
  // Gives the mode and, where the process may, the owner and group to an open file.
  virtual SysResult set_owner_and_mode(int descriptor, unsigned owner, unsigned group, unsigned mode) = 0;
  virtual SysResult read_link(const std::string& path, std::string& target) = 0;
  // The names in a directory, without "." and "..".
  virtual SysResult list_directory(const std::string& path, std::vector<std::string>& names) = 0;
  // The process's working directory, an absolute host path; empty when the
  // host cannot tell it (the directory was removed). Not a FileCall.
  virtual std::string current_directory() = 0;
};

}  // namespace conftrade::platform
