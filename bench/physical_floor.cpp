// The least a safe save of a conference file can cost on this machine. No
// line rules, no screen, no checks; scripted_run measures conftrade against
// both kinds:
//
//   physical_floor FILE COPY1 COPY2
//       the file read once, two new files written from those bytes (the
//       backup and the rewritten file), both made durable, then the folder;
//   physical_floor --link FILE NEW BACKUP
//       the file read once, one new file written from it and made durable,
//       the file linked to a second name (a backup that copies nothing), the
//       new file renamed over the file, then the folder made durable.
//
// All names are in the working folder. The link floor leaves FILE as it
// found it, one name and the same bytes: a second name left on it would send
// the saves measured after it in the same board down the slower path a file
// with other names takes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

[[noreturn]] void fail(const char* what, const char* name) {
  std::fprintf(stderr, "physical_floor: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

void write_all(int descriptor, const char* bytes, std::size_t size, const char* name) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, bytes, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("cannot write", name);
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

// A new file: whatever stood under the name before is gone first, as a
// rename over it would leave it.
void remove_old(const char* name) {
  if (::unlink(name) != 0 && errno != ENOENT) {
    fail("cannot remove", name);
  }
}

void write_new_file(const char* name, const char* bytes, std::size_t size, mode_t mode) {
  remove_old(name);
  const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (descriptor < 0) {
    fail("cannot create", name);
  }
  write_all(descriptor, bytes, size, name);
  if (::fsync(descriptor) != 0) {
    fail("cannot sync", name);
  }
  ::close(descriptor);
}

}  // namespace

int main(int argc, char** argv) {
  const bool link = argc == 5 && std::strcmp(argv[1], "--link") == 0;
  if (link) {
    --argc;
    ++argv;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: physical_floor FILE COPY1 COPY2\n       physical_floor --link FILE NEW BACKUP\n");
    return 2;
  }
  const int input = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (input < 0 || ::fstat(input, &status) != 0) {
    fail("cannot open", argv[1]);
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  const auto bytes = std::make_unique_for_overwrite<char[]>(size + 1);
  // A byte to spare, so that one read more meets the end.
  std::size_t held = 0;
  while (held <= size) {
    const ssize_t got = ::read(input, bytes.get() + held, size + 1 - held);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      fail("cannot read", argv[1]);
    }
    if (got == 0) {
      break;
    }
    held += static_cast<std::size_t>(got);
  }
  ::close(input);
  const mode_t mode = status.st_mode & 07777;
  write_new_file(argv[2], bytes.get(), held, link ? mode : 0600);
  if (link) {
    remove_old(argv[3]);
    if (::link(argv[1], argv[3]) != 0) {
      fail("cannot link", argv[3]);
    }
    if (::rename(argv[2], argv[1]) != 0) {
      fail("cannot rename over", argv[1]);
    }
  } else {
    write_new_file(argv[3], bytes.get(), held, 0600);
  }
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::fsync(folder) != 0) {
    fail("cannot sync", ".");
  }
  ::close(folder);
  return 0;
}
