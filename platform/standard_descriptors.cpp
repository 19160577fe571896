#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace conftrade::platform {
namespace {

constexpr const char* kNullDevice = "/dev/null";

bool is_open(int descriptor) { return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF; }

// Opens the null device on `descriptor`, which is closed: open takes the
// lowest free descriptor, which is this one while the ones below are open.
bool fill(int descriptor, int flags) {
  const int opened = open(kNullDevice, flags | O_CLOEXEC);
  if (opened == -1) {
    return false;
  }
  if (opened == descriptor) {
    // The program's own standard descriptor: kept across an exec.
    return fcntl(descriptor, F_SETFD, 0) != -1;
  }
  const bool moved = dup2(opened, descriptor) == descriptor;
  close(opened);
  return moved;
}

}  // namespace

bool open_standard_descriptors(StandardDescriptors& found) noexcept {
  bool* const closed[] = {&found.input_was_closed, &found.output_was_closed, &found.error_was_closed};
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (is_open(descriptor)) {
      continue;
    }
    *closed[descriptor] = true;
    if (!fill(descriptor, descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY)) {
      return false;
    }
  }
  return true;
}

}  // namespace conftrade::platform
