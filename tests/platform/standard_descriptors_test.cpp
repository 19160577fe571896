// The standard descriptors made sure of, in a child process each: the test
// closes some of the child's 0, 1 and 2 and looks at what stands after.

#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

namespace conftrade::platform {
namespace {

// In the child: what the call found and what each descriptor is afterwards,
// as one line ("closed 0 1 -" then, per descriptor, "null r" for the null
// device open for reading, "kept" for the one it had, "cloexec" when it
// would not survive an exec).
std::string describe_after_closing(const std::array<bool, 3>& close_them, dev_t null_device) {
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    if (close_them[static_cast<std::size_t>(descriptor)]) {
      ::close(descriptor);
    }
  }
  StandardDescriptors found;
  const bool opened = open_standard_descriptors(found);
  std::string line = opened ? "opened" : "failed";
  line += std::string(" closed ") + (found.input_was_closed ? "0" : "-") + (found.output_was_closed ? "1" : "-") +
          (found.error_was_closed ? "2" : "-");
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    const int descriptor_flags = ::fcntl(descriptor, F_GETFD);
    line += ' ';
    if (flags < 0 || ::fstat(descriptor, &status) != 0) {
      line += "shut";
      continue;
    }
    const bool null = S_ISCHR(status.st_mode) && status.st_rdev == null_device;
    if (!close_them[static_cast<std::size_t>(descriptor)]) {
      line += "kept";
    } else if (null) {
      line += (flags & O_ACCMODE) == O_RDONLY ? "null-r" : (flags & O_ACCMODE) == O_WRONLY ? "null-w" : "null-rw";
    } else {
      line += "other";
    }
    if ((descriptor_flags & FD_CLOEXEC) != 0) {
      line += "-cloexec";
    }
  }
  return line;
}

std::string run_in_child(const std::array<bool, 3>& close_them) {
  struct stat null_status {};
  if (::stat("/dev/null", &null_status) != 0) {
    return "no /dev/null";
  }
  std::array<int, 2> report{};
  if (::pipe(report.data()) != 0) {
    return "no pipe";
  }
  // The report goes on a descriptor above 2, so that none of the ones
  // closed is taken by it.
  const int writer = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
  ::close(report[1]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const std::string line = describe_after_closing(close_them, null_status.st_rdev);
    (void)!::write(writer, line.data(), line.size());
    ::_exit(0);
  }
  ::close(writer);
  std::string line;
  std::array<char, 256> chunk{};
  for (ssize_t count = 0; (count = ::read(report[0], chunk.data(), chunk.size())) > 0;) {
    line.append(chunk.data(), static_cast<std::size_t>(count));
  }
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return line;
}

TEST(StandardDescriptors, EachClosedOneGetsTheNullDeviceTheOthersAreLeftAlone) {
  const struct {
    std::array<bool, 3> closed;
    const char* expected;
  } cases[] = {
      {{false, false, false}, "opened closed --- kept kept kept"},
      {{true, false, false}, "opened closed 0-- null-r kept kept"},
      {{false, true, false}, "opened closed -1- kept null-w kept"},
      {{false, false, true}, "opened closed --2 kept kept null-w"},
      // The lowest free descriptor is the one to fill only while those
      // below it are open.
      {{true, true, false}, "opened closed 01- null-r null-w kept"},
      {{false, true, true}, "opened closed -12 kept null-w null-w"},
      {{true, false, true}, "opened closed 0-2 null-r kept null-w"},
      {{true, true, true}, "opened closed 012 null-r null-w null-w"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.expected);
    EXPECT_EQ(run_in_child(each.closed), each.expected);
  }
}

}  // namespace
}  // namespace conftrade::platform
