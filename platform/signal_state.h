#pragma once
// What the signal watch (signal_watch.cpp) and its handlers and emergency end
// (emergency_end.cpp) share: the process-wide state the handlers set and
// read, and the table of the signals watched with how each is answered.
// Nothing outside those two files includes it.

#include <limits.h>
#include <signal.h>
#include <termios.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/signal_watch.h"

namespace conftrade::platform {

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

// The process-wide side of the watch (see signal_watch.h's contract). Lock-free
// atomics are as safe in a handler as sig_atomic_t, and let the main flow
// take a flag and clear it in one step.
struct WatchState {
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

// Defined in emergency_end.cpp.
extern WatchState watch_state;

enum class Answer {
  kEvent,      // a flag for the main flow
  kIgnored,    // nothing at all
  kEmergency,  // the emergency end
};

// Whether an ignore inherited from the parent stands. A fault always ends
// the process, so its emergency end is always installed.
enum class Inherited { kKept, kOverridden };

struct WatchedSignal {
  int number;
  Answer answer;
  std::atomic<bool> WatchState::*flag;  // for events only
  Inherited ignore;
};

inline constexpr WatchedSignal kAnswered[] = {
    {SIGTERM, Answer::kEvent, &WatchState::terminate, Inherited::kKept},
    // The terminal is gone: nothing can be shown or typed any more.
    {SIGHUP, Answer::kEvent, &WatchState::terminate, Inherited::kKept},
    // Only from another process: in raw mode Ctrl-C is the byte 3.
    {SIGINT, Answer::kEvent, &WatchState::terminate, Inherited::kKept},
    // From another process, or from the terminal's suspend key (Ctrl-Z).
    {SIGTSTP, Answer::kEvent, &WatchState::stop, Inherited::kOverridden},
    {SIGCONT, Answer::kEvent, &WatchState::continued, Inherited::kOverridden},
    {SIGWINCH, Answer::kEvent, &WatchState::resized, Inherited::kOverridden},
    {SIGPIPE, Answer::kIgnored, nullptr, Inherited::kOverridden},
    {SIGXFSZ, Answer::kIgnored, nullptr, Inherited::kOverridden},
};

inline constexpr WatchedSignal kFatal[] = {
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

inline constexpr std::size_t kAnsweredCount = std::size(kAnswered);
inline constexpr std::size_t kFatalCount = std::size(kFatal);

// The flag an answered signal sets; null for one that sets none.
[[nodiscard]] std::atomic<bool> WatchState::*flag_of(int number);

// Where each termination signal's line is kept; kTerminationSignalCount
// when the signal is none.
[[nodiscard]] std::size_t termination_slot(int number);

// A real-time signal no other part of the program, nor a parent's ignore,
// has any say over: the one the grace's timer raises.
[[nodiscard]] int watchdog_signal();

// The action that answers a watched signal as the table says, and the one
// for the watchdog's signal; `all_watched` is held off while an emergency
// end runs.
[[nodiscard]] struct sigaction action_for(const WatchedSignal& watched, const sigset_t& all_watched);
[[nodiscard]] struct sigaction watchdog_action(const sigset_t& all_watched);

}  // namespace conftrade::platform
