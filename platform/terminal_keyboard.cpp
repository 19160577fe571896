#include "platform/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>

#include "platform/environment.h"

namespace conftrade::platform {

namespace {

constexpr std::size_t kReadChunk = 256;
constexpr const char* kEscapeDelayVariable = "ESCDELAY";

// The terminal's modes, read once: that they can be read is also what makes
// fd a terminal (isatty asks the same).
std::optional<termios> modes_of(int fd) {
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) {
    return std::nullopt;
  }
  return modes;
}

// `suspend_key`: the terminal's suspend key keeps its signal, for a watch
// that answers it.
termios raw_modes(termios modes, bool suspend_key) {
  // No break, CR or parity translation, no stripping, no XON/XOFF: Ctrl-S
  // and Ctrl-Q reach the entry like any other Ctrl key.
  modes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  // No echo, no line buffering, no signal keys, no Ctrl-V quoting.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  if (suspend_key) {
    // Signal keys on, with the interrupt and quit keys switched off: Ctrl-C
    // is the entry's break, not a signal. Keys typed ahead of the suspend
    // key stay to be read after the continue.
    modes.c_lflag |= ISIG | NOFLSH;
    modes.c_cc[VINTR] = _POSIX_VDISABLE;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  }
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

// The Esc timeout the environment's ESCDELAY asks for.
std::chrono::milliseconds escape_timeout() {
  const std::optional<std::string> value = process_environment(kEscapeDelayVariable);
  return escape_timeout_from(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

}  // namespace

std::chrono::milliseconds escape_timeout_from(std::optional<std::string_view> escdelay) {
  if (!escdelay || escdelay->empty()) {
    return kDefaultEscapeTimeout;
  }
  // Digits only: no sign, no unit, no fraction.
  unsigned long long value = 0;
  const char* const end = escdelay->data() + escdelay->size();
  const auto [stop, error] = std::from_chars(escdelay->data(), end, value);
  if (stop != end) {
    return kDefaultEscapeTimeout;
  }
  const auto longest = static_cast<unsigned long long>(kLongestEscapeTimeout.count());
  if (error == std::errc::result_out_of_range || value > longest) {
    return kLongestEscapeTimeout;
  }
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(value));
}

TerminalKeyboard::TerminalKeyboard(int fd, std::chrono::milliseconds escape_timeout, SignalWatch* watch,
                                   std::function<void()> give_back_screen)
    : fd_(fd),
      saved_(modes_of(fd)),
      decoder_(saved_ ? InputSource::kTerminal : InputSource::kPiped, escape_timeout),
      watch_(watch),
      give_back_screen_(std::move(give_back_screen)) {
  if (watch_ != nullptr && saved_) {
    watch_->keep_terminal_modes(fd_, *saved_);
  }
  enter_raw_mode();
}

TerminalKeyboard::TerminalKeyboard(int fd, std::chrono::milliseconds escape_timeout)
    : TerminalKeyboard(fd, escape_timeout, nullptr, {}) {}

TerminalKeyboard::TerminalKeyboard(int fd) : TerminalKeyboard(fd, escape_timeout()) {}

TerminalKeyboard::TerminalKeyboard(int fd, SignalWatch& watch, std::function<void()> give_back_screen)
    : TerminalKeyboard(fd, escape_timeout(), &watch, std::move(give_back_screen)) {}

void TerminalKeyboard::enter_raw_mode() noexcept {
  if (saved_) {
    const termios raw = raw_modes(*saved_, watch_ != nullptr);
    raw_mode_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
}

TerminalKeyboard::~TerminalKeyboard() { restore(); }

void TerminalKeyboard::restore() noexcept {
  if (raw_mode_) {
    tcsetattr(fd_, TCSANOW, &*saved_);
    raw_mode_ = false;
  }
}

void TerminalKeyboard::watch_signals(SignalWatch& watch, std::function<void()> give_back_screen) {
  watch_ = &watch;
  give_back_screen_ = std::move(give_back_screen);
  if (saved_) {
    watch.keep_terminal_modes(fd_, *saved_);
  }
  if (raw_mode_) {
    enter_raw_mode();  // now with the suspend key
  }
}

bool TerminalKeyboard::termination_requested() const noexcept {
  return watch_ != nullptr && watch_->termination_requested();
}

std::optional<InputEvent> TerminalKeyboard::answer_signals() {
  SignalEvents events = watch_->take_events();
  if (events.stop) {
    if (give_back_screen_) {
      give_back_screen_();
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
    if (!may_take_terminal()) {
      // Continued in the background (bg), or only so that a termination can
      // end the run (the shell's kill sends SIGCONT after it): the terminal
      // stays the shell's. In the background the next read stops the run
      // as it stops any program; the continue after fg takes it back.
      waiting_for_foreground_ = true;
      return std::nullopt;
    }
    waiting_for_foreground_ = false;
    // Also after a stop that could not be caught: the shell may have set
    // its own modes while we were stopped.
    enter_raw_mode();
    return ContinuedAfterStop{};
  }
  if (events.resized && !waiting_for_foreground_) {
    // While the terminal is the shell's, the repaint at the continue draws
    // at the size it has then.
    return WindowResized{};
  }
  return std::nullopt;
}

bool TerminalKeyboard::may_take_terminal() const noexcept {
  if (termination_requested()) {
    return false;
  }
  // Modes set from a background process group would stop it with SIGTTOU.
  // A terminal that is not the controlling one has no foreground to be in.
  if (!saved_) {
    return true;
  }
  const pid_t foreground = tcgetpgrp(fd_);
  return foreground < 0 || foreground == getpgrp();
}

InputEvent TerminalKeyboard::read_event() {
  for (;;) {
    if (termination_requested()) {
      return TerminationRequested{};
    }
    if (std::optional<Key> key = decoder_.take_key()) {
      return *key;
    }
    if (ended_) {
      return InputEnded{};
    }
    if (std::optional<InputEvent> event = wait_for_input(KeyClock::now())) {
      return *event;
    }
  }
}

// Waits for bytes, a signal or the decoder's deadline, and feeds what came.
// Gives what a signal brought; marks the input ended at its end (end of
// file, or the terminal is gone).
std::optional<InputEvent> TerminalKeyboard::wait_for_input(KeyClock::time_point now) {
  // poll passes over a negative descriptor: without a watch, only the input.
  std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0},
                            pollfd{watch_ != nullptr ? watch_->wake_descriptor() : -1, POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), poll_timeout_ms(decoder_.deadline(), now));
  bool ended = false;
  if (ready < 0) {
    ended = errno != EINTR && errno != EAGAIN;
  } else if (watch_ != nullptr && (fds[1].revents & POLLIN) != 0) {
    // The bytes that came with it are read on the next round, once the
    // termination check has been made.
    return answer_signals();
  } else if (ready == 0 || fds[0].revents == 0) {
    decoder_.poll(KeyClock::now());
  } else if ((fds[0].revents & POLLNVAL) != 0) {
    ended = true;
  } else {
    std::array<char, kReadChunk> bytes{};
    const ssize_t count = read(fd_, bytes.data(), bytes.size());
    if (count > 0) {
      decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), KeyClock::now());
    }
    ended = count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN);
  }
  if (ended) {
    ended_ = true;
    decoder_.finish();
  }
  return std::nullopt;
}

}  // namespace conftrade::platform
