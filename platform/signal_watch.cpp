#include "platform/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace conftrade::platform {
namespace {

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
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

ProcessWide process_wide;

enum class Answer { kHandled, kIgnored };

struct WatchedSignal {
  int number;
  Answer answer;
  std::atomic<bool> ProcessWide::*flag;  // null when ignored
};

constexpr std::array<WatchedSignal, 7> kWatched{{
    {SIGTERM, Answer::kHandled, &ProcessWide::terminate},
    // The terminal is gone: nothing can be shown or typed any more.
    {SIGHUP, Answer::kHandled, &ProcessWide::terminate},
    // Only from another process: in raw mode Ctrl-C is the byte 3.
    {SIGINT, Answer::kHandled, &ProcessWide::terminate},
    // From another process, or from the terminal's suspend key (Ctrl-Z).
    {SIGTSTP, Answer::kHandled, &ProcessWide::stop},
    {SIGCONT, Answer::kHandled, &ProcessWide::continued},
    {SIGWINCH, Answer::kHandled, &ProcessWide::resized},
    {SIGPIPE, Answer::kIgnored, nullptr},
}};

std::atomic<bool> ProcessWide::*flag_of(int number) {
  for (const WatchedSignal& watched : kWatched) {
    if (watched.number == number) {
      return watched.flag;
    }
  }
  return nullptr;
}

// Sets the flag, then wakes the main flow; the order lets take_events empty
// the pipe before it looks at the flags without losing a signal.
extern "C" void on_signal(int number) {
  const int saved_errno = errno;
  if (std::atomic<bool> ProcessWide::*flag = flag_of(number)) {
    (process_wide.*flag).store(true);
  }
  const int wake = process_wide.wake_write.load();
  if (wake >= 0) {
    const char byte = 1;
    // A full pipe already wakes the reader.
    [[maybe_unused]] const ssize_t written = write(wake, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

SignalWatch::SignalWatch() {
  static_assert(kWatched.size() == kWatchedSignals);
  if (process_wide.installed.exchange(true)) {
    throw std::logic_error("only one signal watch at a time");
  }
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    process_wide.installed.store(false);
    throw std::system_error(errno, std::generic_category(), "signal wake pipe");
  }
  wake_read_ = ends[0];
  wake_write_ = ends[1];
  process_wide.wake_write.store(wake_write_);

  for (std::size_t i = 0; i < kWatched.size(); ++i) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (kWatched[i].answer == Answer::kIgnored) {
      action.sa_handler = SIG_IGN;
    } else {
      action.sa_handler = on_signal;
      // Calls in progress go on; the keyboard's poll still wakes.
      action.sa_flags = SA_RESTART;
    }
    if (sigaction(kWatched[i].number, &action, &previous_[i]) != 0) {
      const int error = errno;
      for (std::size_t j = 0; j < i; ++j) {
        sigaction(kWatched[j].number, &previous_[j], nullptr);
      }
      process_wide.wake_write.store(-1);
      close(wake_read_);
      close(wake_write_);
      process_wide.installed.store(false);
      throw std::system_error(error, std::generic_category(), "signal handler");
    }
  }
}

SignalWatch::~SignalWatch() {
  for (std::size_t i = 0; i < kWatched.size(); ++i) {
    sigaction(kWatched[i].number, &previous_[i], nullptr);
  }
  process_wide.wake_write.store(-1);
  close(wake_read_);
  close(wake_write_);
  process_wide.terminate.store(false);
  process_wide.stop.store(false);
  process_wide.continued.store(false);
  process_wide.resized.store(false);
  process_wide.installed.store(false);
}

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

}  // namespace conftrade::platform
