#include "platform/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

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
  is_terminal_ = isatty(fd_) == 1 && tcgetattr(fd_, &saved_) == 0;
  enter_raw_mode();
}

void TerminalKeyboard::enter_raw_mode() noexcept {
  if (is_terminal_) {
    const termios raw = raw_modes(saved_);
    raw_mode_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
}

TerminalKeyboard::~TerminalKeyboard() { restore(); }

void TerminalKeyboard::restore() noexcept {
  if (raw_mode_) {
    tcsetattr(fd_, TCSANOW, &saved_);
    raw_mode_ = false;
  }
}

void TerminalKeyboard::watch_signals(SignalWatch& watch, ScreenHooks hooks) {
  watch_ = &watch;
  hooks_ = std::move(hooks);
}

bool TerminalKeyboard::termination_requested() const noexcept {
  return watch_ != nullptr && watch_->termination_requested();
}

void TerminalKeyboard::answer_signals() {
  SignalEvents events = watch_->take_events();
  if (events.stop) {
    if (hooks_.give_back) {
      hooks_.give_back();
    }
    // The modes read at the start, not whatever stands at the stop: those
    // are the ones the shell gets back at the end too.
    restore();
    watch_->stop_process();
    // The continue that woke us is this one; what else came meanwhile stays.
    events = watch_->take_events();
    events.continued = true;
  }
  if (events.continued) {
    // Also after a stop that could not be caught: the shell may have set
    // its own modes while we were stopped.
    enter_raw_mode();
  }
  if ((events.continued || events.resized) && hooks_.repaint) {
    hooks_.repaint();
  }
}

Key TerminalKeyboard::read_key() {
  for (;;) {
    if (termination_requested()) {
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
  // poll passes over a negative descriptor: without a watch, only the input.
  std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0},
                            pollfd{watch_ != nullptr ? watch_->wake_descriptor() : -1, POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), poll_timeout_ms(decoder_.deadline(), now));
  if (ready < 0) {
    return errno == EINTR || errno == EAGAIN;
  }
  if ((fds[1].revents & POLLIN) != 0) {
    // The bytes that came with it are read on the next round, once the
    // termination check has been made.
    answer_signals();
    return true;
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
