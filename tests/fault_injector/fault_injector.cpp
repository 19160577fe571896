// A library for LD_PRELOAD that makes the k-th call of one kind of file call
// fail, in the real program on the real kernel:
//
//   CONFTRADE_FAULT=write:3:5     the 3rd write fails with errno 5 (EIO)
//   CONFTRADE_FAULT=write:3:-9    the process takes signal 9 (SIGKILL) on
//                                 entry to the 3rd write, as a kill would
//   CONFTRADE_FAULT_COUNTS=PATH   at the end, the count of each kind is
//                                 written to PATH, one "kind count" a line
//
// The kinds: write, fsync, rename, linkat, ftruncate, fallocate, close,
// copy_file_range, renameat2, unlink. Calls on standard input, output and error are neither
// counted nor failed, nor are those on anything but files and folders (a
// terminal, a pipe): the words and the screen reach their reader. A close
// that fails still releases its descriptor, as the kernel's does.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind {
  kWrite,
  kFsync,
  kRename,
  kLinkat,
  kFtruncate,
  kFallocate,
  kClose,
  kCopyFileRange,
  kRenameat2,
  kUnlink,
  kKinds
};
constexpr std::array<const char*, kKinds> kNames = {"write",     "fsync", "rename",          "linkat",    "ftruncate",
                                                    "fallocate", "close", "copy_file_range", "renameat2", "unlink"};

struct Plan {
  int kind = -1;
  long nth = 0;
  int error = 0;
  std::array<long, kKinds> counts{};
  bool read = false;
};
Plan plan;

void read_plan() {
  if (plan.read) {
    return;
  }
  plan.read = true;
  const char* fault = std::getenv("CONFTRADE_FAULT");
  if (fault == nullptr) {
    return;
  }
  char name[32] = {};
  long nth = 0;
  int error = 0;
  if (std::sscanf(fault, "%31[^:]:%ld:%d", name, &nth, &error) != 3) {
    return;
  }
  for (int k = 0; k < kKinds; ++k) {
    if (std::strcmp(name, kNames[static_cast<std::size_t>(k)]) == 0) {
      plan.kind = k;
      plan.nth = nth;
      plan.error = error;
    }
  }
}

// Whether a call on `fd` takes part: a file or a folder past the standard three.
bool counted_descriptor(int fd) {
  if (fd <= STDERR_FILENO) {
    return false;
  }
  struct stat status {};
  return fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

// Counts a call of `kind`; the errno it is to fail with, or 0. A planned
// signal is taken here, before the call is made.
int count(Kind kind) {
  read_plan();
  const long now = ++plan.counts[static_cast<std::size_t>(kind)];
  if (plan.kind != kind || now != plan.nth) {
    return 0;
  }
  if (plan.error < 0) {
    ::kill(::getpid(), -plan.error);
  }
  return plan.error;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

struct CountsAtExit {
  ~CountsAtExit() {
    const char* path = std::getenv("CONFTRADE_FAULT_COUNTS");
    if (path == nullptr) {
      return;
    }
    if (std::FILE* out = std::fopen(path, "w")) {
      for (int k = 0; k < kKinds; ++k) {
        std::fprintf(out, "%s %ld\n", kNames[static_cast<std::size_t>(k)], plan.counts[static_cast<std::size_t>(k)]);
      }
      std::fclose(out);
    }
  }
} counts_at_exit;

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (counted_descriptor(fd)) {
    if (const int error = count(kWrite)) {
      errno = error;
      return -1;
    }
  }
  return next(fd, data, size);
}

int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  if (counted_descriptor(fd)) {
    if (const int error = count(kFsync)) {
      errno = error;
      return -1;
    }
  }
  return next(fd);
}

int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  if (const int error = count(kRename)) {
    errno = error;
    return -1;
  }
  return next(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (const int error = count(kLinkat)) {
    errno = error;
    return -1;
  }
  return next(from_dir, from, to_dir, to, flags);
}

int ftruncate(int fd, off_t length) {
  static const auto next = real<int (*)(int, off_t)>("ftruncate");
  if (counted_descriptor(fd)) {
    if (const int error = count(kFtruncate)) {
      errno = error;
      return -1;
    }
  }
  return next(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  static const auto next = real<int (*)(int, int, off_t, off_t)>("fallocate");
  if (counted_descriptor(fd)) {
    if (const int error = count(kFallocate)) {
      errno = error;
      return -1;
    }
  }
  return next(fd, mode, offset, length);
}

ssize_t copy_file_range(int from, off64_t* from_offset, int to, off64_t* to_offset, size_t size, unsigned flags) {
  static const auto next = real<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
  if (counted_descriptor(to)) {
    if (const int error = count(kCopyFileRange)) {
      errno = error;
      return -1;
    }
  }
  return next(from, from_offset, to, to_offset, size, flags);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (const int error = count(kRenameat2)) {
    errno = error;
    return -1;
  }
  return next(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  static const auto next = real<int (*)(const char*)>("unlink");
  if (const int error = count(kUnlink)) {
    errno = error;
    return -1;
  }
  return next(path);
}

int close(int fd) {
  static const auto next = real<int (*)(int)>("close");
  const bool counted = counted_descriptor(fd);
  const int result = next(fd);
  if (counted) {
    if (const int error = count(kClose)) {
      errno = error;
      return -1;
    }
  }
  return result;
}

}  // extern "C"
