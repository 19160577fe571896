#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace conftrade::platform {
namespace {

constexpr const char* kNullDevice = "/dev/null";
constexpr std::size_t kStandardCount = 3;

// Which of the three are open, asked in one call: poll marks a descriptor
// that is not open with POLLNVAL, and with no events asked and no wait it
// reads, writes and blocks on nothing. Where poll fails, each is asked on
// its own.
std::array<bool, kStandardCount> open_ones() {
  std::array<pollfd, kStandardCount> asked{};
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    asked[static_cast<std::size_t>(descriptor)].fd = descriptor;
  }
  std::array<bool, kStandardCount> open{};
  const bool polled = poll(asked.data(), asked.size(), 0) >= 0;
  for (std::size_t index = 0; index < kStandardCount; ++index) {
    const int descriptor = asked[index].fd;
    open[index] = polled ? (asked[index].revents & POLLNVAL) == 0 : fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
  }
  return open;
}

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
  const std::array<bool, kStandardCount> open = open_ones();
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (open[static_cast<std::size_t>(descriptor)]) {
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
