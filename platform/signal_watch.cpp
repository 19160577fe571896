// The signal watch: installing the handlers and giving back what they
// replaced, the events they leave for the main flow, the grace's timer and
// what an emergency end is to give back (the contract is in the header; the
// handlers and the emergency end are in emergency_end.cpp).

#include "platform/signal_watch.h"

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/signal_state.h"

namespace conftrade::platform {
namespace {

// Room for the emergency end when the fault is a stack overflow.
constexpr std::size_t kAlternateStackBytes = 64 * 1024;

// The stack the emergency end runs on. Static, so that it outlives a watch
// left in place for the exit; never written before an emergency end runs
// on it, so its pages are never touched otherwise.
alignas(std::max_align_t) char alternate_stack[kAlternateStackBytes];

// Puts the thread's signal mask back as it was, however the scope ends.
class MaskRestore {
 public:
  explicit MaskRestore(const sigset_t& mask) : mask_(mask) {}
  ~MaskRestore() { pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }
  MaskRestore(const MaskRestore&) = delete;
  MaskRestore& operator=(const MaskRestore&) = delete;

 private:
  sigset_t mask_;
};

void add_all_watched(sigset_t& set) {
  sigemptyset(&set);
  for (const WatchedSignal& watched : kAnswered) {
    sigaddset(&set, watched.number);
  }
  for (const WatchedSignal& watched : kFatal) {
    sigaddset(&set, watched.number);
  }
}

}  // namespace

SignalWatch::SignalWatch() {
  static_assert(kAnsweredCount == kAnsweredSignals && kFatalCount == kFatalSignals);
  if (watch_state.installed.exchange(true)) {
    throw std::logic_error("only one signal watch at a time");
  }
  try {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "signal wake pipe");
    }
    wake_read_ = ends[0];
    wake_write_ = ends[1];
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "termination pipe");
    }
    termination_read_ = ends[0];
    termination_write_ = ends[1];
    watch_state.wake_write.store(wake_write_);
    watch_state.termination_write.store(termination_write_);

    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    if (sigaltstack(&stack, &previous_stack_) != 0) {
      throw std::system_error(errno, std::generic_category(), "signal stack");
    }
    stack_installed_ = true;

    sigset_t all_watched{};
    add_all_watched(all_watched);
    // Each handler goes in with one call that also gives what it replaces.
    // A signal whose inherited ignore stands is blocked meanwhile, so that
    // none is taken by our handler before the ignore is put back; putting
    // it back discards one that came in between.
    sigset_t kept_ignores{};
    sigemptyset(&kept_ignores);
    for (const WatchedSignal& watched : kAnswered) {
      if (watched.ignore == Inherited::kKept) {
        sigaddset(&kept_ignores, watched.number);
      }
    }
    for (const WatchedSignal& watched : kFatal) {
      if (watched.ignore == Inherited::kKept) {
        sigaddset(&kept_ignores, watched.number);
      }
    }
    sigset_t mask_before{};
    if (const int error = pthread_sigmask(SIG_BLOCK, &kept_ignores, &mask_before); error != 0) {
      throw std::system_error(error, std::generic_category(), "signal mask");
    }
    const MaskRestore restore_mask{mask_before};
    for (const WatchedSignal& watched : kAnswered) {
      install(watched, action_for(watched, all_watched));
    }
    for (const WatchedSignal& watched : kFatal) {
      install(watched, action_for(watched, all_watched));
    }
    const struct sigaction watchdog = watchdog_action(all_watched);
    if (sigaction(watchdog_signal(), &watchdog, &previous_watchdog_) != 0) {
      throw std::system_error(errno, std::generic_category(), "watchdog signal handler");
    }
    watchdog_installed_ = true;
  } catch (...) {
    uninstall();
    throw;
  }
}

void SignalWatch::install(const WatchedSignal& watched, const struct sigaction& action) {
  struct sigaction& previous = previous_[installed_];
  if (sigaction(watched.number, &action, &previous) != 0) {
    throw std::system_error(errno, std::generic_category(), "signal handler");
  }
  ++installed_;
  const bool keep_ignore =
      watched.ignore == Inherited::kKept && previous.sa_handler == SIG_IGN && (previous.sa_flags & SA_SIGINFO) == 0;
  if (keep_ignore && sigaction(watched.number, &previous, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "signal handler");
  }
}

void SignalWatch::uninstall() noexcept {
  // Each of these calls is undone by the exit anyway: a watch left for it
  // makes none.
  const bool give_back = !left_for_exit_;
  for (std::size_t i = 0; give_back && i < installed_; ++i) {
    const int number = i < kAnsweredCount ? kAnswered[i].number : kFatal[i - kAnsweredCount].number;
    sigaction(number, &previous_[i], nullptr);
  }
  installed_ = 0;
  if (watch_state.has_watchdog.exchange(false) && give_back) {
    timer_delete(watch_state.watchdog);
  }
  if (watchdog_installed_ && give_back) {
    sigaction(watchdog_signal(), &previous_watchdog_, nullptr);
  }
  watchdog_installed_ = false;
  watch_state.emergency_words_size.store(0);
  for (std::atomic<std::size_t>& size : watch_state.termination_words_size) {
    size.store(0);
  }
  watch_state.grace_nanoseconds.store(0);
  watch_state.pending_termination.store(0);
  if (stack_installed_ && give_back) {
    sigaltstack(&previous_stack_, nullptr);
  }
  stack_installed_ = false;
  // The handlers find no pipe from here on.
  watch_state.wake_write.store(-1);
  watch_state.termination_write.store(-1);
  for (int* fd : {&wake_read_, &wake_write_, &termination_read_, &termination_write_}) {
    if (*fd >= 0 && give_back) {
      close(*fd);
    }
    *fd = -1;
  }
  watch_state.restore.store(0);
  watch_state.modes_fd.store(-1);
  watch_state.terminate.store(false);
  watch_state.first_termination.store(0);
  watch_state.settled_status.store(-1);
  watch_state.stop.store(false);
  watch_state.continued.store(false);
  watch_state.resized.store(false);
  watch_state.installed.store(false);
}

SignalWatch::~SignalWatch() { uninstall(); }

SignalEvents SignalWatch::take_events() noexcept {
  std::array<char, 64> sink{};
  while (read(wake_read_, sink.data(), sink.size()) > 0) {
  }
  SignalEvents events;
  events.terminate = watch_state.terminate.load();
  events.stop = watch_state.stop.exchange(false);
  events.continued = watch_state.continued.exchange(false);
  events.resized = watch_state.resized.exchange(false);
  return events;
}

bool SignalWatch::termination_requested() const noexcept { return watch_state.terminate.load(); }

int SignalWatch::termination_signal() const noexcept { return watch_state.first_termination.load(); }

void SignalWatch::settle(int exit_status) noexcept { watch_state.settled_status.store(exit_status); }

void SignalWatch::hold_terminations() noexcept {
  sigset_t held{};
  sigemptyset(&held);
  for (const WatchedSignal& watched : kAnswered) {
    if (watched.flag == &WatchState::terminate) {
      sigaddset(&held, watched.number);
    }
  }
  sigaddset(&held, watchdog_signal());
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

void SignalWatch::end_with_process() noexcept {
  hold_terminations();
  left_for_exit_ = true;
}

void SignalWatch::stop_process() noexcept {
  struct sigaction default_action {};
  sigemptyset(&default_action.sa_mask);
  default_action.sa_handler = SIG_DFL;
  struct sigaction ours {};
  if (sigaction(SIGTSTP, &default_action, &ours) != 0) {
    return;
  }
  // SIGTSTP is not blocked in the main flow, so the process stops inside
  // raise and goes on from here when SIGCONT comes.
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

void SignalWatch::end_within(std::chrono::milliseconds grace) {
  if (!watch_state.has_watchdog.load()) {
    sigevent alarm_signal{};
    alarm_signal.sigev_notify = SIGEV_SIGNAL;
    alarm_signal.sigev_signo = watchdog_signal();
    if (timer_create(CLOCK_MONOTONIC, &alarm_signal, &watch_state.watchdog) != 0) {
      throw std::system_error(errno, std::generic_category(), "termination timer");
    }
    watch_state.has_watchdog.store(true);
  }
  watch_state.grace_nanoseconds.store(static_cast<long>(std::chrono::nanoseconds(grace).count()));
}

void SignalWatch::keep_terminal_modes(int fd) noexcept {
  watch_state.modes_fd.store(-1);
  // Only a terminal has modes to read.
  if (tcgetattr(fd, &watch_state.modes) == 0) {
    watch_state.modes_fd.store(fd);
  }
}

void SignalWatch::keep_terminal_modes(int fd, const termios& modes) noexcept {
  watch_state.modes_fd.store(-1);
  watch_state.modes = modes;
  watch_state.modes_fd.store(fd);
}

bool SignalWatch::set_restore_bytes(int fd, std::string_view bytes) noexcept {
  const RestoreState now = watch_state.restore.load();
  if (bytes.size() > kMaxRestoreBytes) {
    watch_state.restore.store(0);
    return false;
  }
  // The buffer not in use; the first when none is.
  const std::size_t index = now == 0 ? 0 : 2 - (now >> kRestoreIndexShift);
  RestoreBuffer& buffer = watch_state.restore_buffers[index];
  buffer.fd = fd;
  buffer.size = bytes.size();
  std::memcpy(buffer.bytes.data(), bytes.data(), bytes.size());
  watch_state.restore.store(static_cast<RestoreState>(index + 1) << kRestoreIndexShift);
  return true;
}

void SignalWatch::restore_bytes_written(std::size_t count) noexcept {
  const RestoreState now = watch_state.restore.load();
  if (now != 0) {
    const std::size_t written = std::min<std::size_t>(count, kMaxRestoreBytes);
    watch_state.restore.store((now & ~kRestoreWrittenMask) | written);
  }
}

void SignalWatch::clear_restore_bytes() noexcept { watch_state.restore.store(0); }

}  // namespace conftrade::platform
