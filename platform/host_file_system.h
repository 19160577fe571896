#pragma once
// The seam between the file layers and the host's file calls. Every file
// operation of the program goes through one HostFileSystem, so tests can put
// one in front of the real one that fails a chosen call with a chosen errno.
//
// Calls report failure through `error` (an errno value, 0 for success) and
// never throw. A call that a signal interrupted is made again below the seam,
// so EINTR never comes out of it. Turning host errors into the program's
// error numbers is the file layer's business.

#include <cerrno>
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
  kRead,  // an existing file, read only
  // As kRead, for a name the program made itself: never through a symbolic
  // link there (ELOOP), nor a pipe or device's open that could hang.
  kReadNotFollowing,
  kWrite,      // an existing file, write only, not truncated
  kReadWrite,  // an existing file, read and write, not truncated
  kCreate,     // a new file, read and write; fails with EEXIST when the name is taken
  // A new file without a name in the directory `path`, read and write; it
  // vanishes at its close unless link gives it a name. EOPNOTSUPP, EISDIR or
  // EINVAL when the file system cannot make one.
  kCreateUnnamed,
};

struct FileStatus {
  bool is_directory = false;
  bool is_regular = false;
  bool is_symbolic_link = false;  // only from status(..., follow_links = false)
  unsigned mode = 0;              // permission bits
  unsigned owner = 0;
  unsigned group = 0;
  long long size = 0;
  unsigned long long links = 0;  // names the file has
  // Together they tell one file from another, whatever names lead to it.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // In nanoseconds since the epoch: the last change of the content, and the
  // last change of anything about the file (content, names, mode, attributes).
  long long modified_ns = 0;
  long long changed_ns = 0;
};

// What keeps a file from being written or replaced, whatever its mode says.
struct WriteBarriers {
  bool read_only_file_system = false;
  bool immutable = false;
  bool append_only = false;

  [[nodiscard]] bool any() const { return read_only_file_system || immutable || append_only; }
};

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  // `permissions` is used by kCreate and kCreateUnnamed only.
  virtual SysResult open(const std::string& path, OpenMode mode, unsigned permissions = 0666) = 0;
  virtual SysResult read(int descriptor, std::span<std::byte> buffer) = 0;
  virtual SysResult write(int descriptor, std::span<const std::byte> data) = 0;
  virtual SysResult truncate(int descriptor, long long length) = 0;
  // Moves an open file's position to `offset` from its start.
  virtual SysResult seek(int descriptor, long long offset) = 0;
  // Sets aside room on the disk for the first `length` bytes of an open
  // file, so that writing them cannot run out of space. Neither the file's
  // size nor a byte of it changes. EOPNOTSUPP where the file system cannot
  // set room aside.
  virtual SysResult reserve(int descriptor, long long length) = 0;
  // What stops an open file from being written: its file system mounted
  // read-only, the immutable or append-only attribute. Attributes that the
  // file system does not keep count as not set.
  virtual SysResult write_barriers(int descriptor, WriteBarriers& barriers) = 0;
  // Flushes the file, or a directory opened with open_directory, to the disk.
  virtual SysResult sync(int descriptor) = 0;
  // The descriptor is released even when the call reports an error.
  virtual SysResult close(int descriptor) = 0;
  virtual SysResult open_directory(const std::string& path) = 0;
  // Replaces `to` by `from` in one step.
  virtual SysResult rename(const std::string& from, const std::string& to) = 0;
  // Swaps the files the two names lead to, in one step; ENOSYS (or the
  // host's EINVAL) where the file system cannot.
  virtual SysResult exchange(const std::string& a, const std::string& b) {
    (void)a;
    (void)b;
    return {0, ENOSYS};
  }
  virtual SysResult remove(const std::string& path) = 0;
  virtual SysResult status(const std::string& path, FileStatus& status, bool follow_links = true) = 0;
  virtual SysResult descriptor_status(int descriptor, FileStatus& status) = 0;
  // The permission bits of an open file.
  virtual SysResult set_mode(int descriptor, unsigned mode) = 0;
  // Gives an open file to an owner and a group. Only a privileged process may
  // give a file away and only a member may give it a group: EPERM then, and
  // the file keeps what it had.
  virtual SysResult set_owner(int descriptor, unsigned owner, unsigned group) = 0;
  virtual SysResult read_link(const std::string& path, std::string& target) = 0;
  // The names in a directory, without "." and "..".
  virtual SysResult list_directory(const std::string& path, std::vector<std::string>& names) = 0;
  // Gives the nameless file of an open kCreateUnnamed descriptor the name
  // `path`; EEXIST when the name is taken.
  virtual SysResult link(int descriptor, const std::string& path) = 0;
  // Copies bytes of `from`, starting at `from_offset`, to `to` at its own
  // position, which moves on; `from`'s position stays. Gives the count
  // copied by this call, 0 at the end of `from`; a caller repeats it.
  virtual SysResult copy(int from, long long from_offset, int to) = 0;
  // Copies at most `length` bytes of `from`, starting at `from_offset`, to
  // `to` at its own position, which moves on, in the kernel only (the bytes
  // never pass through the process); `from`'s position stays. Gives the
  // count copied by this call, 0 at the end of `from`. EOPNOTSUPP where the
  // kernel cannot copy between these two files: the caller writes the bytes
  // itself.
  virtual SysResult copy_range(int from, long long from_offset, long long length, int to) {
    (void)from;
    (void)from_offset;
    (void)length;
    (void)to;
    return {0, EOPNOTSUPP};
  }
  // The extended attributes of an open file (access lists live among them);
  // none, without error, where the file system keeps none.
  virtual SysResult list_attributes(int descriptor, std::vector<std::string>& names) = 0;
  virtual SysResult get_attribute(int descriptor, const std::string& name, std::string& value) = 0;
  virtual SysResult set_attribute(int descriptor, const std::string& name, const std::string& value) = 0;
  virtual SysResult remove_attribute(int descriptor, const std::string& name) = 0;
  // An exclusive lock on an open file or directory, not waiting for it:
  // EWOULDBLOCK when another open description holds it. It goes with the
  // descriptor's close.
  virtual SysResult lock(int descriptor) = 0;
  // The kind of file system an open file lives on, as statfs numbers it
  // (f_type: NFS_SUPER_MAGIC, FUSE_SUPER_MAGIC, ...). ENOSYS where the host
  // cannot tell, as by default.
  virtual SysResult file_system_type(int descriptor, unsigned long long& type) {
    (void)descriptor;
    type = 0;
    return {0, ENOSYS};
  }
  // The process's working directory, an absolute host path; empty when the
  // host cannot tell it (the directory was removed). Not a FileCall.
  virtual std::string current_directory() = 0;

  // For speed only: none of these changes what a file holds or when it is
  // durable, and a host may take them as no more than their defaults.
  //
  // Starts writing the descriptor's changed pages to the disk, without
  // waiting: a later sync has less left to wait for.
  virtual void start_writeback(int descriptor) { (void)descriptor; }
  // A hold on what path names now (a link itself, not followed), so that a
  // rename over path leaves its blocks to be freed at release_later rather
  // than at once. -1 when nothing is held.
  virtual int hold(const std::string& path) {
    (void)path;
    return -1;
  }
  // Closes a descriptor whose close has nothing to report (a hold, a file
  // only read from) where the main path need not wait for it: freeing the
  // blocks of a file whose last name went may wait for the disk. Done before
  // the host goes.
  virtual void release_later(int descriptor) { (void)close(descriptor); }
};

}  // namespace conftrade::platform
