#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/write_all.h"

namespace conftrade::platform {
namespace {

// Must run straight after the call it judges, since another library call in between could
// overwrite errno.
SysResult from_call(long long value) {
  if (value < 0) {
    return {0, errno};
  }
  return {value, 0};
}

// Repeats a call that a signal interrupted.
template <typename Call>
SysResult retrying(Call call) {
  for (;;) {
    const long long value = call();
    // errno means something only after a negative return, so a success ends the loop even if an
    // older EINTR still stands there.
    if (value >= 0 || errno != EINTR) {
      return from_call(value);
    }
  }
}

void fill_status(const struct stat& host, FileStatus& status) {
  status.is_directory = S_ISDIR(host.st_mode);
  status.is_regular = S_ISREG(host.st_mode);
  status.is_symbolic_link = S_ISLNK(host.st_mode);
  // Drops the file type bits and keeps permissions, set-id and sticky bits: 0100644 becomes 0644.
  status.mode = static_cast<unsigned>(host.st_mode & 07777);
  status.owner = static_cast<unsigned>(host.st_uid);
  status.group = static_cast<unsigned>(host.st_gid);
  status.size = static_cast<long long>(host.st_size);
  status.links = static_cast<unsigned long long>(host.st_nlink);
  status.device = static_cast<unsigned long long>(host.st_dev);
  status.inode = static_cast<unsigned long long>(host.st_ino);
  constexpr long long kNanosecondsPerSecond = 1'000'000'000;
  // Seconds and nanoseconds become one number, so two times compare with a single test: 2 s and 5
  // ns give 2'000'000'005.
  status.modified_ns = static_cast<long long>(host.st_mtim.tv_sec) * kNanosecondsPerSecond + host.st_mtim.tv_nsec;
  status.changed_ns = static_cast<long long>(host.st_ctim.tv_sec) * kNanosecondsPerSecond + host.st_ctim.tv_nsec;
}

// The size-then-fetch calls of the extended attributes, repeated while the
// list or value grows between the two.
template <typename Call>
SysResult sized_fetch(std::string& buffer, Call call) {
  for (;;) {
    // A null buffer of size 0 asks only for the size needed.
    const SysResult size = retrying([&] { return static_cast<long long>(call(nullptr, 0)); });
    if (!size.ok()) {
      return size;
    }
    buffer.assign(static_cast<std::size_t>(size.value), '\0');
    // An empty result must end here: fetching with size 0 would only ask for the size again.
    if (size.value == 0) {
      return {};
    }
    const SysResult fetched = retrying([&] { return static_cast<long long>(call(buffer.data(), buffer.size())); });
    if (fetched.ok()) {
      // The list or value may have shrunk since its size was asked, so the buffer is cut to what
      // really came.
      buffer.resize(static_cast<std::size_t>(fetched.value));
      return {};
    }
    // ERANGE says it has outgrown the buffer in the meantime, so the loop asks for the size anew;
    // any other error is final.
    if (fetched.error != ERANGE) {
      return fetched;
    }
  }
}

bool attributes_unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

std::string descriptor_path(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

SysResult PosixFileSystem::open(const std::string& path, OpenMode mode, unsigned permissions) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case OpenMode::kRead:
      // Not blocking, so that a named pipe without a writer cannot hang the
      // open; the file layer refuses anything but a regular file anyway.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case OpenMode::kReadNotFollowing:
      flags |= O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
      break;
    case OpenMode::kWrite:
      flags |= O_WRONLY | O_NONBLOCK;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR | O_NONBLOCK;
      break;
    case OpenMode::kCreate:
      // Never through a link planted under the new name.
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case OpenMode::kCreateUnnamed:
      flags |= O_RDWR | O_TMPFILE;
      break;
  }
  SysResult result = retrying([&] { return ::open(path.c_str(), flags, static_cast<mode_t>(permissions)); });
  if (result.ok() && (flags & O_NONBLOCK) != 0) {
    // The open's own flags less O_NONBLOCK: F_SETFL changes only the status
    // flags among them, and none but O_NONBLOCK is set, so nothing need be
    // asked first.
    const int descriptor = static_cast<int>(result.value);
    if (::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
      const int error = errno;
      ::close(descriptor);
      return {0, error};
    }
  }
  return result;
}

SysResult PosixFileSystem::read(int descriptor, std::span<std::byte> buffer) {
  return retrying([&] { return static_cast<long long>(::read(descriptor, buffer.data(), buffer.size())); });
}

// May store fewer bytes than given; the count returned says where the caller has to go on.
SysResult PosixFileSystem::write(int descriptor, std::span<const std::byte> data) {
  return retrying([&] { return static_cast<long long>(::write(descriptor, data.data(), data.size())); });
}

SysResult PosixFileSystem::truncate(int descriptor, long long length) {
  return retrying([&] { return static_cast<long long>(::ftruncate(descriptor, static_cast<off_t>(length))); });
}

SysResult PosixFileSystem::seek(int descriptor, long long offset) {
  return from_call(static_cast<long long>(::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET)));
}

SysResult PosixFileSystem::reserve(int descriptor, long long length) {
  if (length <= 0) {
    return {};
  }
  // Kept at its size: blocks set aside past the end are the file's, yet it
  // reads as before until it is written.
  return retrying([&] {
    return static_cast<long long>(::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)));
  });
}

SysResult PosixFileSystem::write_barriers(int descriptor, WriteBarriers& barriers) {
  barriers = {};
  struct statvfs volume {};
  const SysResult described = retrying([&] { return static_cast<long long>(::fstatvfs(descriptor, &volume)); });
  if (!described.ok()) {
    return described;
  }
  barriers.read_only_file_system = (volume.f_flag & ST_RDONLY) != 0;
  int flags = 0;
  const SysResult asked =
      retrying([&] { return static_cast<long long>(::ioctl(descriptor, FS_IOC_GETFLAGS, &flags)); });
  if (!asked.ok()) {
    // A file system without such attributes (or a special file): none set.
    return (asked.error == ENOTTY || asked.error == EOPNOTSUPP || asked.error == ENOTSUP || asked.error == EINVAL ||
            asked.error == ENOSYS)
               ? SysResult{}
               : asked;
  }
  barriers.immutable = (flags & FS_IMMUTABLE_FL) != 0;
  barriers.append_only = (flags & FS_APPEND_FL) != 0;
  return {};
}

SysResult PosixFileSystem::sync(int descriptor) {
  return retrying([&] { return static_cast<long long>(::fsync(descriptor)); });
}

SysResult PosixFileSystem::close(int descriptor) {
  // An EINTR counts as closed: Linux has already let go of the descriptor, and its number may soon
  // belong to another file.
  if (::close(descriptor) < 0 && errno != EINTR) {
    return {0, errno};
  }
  return {};
}

SysResult PosixFileSystem::open_directory(const std::string& path) {
  return retrying([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

SysResult PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return retrying([&] { return static_cast<long long>(::rename(from.c_str(), to.c_str())); });
}

// Both names must exist on one file system. They swap in one step, so neither is missing at any
// moment.
SysResult PosixFileSystem::exchange(const std::string& a, const std::string& b) {
  return retrying(
      [&] { return static_cast<long long>(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE)); });
}

SysResult PosixFileSystem::remove(const std::string& path) {
  return retrying([&] { return static_cast<long long>(::unlink(path.c_str())); });
}

SysResult PosixFileSystem::status(const std::string& path, FileStatus& status, bool follow_links) {
  struct stat host {};
  const SysResult result = retrying([&] {
    return static_cast<long long>(follow_links ? ::stat(path.c_str(), &host) : ::lstat(path.c_str(), &host));
  });
  // On failure the caller's status keeps what it held before.
  if (result.ok()) {
    fill_status(host, status);
  }
  return result;
}

SysResult PosixFileSystem::file_system_type(int descriptor, unsigned long long& type) {
  struct statfs volume {};
  const SysResult described = retrying([&] { return static_cast<long long>(::fstatfs(descriptor, &volume)); });
  // f_type is a signed word on some hosts: the magic numbers are read as
  // their 32 bits.
  type = described.ok() ? static_cast<unsigned long long>(static_cast<std::uint32_t>(volume.f_type)) : 0;
  return described;
}

SysResult PosixFileSystem::descriptor_status(int descriptor, FileStatus& status) {
  struct stat host {};
  const SysResult result = retrying([&] { return static_cast<long long>(::fstat(descriptor, &host)); });
  if (result.ok()) {
    fill_status(host, status);
  }
  return result;
}

SysResult PosixFileSystem::set_mode(int descriptor, unsigned mode) {
  return retrying([&] { return static_cast<long long>(::fchmod(descriptor, static_cast<mode_t>(mode & 07777))); });
}

SysResult PosixFileSystem::set_owner(int descriptor, unsigned owner, unsigned group) {
  const SysResult given = retrying([&] {
    return static_cast<long long>(::fchown(descriptor, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
  });
  if (given.error == EINVAL) {
    // An owner or group the file system cannot represent: as refused.
    return {0, EPERM};
  }
  return given;
}

SysResult PosixFileSystem::read_link(const std::string& path, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {0, errno};
    }
    // readlink cuts a long target silently and adds no NUL, so a full buffer may hold only part of
    // it. A target of 255 bytes is accepted at once; one of exactly 256 goes round again with 512.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      target = std::move(buffer);
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

SysResult PosixFileSystem::list_directory(const std::string& path, std::vector<std::string>& names) {
  std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), ::closedir);
  if (!directory) {
    return {0, errno};
  }
  names.clear();
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end;
    // only a zero set beforehand tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) {
        return {0, errno};
      }
      return {};
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
}

SysResult PosixFileSystem::link(int descriptor, const std::string& path) {
  // The documented way to name an O_TMPFILE file without privileges:
  // linkat through the descriptor's /proc entry, following that one link.
  const std::string source = descriptor_path(descriptor);
  return retrying([&] {
    return static_cast<long long>(::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW));
  });
}

SysResult PosixFileSystem::copy_range(int from, long long from_offset, long long length, int to) {
  // A big step per call: the kernel copies (or shares, on a file system with
  // reflinks) without the bytes passing through the process.
  constexpr long long kKernelCopyStep = 1LL << 30;
  if (!kernel_copy_) {
    return {0, EOPNOTSUPP};
  }
  off64_t offset = static_cast<off64_t>(from_offset);
  const auto step = static_cast<std::size_t>(std::clamp(length, 0LL, kKernelCopyStep));
  const SysResult copied =
      retrying([&] { return static_cast<long long>(::copy_file_range(from, &offset, to, nullptr, step, 0)); });
  // Refused for this pair of files (other file systems on an old kernel,
  // special files).
  if (!copied.ok() && (copied.error == ENOSYS || copied.error == EXDEV || copied.error == EINVAL ||
                       copied.error == EOPNOTSUPP || copied.error == EBADF)) {
    return {0, EOPNOTSUPP};
  }
  return copied;
}

SysResult PosixFileSystem::copy(int from, long long from_offset, int to) {
  constexpr long long kKernelCopyStep = 1LL << 30;
  if (const SysResult copied = copy_range(from, from_offset, kKernelCopyStep, to); copied.error != EOPNOTSUPP) {
    return copied;
  }
  // The kernel cannot copy between these two: read and write instead.
  constexpr std::size_t kCopyBufferSize = 64 * 1024;
  std::array<std::byte, kCopyBufferSize> buffer;
  const SysResult read = retrying([&] {
    return static_cast<long long>(::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(from_offset)));
  });
  if (!read.ok() || read.value == 0) {
    return read;
  }
  const SysResult written = write_all(*this, to, std::span(buffer.data(), static_cast<std::size_t>(read.value)));
  return written.ok() ? read : written;
}

SysResult PosixFileSystem::list_attributes(int descriptor, std::vector<std::string>& names) {
  names.clear();
  std::string list;
  const SysResult listed =
      sized_fetch(list, [&](char* data, std::size_t size) { return ::flistxattr(descriptor, data, size); });
  if (!listed.ok()) {
    // Where attributes are not supported, the file simply has none: success with an empty list.
    return attributes_unsupported(listed.error) ? SysResult{} : listed;
  }
  // Names each end with a NUL.
  for (std::size_t start = 0; start < list.size();) {
    // For "user.a" and "user.b", 14 bytes with their NULs, the ends are found at 6 and 13, and the
    // starts go 0, 7, 14, where the loop stops.
    const std::size_t end = list.find('\0', start);
    const std::size_t stop = end == std::string::npos ? list.size() : end;
    if (stop > start) {
      names.emplace_back(list, start, stop - start);
    }
    start = stop + 1;
  }
  return {};
}

SysResult PosixFileSystem::get_attribute(int descriptor, const std::string& name, std::string& value) {
  return sized_fetch(value,
                     [&](char* data, std::size_t size) { return ::fgetxattr(descriptor, name.c_str(), data, size); });
}

SysResult PosixFileSystem::set_attribute(int descriptor, const std::string& name, const std::string& value) {
  return retrying(
      [&] { return static_cast<long long>(::fsetxattr(descriptor, name.c_str(), value.data(), value.size(), 0)); });
}

SysResult PosixFileSystem::remove_attribute(int descriptor, const std::string& name) {
  return retrying([&] { return static_cast<long long>(::fremovexattr(descriptor, name.c_str())); });
}

// Does not wait: a lock held elsewhere gives EWOULDBLOCK at once. The lock belongs to the open
// file, so it lasts until the last descriptor sharing that open is closed.
SysResult PosixFileSystem::lock(int descriptor) {
  return retrying([&] { return static_cast<long long>(::flock(descriptor, LOCK_EX | LOCK_NB)); });
}

std::string PosixFileSystem::current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Cuts off the unused zeros behind the path; an ERANGE below doubles the buffer, and any
      // other failure gives an empty string.
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Offset 0 with length 0 means the whole file. The call starts writing changed pages but promises
// nothing about their arrival, so it cannot stand in for sync.
void PosixFileSystem::start_writeback(int descriptor) {
  // Only a hint: where the call is refused, the sync does all the waiting.
  (void)::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// With O_NOFOLLOW a symbolic link is held itself, not the file it leads to. A failure gives -1 and
// its reason is dropped.
int PosixFileSystem::hold(const std::string& path) {
  // A path descriptor opens nothing for reading or writing, so no device or
  // FIFO there is woken, yet it keeps the file it names from being freed.
  const SysResult held =
      retrying([&] { return static_cast<long long>(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)); });
  return held.ok() ? static_cast<int>(held.value) : -1;
}

// Takes the descriptor over: the caller must not use or close it afterwards.
void PosixFileSystem::release_later(int descriptor) {
  // A small file is freed sooner than a thread is made.
  constexpr long long kFreedAtOnce = 4LL << 20;
  struct stat held {};
  // Below 4 MiB the close happens here; a file of exactly 4 MiB, or one whose size cannot be read,
  // goes to the background.
  if (::fstat(descriptor, &held) == 0 && held.st_size < kFreedAtOnce) {
    (void)::close(descriptor);
    return;
  }
  releases_.close(descriptor);
}

}  // namespace conftrade::platform
