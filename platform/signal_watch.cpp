// The signal watch: the handlers, the process-wide flags and pipes they
// set, and the emergency end (the contract is in the header).

#include "platform/signal_watch.h"

#include <fcntl.h>
#include <limits.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace conftrade::platform {
namespace {

// The bytes an emergency end writes, kept in two buffers: the main flow
// fills the one not in use and then switches, so a handler always finds a
// whole sequence.
struct RestoreBuffer {
  int fd = -1;
  std::size_t size = 0;
  std::array<char, kMaxRestoreBytes> bytes{};
};

// The restore state in one word, so a handler reads buffer and progress
// together: 0 for none, else (buffer index + 1) << 32 | bytes already written.
using RestoreState = std::uint64_t;
constexpr int kRestoreIndexShift = 32;
constexpr RestoreState kRestoreWrittenMask = 0xFFFFFFFFU;

constexpr std::size_t kTerminationSignalCount = 3;

// The process-wide side of the watch (see the header's contract). Lock-free
// atomics are as safe in a handler as sig_atomic_t, and let the main flow
// take a flag and clear it in one step.
struct ProcessWide {
  std::atomic<bool> installed{false};
  std::atomic<bool> terminate{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> continued{false};
  std::atomic<bool> resized{false};
  std::atomic<int> wake_write{-1};
  std::atomic<int> termination_write{-1};

  // The emergency end.
  std::array<RestoreBuffer, 2> restore_buffers{};
  std::atomic<RestoreState> restore{0};
  termios modes{};
  std::atomic<int> modes_fd{-1};
  std::array<char, PATH_MAX> unfinished_file{};
  std::atomic<bool> has_unfinished_file{false};

  // What an emergency end writes to standard error: whether a save got as
  // far as the file. Written while the gate is shut.
  std::array<char, kMaxEmergencyWords> emergency_words{};
  std::atomic<std::size_t> emergency_words_size{0};

  // The line an emergency end of a termination writes when no save's words
  // stand, one for each termination signal (in kAnswered's order).
  std::array<std::array<char, kMaxEmergencyWords>, kTerminationSignalCount> termination_words{};
  std::array<std::atomic<std::size_t>, kTerminationSignalCount> termination_words_size{};

  // The grace after a termination signal: a timer that raises a signal of
  // the program's own (watchdog_signal()), which no ignore inherited from
  // the parent can switch off.
  timer_t watchdog{};
  std::atomic<bool> has_watchdog{false};
  std::atomic<long> grace_nanoseconds{0};
  std::atomic<int> pending_termination{0};  // the signal the watchdog ends with
  std::atomic<int> first_termination{0};    // the first termination signal that came
  std::atomic<int> settled_status{-1};      // the decided exit status; -1 while undecided
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<long>::is_always_lock_free && std::atomic<RestoreState>::is_always_lock_free);

ProcessWide process_wide;

enum class Answer {
  kEvent,      // a flag for the main flow
  kIgnored,    // nothing at all
  kEmergency,  // the emergency end
};

// Whether an ignore inherited from the parent stands. A fault always ends
// the process, so its emergency end is always installed.
enum class Inherited { kKept, kOverridden };

}  // namespace

struct WatchedSignal {
  int number;
  Answer answer;
  std::atomic<bool> ProcessWide::*flag;  // for events only
  Inherited ignore;
};

namespace {

constexpr WatchedSignal kAnswered[] = {
    {SIGTERM, Answer::kEvent, &ProcessWide::terminate, Inherited::kKept},
    // The terminal is gone: nothing can be shown or typed any more.
    {SIGHUP, Answer::kEvent, &ProcessWide::terminate, Inherited::kKept},
    // Only from another process: in raw mode Ctrl-C is the byte 3.
    {SIGINT, Answer::kEvent, &ProcessWide::terminate, Inherited::kKept},
    // From another process, or from the terminal's suspend key (Ctrl-Z).
    {SIGTSTP, Answer::kEvent, &ProcessWide::stop, Inherited::kOverridden},
    {SIGCONT, Answer::kEvent, &ProcessWide::continued, Inherited::kOverridden},
    {SIGWINCH, Answer::kEvent, &ProcessWide::resized, Inherited::kOverridden},
    {SIGPIPE, Answer::kIgnored, nullptr, Inherited::kOverridden},
    {SIGXFSZ, Answer::kIgnored, nullptr, Inherited::kOverridden},
};

constexpr WatchedSignal kFatal[] = {
    {SIGQUIT, Answer::kEmergency, nullptr, Inherited::kKept},
    {SIGABRT, Answer::kEmergency, nullptr, Inherited::kOverridden},
    {SIGSEGV, Answer::kEmergency, nullptr, Inherited::kOverridden},
    {SIGBUS, Answer::kEmergency, nullptr, Inherited::kOverridden},
    {SIGFPE, Answer::kEmergency, nullptr, Inherited::kOverridden},
    {SIGILL, Answer::kEmergency, nullptr, Inherited::kOverridden},
    {SIGTRAP, Answer::kEmergency, nullptr, Inherited::kOverridden},
    {SIGSYS, Answer::kEmergency, nullptr, Inherited::kOverridden},
    {SIGUSR1, Answer::kEmergency, nullptr, Inherited::kKept},
    {SIGUSR2, Answer::kEmergency, nullptr, Inherited::kKept},
    {SIGALRM, Answer::kEmergency, nullptr, Inherited::kKept},
    {SIGXCPU, Answer::kEmergency, nullptr, Inherited::kKept},
    {SIGVTALRM, Answer::kEmergency, nullptr, Inherited::kKept},
    {SIGPROF, Answer::kEmergency, nullptr, Inherited::kKept},
};

// Where each termination signal's line is kept; kTerminationSignalCount
// when the signal is none.
std::size_t termination_slot(int number) {
  std::size_t slot = 0;
  for (const WatchedSignal& watched : kAnswered) {
    if (watched.flag == &ProcessWide::terminate) {
      if (watched.number == number) {
        return slot;
      }
      ++slot;
    }
  }
  return kTerminationSignalCount;
}

constexpr std::size_t kAnsweredCount = std::size(kAnswered);
constexpr std::size_t kFatalCount = std::size(kFatal);

// Room for the emergency end when the fault is a stack overflow.
constexpr std::size_t kAlternateStackBytes = 64 * 1024;

std::atomic<bool> ProcessWide::*flag_of(int number) {
  for (const WatchedSignal& watched : kAnswered) {
    if (watched.number == number) {
      return watched.flag;
    }
  }
  return nullptr;
}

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
  const long grace = process_wide.grace_nanoseconds.load();
  int none = 0;
  if (grace <= 0 || !process_wide.has_watchdog.load() ||
      !process_wide.pending_termination.compare_exchange_strong(none, number)) {
    return;
  }
  constexpr long kNanosecondsPerSecond = 1'000'000'000L;
  itimerspec once{};
  once.it_value.tv_sec = grace / kNanosecondsPerSecond;
  once.it_value.tv_nsec = grace % kNanosecondsPerSecond;
  timer_settime(process_wide.watchdog, 0, &once, nullptr);
}

// Sets the flag, then wakes the main flow; the order lets take_events empty
// the pipe before it looks at the flags without losing a signal.
extern "C" void on_signal(int number) {
  const int saved_errno = errno;
  std::atomic<bool> ProcessWide::*flag = flag_of(number);
  if (flag != nullptr) {
    (process_wide.*flag).store(true);
  }
  wake(process_wide.wake_write);
  if (flag == &ProcessWide::terminate) {
    int none = 0;
    process_wide.first_termination.compare_exchange_strong(none, number);
    wake(process_wide.termination_write);
    start_grace(number);
  }
  errno = saved_errno;
}

// Writes what is left of the restore bytes without ever waiting: a terminal
// that takes nothing has what waits for it dropped, so that the restore
// still gets in.
void write_restore_bytes() {
  const RestoreState state = process_wide.restore.load();
  if (state == 0) {
    return;
  }
  const RestoreBuffer& buffer = process_wide.restore_buffers[(state >> kRestoreIndexShift) - 1];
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
  if (process_wide.has_unfinished_file.load()) {
    unlink(process_wide.unfinished_file.data());
  }
  // A run in the background (stopped, then continued by the shell's kill)
  // leaves the terminal to the shell: setting its modes from there would stop
  // the process with SIGTTOU, and the screen was given back at the stop.
  const int modes_fd = process_wide.modes_fd.load();
  // A terminal that is not the controlling one has no foreground to be in.
  const pid_t foreground = modes_fd < 0 ? -1 : tcgetpgrp(modes_fd);
  const bool in_foreground = foreground < 0 || foreground == getpgrp();
  if (in_foreground) {
    write_restore_bytes();
  }
  // After the terminal is given back, so the words stand below the screen.
  if (const std::size_t size = process_wide.emergency_words_size.load(); size > 0) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, process_wide.emergency_words.data(), size);
  } else if (const std::size_t slot = termination_slot(number);
             slot < kTerminationSignalCount && process_wide.settled_status.load() < 0) {
    // A run whose end was decided says its own words, not a termination's.
    const std::size_t line_size = process_wide.termination_words_size[slot].load();
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, process_wide.termination_words[slot].data(), line_size);
  }
  if (modes_fd >= 0 && in_foreground) {
    tcsetattr(modes_fd, TCSANOW, &process_wide.modes);
  }
  if (const int settled = process_wide.settled_status.load();
      settled >= 0 && flag_of(number) == &ProcessWide::terminate) {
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

// A real-time signal no other part of the program, nor a parent's ignore,
// has any say over.
int watchdog_signal() { return SIGRTMIN + 1; }

extern "C" void on_watchdog(int /*number*/) {
  // The grace after a termination has run out: the process ends as that
  // termination's default action would have ended it.
  const int pending = process_wide.pending_termination.load();
  end_in_emergency(pending != 0 ? pending : SIGTERM);
}

extern "C" void on_fatal_signal(int number) { end_in_emergency(number); }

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
  if (process_wide.installed.exchange(true)) {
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
    process_wide.wake_write.store(wake_write_);
    process_wide.termination_write.store(termination_write_);

    // Not cleared: its pages are only touched if an emergency end runs on it.
    alternate_stack_ = std::make_unique_for_overwrite<char[]>(kAlternateStackBytes);
    stack_t stack{};
    stack.ss_sp = alternate_stack_.get();
    stack.ss_size = kAlternateStackBytes;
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
      struct sigaction action {};
      sigemptyset(&action.sa_mask);
      if (watched.answer == Answer::kIgnored) {
        action.sa_handler = SIG_IGN;
      } else {
        action.sa_handler = on_signal;
        // Calls in progress go on; the waits of the keyboard and the display
        // still wake, through the pipes.
        action.sa_flags = SA_RESTART;
      }
      install(watched, action);
    }
    for (const WatchedSignal& watched : kFatal) {
      struct sigaction action {};
      // One emergency end at a time: the others wait, and die with the process.
      action.sa_mask = all_watched;
      action.sa_handler = on_fatal_signal;
      action.sa_flags = SA_ONSTACK;
      install(watched, action);
    }
    struct sigaction watchdog_action {};
    watchdog_action.sa_mask = all_watched;
    watchdog_action.sa_handler = on_watchdog;
    watchdog_action.sa_flags = SA_ONSTACK;
    if (sigaction(watchdog_signal(), &watchdog_action, &previous_watchdog_) != 0) {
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
  for (std::size_t i = 0; i < installed_; ++i) {
    const int number = i < kAnsweredCount ? kAnswered[i].number : kFatal[i - kAnsweredCount].number;
    sigaction(number, &previous_[i], nullptr);
  }
  installed_ = 0;
  if (process_wide.has_watchdog.exchange(false)) {
    timer_delete(process_wide.watchdog);
  }
  if (watchdog_installed_) {
    sigaction(watchdog_signal(), &previous_watchdog_, nullptr);
    watchdog_installed_ = false;
  }
  process_wide.emergency_words_size.store(0);
  for (std::atomic<std::size_t>& size : process_wide.termination_words_size) {
    size.store(0);
  }
  process_wide.grace_nanoseconds.store(0);
  process_wide.pending_termination.store(0);
  if (stack_installed_) {
    sigaltstack(&previous_stack_, nullptr);
    stack_installed_ = false;
  }
  process_wide.wake_write.store(-1);
  process_wide.termination_write.store(-1);
  for (int* fd : {&wake_read_, &wake_write_, &termination_read_, &termination_write_}) {
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  }
  process_wide.restore.store(0);
  process_wide.modes_fd.store(-1);
  process_wide.terminate.store(false);
  process_wide.first_termination.store(0);
  process_wide.settled_status.store(-1);
  process_wide.stop.store(false);
  process_wide.continued.store(false);
  process_wide.resized.store(false);
  process_wide.installed.store(false);
}

SignalWatch::~SignalWatch() { uninstall(); }

SignalEvents SignalWatch::take_events() noexcept {
  std::array<char, 64> sink{};
  while (read(wake_read_, sink.data(), sink.size()) > 0) {
  }
  SignalEvents events;
  events.terminate = process_wide.terminate.load();
  events.stop = process_wide.stop.exchange(false);
  events.continued = process_wide.continued.exchange(false);
  events.resized = process_wide.resized.exchange(false);
  return events;
}

bool SignalWatch::termination_requested() const noexcept { return process_wide.terminate.load(); }

int SignalWatch::termination_signal() const noexcept { return process_wide.first_termination.load(); }

void SignalWatch::settle(int exit_status) noexcept { process_wide.settled_status.store(exit_status); }

void SignalWatch::hold_terminations() noexcept {
  sigset_t held{};
  sigemptyset(&held);
  for (const WatchedSignal& watched : kAnswered) {
    if (watched.flag == &ProcessWide::terminate) {
      sigaddset(&held, watched.number);
    }
  }
  sigaddset(&held, watchdog_signal());
  sigprocmask(SIG_BLOCK, &held, nullptr);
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
  if (!process_wide.has_watchdog.load()) {
    sigevent alarm_signal{};
    alarm_signal.sigev_notify = SIGEV_SIGNAL;
    alarm_signal.sigev_signo = watchdog_signal();
    if (timer_create(CLOCK_MONOTONIC, &alarm_signal, &process_wide.watchdog) != 0) {
      throw std::system_error(errno, std::generic_category(), "termination timer");
    }
    process_wide.has_watchdog.store(true);
  }
  process_wide.grace_nanoseconds.store(static_cast<long>(std::chrono::nanoseconds(grace).count()));
}

void SignalWatch::keep_terminal_modes(int fd) noexcept {
  process_wide.modes_fd.store(-1);
  if (isatty(fd) == 1 && tcgetattr(fd, &process_wide.modes) == 0) {
    process_wide.modes_fd.store(fd);
  }
}

bool SignalWatch::set_restore_bytes(int fd, std::string_view bytes) noexcept {
  const RestoreState now = process_wide.restore.load();
  if (bytes.size() > kMaxRestoreBytes) {
    process_wide.restore.store(0);
    return false;
  }
  // The buffer not in use; the first when none is.
  const std::size_t index = now == 0 ? 0 : 2 - (now >> kRestoreIndexShift);
  RestoreBuffer& buffer = process_wide.restore_buffers[index];
  buffer.fd = fd;
  buffer.size = bytes.size();
  std::memcpy(buffer.bytes.data(), bytes.data(), bytes.size());
  process_wide.restore.store(static_cast<RestoreState>(index + 1) << kRestoreIndexShift);
  return true;
}

void SignalWatch::restore_bytes_written(std::size_t count) noexcept {
  const RestoreState now = process_wide.restore.load();
  if (now != 0) {
    const std::size_t written = std::min<std::size_t>(count, kMaxRestoreBytes);
    process_wide.restore.store((now & ~kRestoreWrittenMask) | written);
  }
}

void SignalWatch::clear_restore_bytes() noexcept { process_wide.restore.store(0); }

bool set_unfinished_file(std::string_view path) noexcept {
  // Unset while the name is written: a signal meanwhile removes nothing.
  process_wide.has_unfinished_file.store(false);
  if (path.empty() || path.size() >= process_wide.unfinished_file.size()) {
    return false;
  }
  std::memcpy(process_wide.unfinished_file.data(), path.data(), path.size());
  process_wide.unfinished_file[path.size()] = '\0';
  process_wide.has_unfinished_file.store(true);
  return true;
}

void clear_unfinished_file() noexcept { process_wide.has_unfinished_file.store(false); }

bool set_emergency_words(std::string_view words) noexcept {
  process_wide.emergency_words_size.store(0);
  if (words.size() > process_wide.emergency_words.size()) {
    return false;
  }
  std::memcpy(process_wide.emergency_words.data(), words.data(), words.size());
  process_wide.emergency_words_size.store(words.size());
  return true;
}

void clear_emergency_words() noexcept { process_wide.emergency_words_size.store(0); }

bool set_termination_words(int signal, std::string_view words) noexcept {
  const std::size_t slot = termination_slot(signal);
  if (slot >= kTerminationSignalCount) {
    return false;
  }
  process_wide.termination_words_size[slot].store(0);
  if (words.size() > kMaxEmergencyWords) {
    return false;
  }
  std::memcpy(process_wide.termination_words[slot].data(), words.data(), words.size());
  process_wide.termination_words_size[slot].store(words.size());
  return true;
}

}  // namespace conftrade::platform
