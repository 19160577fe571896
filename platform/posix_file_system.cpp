#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace conftrade::platform {
namespace {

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
    if (value >= 0 || errno != EINTR) {
      return from_call(value);
    }
  }
}

void fill_status(const struct stat& host, FileStatus& status) {
  status.is_directory = S_ISDIR(host.st_mode);
  status.is_regular = S_ISREG(host.st_mode);
  status.is_symbolic_link = S_ISLNK(host.st_mode);
  status.mode = static_cast<unsigned>(host.st_mode & 07777);
  status.owner = static_cast<unsigned>(host.st_uid);
  status.group = static_cast<unsigned>(host.st_gid);
  status.size = static_cast<long long>(host.st_size);
  status.device = static_cast<unsigned long long>(host.st_dev);
  status.inode = static_cast<unsigned long long>(host.st_ino);
}

}  // namespace

SysResult PosixFileSystem::open(const std::string& path, OpenMode mode, unsigned permissions) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case OpenMode::kRead:
      // Not blocking, so that a named pipe without a writer cannot hang the
      // open; the file layer refuses anything but a regular file anyway.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case OpenMode::kWrite:
      flags |= O_WRONLY | O_NONBLOCK;
      break;
    case OpenMode::kCreate:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  SysResult result = retrying([&] { return ::open(path.c_str(), flags, static_cast<mode_t>(permissions)); });
  if (result.ok() && (flags & O_NONBLOCK) != 0) {
    const int descriptor = static_cast<int>(result.value);
    const int current = ::fcntl(descriptor, F_GETFL);
    if (current < 0 || ::fcntl(descriptor, F_SETFL, current & ~O_NONBLOCK) < 0) {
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

SysResult PosixFileSystem::write(int descriptor, std::span<const std::byte> data) {
  return retrying([&] { return static_cast<long long>(::write(descriptor, data.data(), data.size())); });
}

SysResult PosixFileSystem::truncate(int descriptor, long long length) {
  return retrying([&] { return static_cast<long long>(::ftruncate(descriptor, static_cast<off_t>(length))); });
}

SysResult PosixFileSystem::sync(int descriptor) {
  return retrying([&] { return static_cast<long long>(::fsync(descriptor)); });
}

SysResult PosixFileSystem::close(int descriptor) {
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

SysResult PosixFileSystem::remove(const std::string& path) {
  return retrying([&] { return static_cast<long long>(::unlink(path.c_str())); });
}

SysResult PosixFileSystem::status(const std::string& path, FileStatus& status, bool follow_links) {
  struct stat host {};
  const SysResult result = retrying([&] {
    return static_cast<long long>(follow_links ? ::stat(path.c_str(), &host) : ::lstat(path.c_str(), &host));
  });
  if (result.ok()) {
    fill_status(host, status);
  }
  return result;
}

SysResult PosixFileSystem::descriptor_status(int descriptor, FileStatus& status) {
  struct stat host {};
  const SysResult result = retrying([&] { return static_cast<long long>(::fstat(descriptor, &host)); });
  if (result.ok()) {
    fill_status(host, status);
  }
  return result;
}

SysResult PosixFileSystem::set_owner_and_mode(int descriptor, unsigned owner, unsigned group, unsigned mode) {
  // The owner first: a change of owner may clear the set-id bits the mode
  // then gives back. Only a privileged process may give a file away, and
  // only a member may give it a group, so refusals here are expected and
  // leave the file with what the process may give it.
  if (::fchown(descriptor, static_cast<uid_t>(owner), static_cast<gid_t>(group)) < 0 &&
      (errno == EPERM || errno == EINVAL)) {
    (void)::fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(group));
  }
  return retrying([&] { return static_cast<long long>(::fchmod(descriptor, static_cast<mode_t>(mode & 07777))); });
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

std::string PosixFileSystem::current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace conftrade::platform
