#include "platform/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace conftrade::platform {

namespace {

constexpr std::size_t kReadChunk = 256;

InputSource source_of(int fd) { return isatty(fd) == 1 ? InputSource::kTerminal : InputSource::kPiped; }

termios raw_modes(termios modes) {
  // No break, CR or parity translation, no stripping, no XON/XOFF: Ctrl-S
  // and Ctrl-Q reach the entry like any other Ctrl key.
  modes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  // No echo, no line buffering, no signal keys, no Ctrl-V quoting.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

int poll_timeout_ms(std::optional<KeyClock::time_point> deadline, KeyClock::time_point now) {
  if (!deadline) {
    return -1;
  }
  if (*deadline <= now) {
    return 0;
  }
  // Rounded up, so the wait never ends before the deadline.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
  return static_cast<int>(wait.count());
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd), decoder_(source_of(fd)) {
  std::array<int, 2> pipe_ends{};
  if (pipe2(pipe_ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "keyboard wake pipe");
  }
  wake_read_ = pipe_ends[0];
  wake_write_ = pipe_ends[1];
  if (isatty(fd_) == 1 && tcgetattr(fd_, &saved_) == 0) {
    const termios raw = raw_modes(saved_);
    raw_mode_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
}

TerminalKeyboard::~TerminalKeyboard() {
  restore();
  close(wake_read_);
  close(wake_write_);
}

void TerminalKeyboard::restore() noexcept {
  if (raw_mode_) {
    tcsetattr(fd_, TCSANOW, &saved_);
    raw_mode_ = false;
  }
}

void TerminalKeyboard::request_termination() noexcept {
  terminate_.store(true);
  const char wake = 1;
  // A full pipe already wakes the reader; nothing to do about a failure here.
  [[maybe_unused]] const ssize_t written = write(wake_write_, &wake, 1);
}

void TerminalKeyboard::drain_wake_pipe() noexcept {
  std::array<char, kReadChunk> sink{};
  while (read(wake_read_, sink.data(), sink.size()) > 0) {
  }
}

Key TerminalKeyboard::read_key() {
  for (;;) {
    if (terminate_.load()) {
      return Key{KeyCode::kTerminate, 0};
    }
    if (std::optional<Key> key = decoder_.take_key()) {
      return *key;
    }
    if (ended_) {
      return Key{KeyCode::kEndOfInput, 0};
    }
    if (!fill(KeyClock::now())) {
      ended_ = true;
      decoder_.finish();
    }
  }
}

// Waits for bytes or for the decoder's deadline and feeds what came. False
// once the input has ended (end of file, or the terminal is gone).
bool TerminalKeyboard::fill(KeyClock::time_point now) {
  std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{wake_read_, POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), poll_timeout_ms(decoder_.deadline(), now));
  if (ready < 0) {
    return errno == EINTR || errno == EAGAIN;
  }
  if ((fds[1].revents & POLLIN) != 0) {
    drain_wake_pipe();
  }
  if (ready == 0 || fds[0].revents == 0) {
    decoder_.poll(KeyClock::now());
    return true;
  }
  if ((fds[0].revents & POLLNVAL) != 0) {
    return false;
  }
  std::array<char, kReadChunk> bytes{};
  const ssize_t count = read(fd_, bytes.data(), bytes.size());
  if (count < 0) {
    return errno == EINTR || errno == EAGAIN;
  }
  if (count == 0) {
    return false;
  }
  decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), KeyClock::now());
  return true;
}

}  // namespace conftrade::platform
