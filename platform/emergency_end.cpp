// The signal handlers and the emergency end: what runs when a signal comes,
// with only async-signal-safe calls on memory prepared beforehand, and the
// process-wide words and names the main flow prepares for it (the contract
// is in signal_watch.h; the state is shared with the watch through
// signal_state.h).

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/signal_state.h"
#include "platform/signal_watch.h"

namespace conftrade::platform {

WatchState watch_state;

// Where each termination signal's line is kept; kTerminationSignalCount
// when the signal is none.
std::size_t termination_slot(int number) {
  std::size_t slot = 0;
  for (const WatchedSignal& watched : kAnswered) {
    if (watched.flag == &WatchState::terminate) {
      if (watched.number == number) {
        return slot;
      }
      ++slot;
    }
  }
  return kTerminationSignalCount;
}

std::atomic<bool> WatchState::*flag_of(int number) {
  for (const WatchedSignal& watched : kAnswered) {
    if (watched.number == number) {
      return watched.flag;
    }
  }
  return nullptr;
}

namespace {

void wake(const std::atomic<int>& descriptor) {
  const int fd = descriptor.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already wakes the reader.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
}

// The first termination starts the grace, when there is one.
void start_grace(int number) {
  const long grace = watch_state.grace_nanoseconds.load();
  int none = 0;
  if (grace <= 0 || !watch_state.has_watchdog.load() ||
      !watch_state.pending_termination.compare_exchange_strong(none, number)) {
    return;
  }
  constexpr long kNanosecondsPerSecond = 1'000'000'000L;
  itimerspec once{};
  once.it_value.tv_sec = grace / kNanosecondsPerSecond;
  once.it_value.tv_nsec = grace % kNanosecondsPerSecond;
  timer_settime(watch_state.watchdog, 0, &once, nullptr);
}

// Sets the flag, then wakes the main flow; the order lets take_events empty
// the pipe before it looks at the flags without losing a signal.
extern "C" void on_signal(int number) {
  const int saved_errno = errno;
  std::atomic<bool> WatchState::*flag = flag_of(number);
  if (flag != nullptr) {
    (watch_state.*flag).store(true);
  }
  wake(watch_state.wake_write);
  if (flag == &WatchState::terminate) {
    int none = 0;
    watch_state.first_termination.compare_exchange_strong(none, number);
    wake(watch_state.termination_write);
    start_grace(number);
  }
  errno = saved_errno;
}

// Writes what is left of the restore bytes without ever waiting: a terminal
// that takes nothing has what waits for it dropped, so that the restore
// still gets in.
void write_restore_bytes() {
  const RestoreState state = watch_state.restore.load();
  if (state == 0) {
    return;
  }
  const RestoreBuffer& buffer = watch_state.restore_buffers[(state >> kRestoreIndexShift) - 1];
  std::size_t written = state & kRestoreWrittenMask;
  const int flags = fcntl(buffer.fd, F_GETFL);
  const bool made_non_blocking =
      flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(buffer.fd, F_SETFL, flags | O_NONBLOCK) == 0;
  bool flushed = false;
  while (written < buffer.size) {
    const ssize_t count = write(buffer.fd, buffer.bytes.data() + written, buffer.size - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !flushed) {
      flushed = true;
      tcflush(buffer.fd, TCOFLUSH);
    } else {
      break;
    }
  }
  if (made_non_blocking) {
    fcntl(buffer.fd, F_SETFL, flags);
  }
}

// Only async-signal-safe calls, on memory prepared beforehand.
[[noreturn]] void end_in_emergency(int number) {
  if (watch_state.has_unfinished_file.load()) {
    unlink(watch_state.unfinished_file.data());
  }
  // A run in the background (stopped, then continued by the shell's kill)
  // leaves the terminal to the shell: setting its modes from there would stop
  // the process with SIGTTOU, and the screen was given back at the stop.
  const int modes_fd = watch_state.modes_fd.load();
  // A terminal that is not the controlling one has no foreground to be in.
  const pid_t foreground = modes_fd < 0 ? -1 : tcgetpgrp(modes_fd);
  const bool in_foreground = foreground < 0 || foreground == getpgrp();
  if (in_foreground) {
    write_restore_bytes();
  }
  // After the terminal is given back, so the words stand below the screen.
  if (const std::size_t size = watch_state.emergency_words_size.load(); size > 0) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, watch_state.emergency_words.data(), size);
  } else if (const std::size_t slot = termination_slot(number);
             slot < kTerminationSignalCount && watch_state.settled_status.load() < 0) {
    // A run whose end was decided says its own words, not a termination's.
    const std::size_t line_size = watch_state.termination_words_size[slot].load();
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, watch_state.termination_words[slot].data(), line_size);
  }
  if (modes_fd >= 0 && in_foreground) {
    tcsetattr(modes_fd, TCSANOW, &watch_state.modes);
  }
  if (const int settled = watch_state.settled_status.load();
      settled >= 0 && flag_of(number) == &WatchState::terminate) {
    // A termination after the run's end was decided does not change it.
    _exit(settled);
  }
  struct sigaction default_action {};
  sigemptyset(&default_action.sa_mask);
  default_action.sa_handler = SIG_DFL;
  sigaction(number, &default_action, nullptr);
  sigset_t only_this{};
  sigemptyset(&only_this);
  sigaddset(&only_this, number);
  sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
  // A fault raised again ends the process here, with a core dump where
  // the host makes one.
  raise(number);
  constexpr int kKilledBySignal = 128;
  _exit(kKilledBySignal + number);
}

}  // namespace

int watchdog_signal() { return SIGRTMIN + 1; }

namespace {

extern "C" void on_watchdog(int /*number*/) {
  // The grace after a termination has run out: the process ends as that
  // termination's default action would have ended it.
  const int pending = watch_state.pending_termination.load();
  end_in_emergency(pending != 0 ? pending : SIGTERM);
}

extern "C" void on_fatal_signal(int number) { end_in_emergency(number); }

}  // namespace

struct sigaction action_for(const WatchedSignal& watched, const sigset_t& all_watched) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  switch (watched.answer) {
    case Answer::kIgnored:
      action.sa_handler = SIG_IGN;
      break;
    case Answer::kEvent:
      action.sa_handler = on_signal;
      // Calls in progress go on; the waits of the keyboard and the display
      // still wake, through the pipes.
      action.sa_flags = SA_RESTART;
      break;
    case Answer::kEmergency:
      // One emergency end at a time: the others wait, and die with the process.
      action.sa_mask = all_watched;
      action.sa_handler = on_fatal_signal;
      action.sa_flags = SA_ONSTACK;
      break;
  }
  return action;
}

struct sigaction watchdog_action(const sigset_t& all_watched) {
  struct sigaction action {};
  action.sa_mask = all_watched;
  action.sa_handler = on_watchdog;
  action.sa_flags = SA_ONSTACK;
  return action;
}

bool set_unfinished_file(std::string_view path) noexcept {
  // Unset while the name is written: a signal meanwhile removes nothing.
  watch_state.has_unfinished_file.store(false);
  if (path.empty() || path.size() >= watch_state.unfinished_file.size()) {
    return false;
  }
  std::memcpy(watch_state.unfinished_file.data(), path.data(), path.size());
  watch_state.unfinished_file[path.size()] = '\0';
  watch_state.has_unfinished_file.store(true);
  return true;
}

void clear_unfinished_file() noexcept { watch_state.has_unfinished_file.store(false); }

bool set_emergency_words(std::string_view words) noexcept {
  watch_state.emergency_words_size.store(0);
  if (words.size() > watch_state.emergency_words.size()) {
    return false;
  }
  std::memcpy(watch_state.emergency_words.data(), words.data(), words.size());
  watch_state.emergency_words_size.store(words.size());
  return true;
}

void clear_emergency_words() noexcept { watch_state.emergency_words_size.store(0); }

bool set_termination_words(int signal, std::string_view words) noexcept {
  const std::size_t slot = termination_slot(signal);
  if (slot >= kTerminationSignalCount) {
    return false;
  }
  watch_state.termination_words_size[slot].store(0);
  if (words.size() > kMaxEmergencyWords) {
    return false;
  }
  std::memcpy(watch_state.termination_words[slot].data(), words.data(), words.size());
  watch_state.termination_words_size[slot].store(words.size());
  return true;
}

}  // namespace conftrade::platform
