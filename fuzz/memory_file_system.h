/*
 * Answers the host's file calls from a string, with failures given as errno values in the
 * SysResult. A caller opens the file, reads or seeks, and closes it; open_ and position_ carry the
 * state between these calls. Calls that would change the file or the directory are refused, while
 * lock and the status calls answer as for an ordinary file.
 */
#pragma once
// A HostFileSystem holding one read-only file in memory, in one directory
// that is also the working directory, so the text-file layer can read fuzzed
// bytes without touching the disk. Reads hand out at most `read_chunk` bytes
// at a time, as a host may, to move the buffer boundaries around.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_file_system.h"

namespace conftrade::fuzzing {

class MemoryFileSystem final : public platform::HostFileSystem {
 public:
  static constexpr const char* kDirectory = "/memory";
  static constexpr const char* kFileName = "LINES.TXT";

  MemoryFileSystem(std::string contents, std::size_t read_chunk)
      : contents_(std::move(contents)), read_chunk_(std::max<std::size_t>(read_chunk, 1)) {}

  // Counts the reads on the open descriptor, those that return 0 bytes at the end included;
  // refused reads do not count.
  [[nodiscard]] int reads() const { return reads_; }

  platform::SysResult open(const std::string& path, platform::OpenMode mode, unsigned /*permissions*/) override {
    // The path is compared as a whole string, so the bare file name is not found; callers must
    // pass the full path.
    if (path != file_path()) {
      return {-1, ENOENT};
    }
    if (mode != platform::OpenMode::kRead) {
      return {-1, EACCES};
    }
    // There is one position_ for the one descriptor, so a second open fails until close is called.
    if (open_) {
      return {-1, EMFILE};
    }
    open_ = true;
    position_ = 0;
    return {kDescriptor, 0};
  }

  platform::SysResult read(int descriptor, std::span<std::byte> buffer) override {
    if (!open_ || descriptor != kDescriptor) {
      return {-1, EBADF};
    }
    ++reads_;
    // With 10 bytes, a chunk of 4 and a buffer of 8, successive reads return 4, 4, 2 and then 0.
    // The subtraction cannot wrap, because position_ never passes the size.
    const std::size_t count = std::min({buffer.size(), read_chunk_, contents_.size() - position_});
    std::memcpy(buffer.data(), contents_.data() + position_, count);
    position_ += count;
    return {static_cast<long long>(count), 0};
  }

  platform::SysResult write(int, std::span<const std::byte>) override { return {-1, EBADF}; }
  platform::SysResult truncate(int, long long) override { return {-1, EBADF}; }
  platform::SysResult sync(int) override { return {-1, EINVAL}; }
  platform::SysResult seek(int descriptor, long long offset) override {
    if (!open_ || descriptor != kDescriptor || offset < 0) {
      // On the open descriptor only a negative offset can have failed, hence EINVAL; any other
      // descriptor gets EBADF.
      return {-1, open_ && descriptor == kDescriptor ? EINVAL : EBADF};
    }
    // An offset past the end is held at the end, which read relies on, but the result reports the
    // offset asked for: seeking to 50 in 10 bytes returns 50, and the next read gives 0.
    position_ = std::min(static_cast<std::size_t>(offset), contents_.size());
    return {offset, 0};
  }
  platform::SysResult reserve(int, long long) override { return {-1, EBADF}; }
  // The one file is only ever read: as on a file system mounted read-only.
  platform::SysResult write_barriers(int, platform::WriteBarriers& barriers) override {
    barriers = {};
    barriers.read_only_file_system = true;
    return {};
  }

  platform::SysResult close(int descriptor) override {
    // A second close fails with EBADF. position_ is left alone here, since open resets it.
    if (!open_ || descriptor != kDescriptor) {
      return {-1, EBADF};
    }
    open_ = false;
    return {};
  }

  platform::SysResult open_directory(const std::string&) override { return {-1, EACCES}; }
  platform::SysResult rename(const std::string&, const std::string&) override { return {-1, EROFS}; }
  platform::SysResult remove(const std::string&) override { return {-1, EROFS}; }

  platform::SysResult status(const std::string& path, platform::FileStatus& status, bool) override {
    // Cleared first, so an unknown path leaves no old values behind. There are no links here, so
    // the last argument makes no difference.
    status = {};
    if (path == kDirectory || path == "/") {
      status.is_directory = true;
      return {};
    }
    if (path == file_path()) {
      describe_file(status);
      return {};
    }
    return {-1, ENOENT};
  }

  platform::SysResult descriptor_status(int descriptor, platform::FileStatus& status) override {
    if (!open_ || descriptor != kDescriptor) {
      return {-1, EBADF};
    }
    describe_file(status);
    return {};
  }

  platform::SysResult set_mode(int, unsigned) override { return {-1, EPERM}; }
  platform::SysResult set_owner(int, unsigned, unsigned) override { return {-1, EPERM}; }
  platform::SysResult link(int, const std::string&) override { return {-1, EROFS}; }
  platform::SysResult copy(int, long long, int) override { return {-1, EBADF}; }
  platform::SysResult list_attributes(int, std::vector<std::string>& names) override {
    names.clear();
    // An empty list is a success: the file has no attributes, which is also why get_attribute
    // answers ENODATA.
    return {};
  }
  platform::SysResult get_attribute(int, const std::string&, std::string&) override { return {-1, ENODATA}; }
  platform::SysResult set_attribute(int, const std::string&, const std::string&) override { return {-1, EROFS}; }
  platform::SysResult remove_attribute(int, const std::string&) override { return {-1, EROFS}; }
  // Succeeds at once for any descriptor; no other run can hold the lock.
  platform::SysResult lock(int) override { return {}; }
  // EINVAL is what readlink gives for a path that is not a symbolic link.
  platform::SysResult read_link(const std::string&, std::string&) override { return {-1, EINVAL}; }

  platform::SysResult list_directory(const std::string& path, std::vector<std::string>& names) override {
    if (path != kDirectory) {
      return {-1, ENOENT};
    }
    names = {kFileName};
    return {};
  }

  std::string current_directory() override { return kDirectory; }

 private:
  static constexpr int kDescriptor = 3;

  static std::string file_path() { return std::string(kDirectory) + "/" + kFileName; }

  void describe_file(platform::FileStatus& status) const {
    status = {};
    status.is_regular = true;
    status.mode = 0444;
    status.size = static_cast<long long>(contents_.size());
    // Fixed numbers, so status by path and by descriptor show the same identity and a comparison
    // of the two matches.
    status.device = 1;
    status.inode = 1;
  }

  std::string contents_;
  std::size_t read_chunk_;
  // Stays between 0 and the size of contents_; read and seek both keep to this.
  std::size_t position_ = 0;
  bool open_ = false;
  int reads_ = 0;
};

}  // namespace conftrade::fuzzing
