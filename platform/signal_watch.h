#pragma once
// The signals the program answers, turned into events that the main flow
// picks up at its own safe points, and the emergency end for the signals
// that end the process on the spot.
//
// Contract: what a signal does belongs to the whole process, so the flags
// the handlers set, the pipes they wake the main flow with and what an
// emergency end gives back are necessarily process-wide (they live in
// emergency_end.cpp, shared through signal_state.h). At most one
// SignalWatch exists at a time, and only it installs handlers. The handlers of the watched signals do nothing but set
// lock-free flags and write a byte to a pipe; the ending, the stop and the
// repaint are all done by the main flow:
//   SIGTERM, SIGHUP, SIGINT  termination: asked for by termination_requested()
//                            (the file layer, before each read and store), by
//                            the keyboard, which then reports it, and by the
//                            display's waits (termination_descriptor)
//   SIGTSTP                  a stop: the keyboard gives the terminal back,
//                            stops the process and, once continued in the
//                            foreground with no termination pending, takes
//                            the terminal again; the console repaints
//   SIGCONT                  the screen may be another's: repaint
//   SIGWINCH                 the size changed: repaint at the new size
//   SIGPIPE                  ignored: output to a vanished reader is dropped
//                            where it is written
//   SIGXFSZ                  ignored: a write past the file-size limit fails
//                            with EFBIG, which the file layer reports as a
//                            full disk
//
// Every other signal whose default action ends the process (QUIT, ABRT,
// SEGV, BUS, FPE, ILL, TRAP, SYS, USR1, USR2, ALRM, XCPU, VTALRM, PROF) has
// an emergency end, as has a termination that the main flow did not take
// within the grace given to end_within: with only async-signal-safe calls
// and nothing but memory prepared beforehand, the unfinished file is
// removed, the restore bytes are written as far as the terminal takes them
// without waiting, the words of a save in progress or else the line kept for
// the termination (set_termination_words) go to standard error, the
// terminal's modes are given back (both the bytes and the modes only from
// the terminal's foreground process group: in the background the terminal
// is the shell's, and was given back at the stop), and the signal is
// raised again with its default action, so a core dump or the wait status
// still tells what ended the process. A signal other than a fault that was
// ignored when the watch was made (nohup, a background job of a shell)
// stays ignored.

#include <signal.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace conftrade::platform {

// What has come since the events were last taken.
struct SignalEvents {
  bool terminate = false;  // stays set once a termination signal came
  bool stop = false;
  bool continued = false;
  bool resized = false;

  friend bool operator==(const SignalEvents&, const SignalEvents&) = default;
};

struct WatchedSignal;

// The longest restore sequence an emergency end can hold.
inline constexpr std::size_t kMaxRestoreBytes = 256;
// The longest line of words an emergency end can hold.
inline constexpr std::size_t kMaxEmergencyWords = 1024;

class SignalWatch {
 public:
  // Installs the handlers. Throws std::logic_error while another watch
  // exists, std::system_error when the host refuses.
  SignalWatch();
  // Puts back what each signal did before (unless the watch is left for
  // the exit: end_with_process); an emergency end gives nothing back from
  // then on.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable whenever a signal came since the events were last taken: for
  // poll() next to the keyboard's own input.
  [[nodiscard]] int wake_descriptor() const { return wake_read_; }

  // Readable from the first termination signal on, and never emptied: for a
  // wait that must end on termination and leave the other events to the
  // keyboard.
  [[nodiscard]] int termination_descriptor() const { return termination_read_; }

  // Empties the wake pipe and gives what came; stop, continued and resized
  // are cleared, termination stays.
  [[nodiscard]] SignalEvents take_events() noexcept;

  // True from the first termination signal on. Async-signal-safe, cheap.
  [[nodiscard]] bool termination_requested() const noexcept;
  // The first termination signal that came (SIGTERM, SIGHUP or SIGINT); 0
  // before one came.
  [[nodiscard]] int termination_signal() const noexcept;

  // The run's end is decided, and is not a termination: a termination
  // signal from now on still wakes the waits, so the run finishes sooner,
  // but if its grace runs out the emergency end gives everything back and
  // exits with `exit_status` instead of ending by the signal.
  void settle(int exit_status) noexcept;

  // Just before the process ends with a decided status: from here on, for
  // the rest of the process, the termination signals and the grace's timer
  // are held blocked, so that one coming now cannot end the process by its
  // default action once the watch has put that back; held signals go with
  // the process.
  void hold_terminations() noexcept;

  // The process ends as soon as the watch is gone (the program's last step):
  // holds the terminations as hold_terminations does, and the destructor
  // then leaves the handlers, the signal stack, the grace's timer and the
  // pipes to the exit, which takes them all anyway. What an emergency end
  // would give back is still cleared, so a fault after the watch is gone
  // ends the process by its own signal with nothing written. Never for a
  // process that goes on after the watch.
  void end_with_process() noexcept;

  // Stops the process as SIGTSTP's default action would, and comes back once
  // it is continued (at once when the host discards the stop, as it does for
  // an orphaned process group). The caller gives the terminal back first.
  void stop_process() noexcept;

  // Once a termination signal came, the main flow has `grace` to end the
  // run; if it has not ended by then (a call that does not return), the
  // emergency end ends it with that signal. Off until called. The timer
  // raises a real-time signal of the program's own, so an ignore of
  // SIGALRM left by the parent cannot switch it off.
  void end_within(std::chrono::milliseconds grace);

  // The modes the terminal on fd has now are the ones an emergency end gives
  // back. Does nothing when fd is no terminal.
  void keep_terminal_modes(int fd) noexcept;
  // The same with the modes already read from fd's terminal.
  void keep_terminal_modes(int fd, const termios& modes) noexcept;

  // The bytes that give the terminal on fd back; an emergency end writes
  // them (as far as the terminal takes them at once). Replaces what was set
  // before; a signal during the call finds either the old bytes or the new.
  // False, and the old bytes dropped, when they do not fit in
  // kMaxRestoreBytes.
  bool set_restore_bytes(int fd, std::string_view bytes) noexcept;
  // The main flow itself has written the first `count` of those bytes: an
  // emergency end writes only the rest.
  void restore_bytes_written(std::size_t count) noexcept;
  // The terminal is given back: an emergency end writes nothing.
  void clear_restore_bytes() noexcept;

 private:
  static constexpr std::size_t kAnsweredSignals = 8;
  static constexpr std::size_t kFatalSignals = 14;

  // Installs action for the signal (or keeps an inherited ignore) and keeps
  // what it replaced, in installation order.
  void install(const WatchedSignal& watched, const struct sigaction& action);
  void uninstall() noexcept;

  int wake_read_ = -1;
  int wake_write_ = -1;
  int termination_read_ = -1;
  int termination_write_ = -1;
  // What each signal did before, in the order the constructor installs them.
  std::array<struct sigaction, kAnsweredSignals + kFatalSignals> previous_{};
  std::size_t installed_ = 0;
  struct sigaction previous_watchdog_ {};
  bool watchdog_installed_ = false;
  stack_t previous_stack_{};
  bool stack_installed_ = false;
  bool left_for_exit_ = false;  // end_with_process was called
};

// The file an emergency end removes: a save's file that is not complete yet
// and that nothing else refers to (clear it before the rename that makes it
// the real file). The path is taken as unlink takes it, so an absolute one
// is safest. Process-wide and usable with or without a watch; both are
// async-signal-safe. False, and nothing registered, when the path is empty
// or longer than the host allows.
bool set_unfinished_file(std::string_view path) noexcept;
void clear_unfinished_file() noexcept;

// The words an emergency end writes to standard error, once the terminal is
// given back: what a save in progress has done to the file. Process-wide and
// async-signal-safe; false, and none kept, when they are longer than
// kMaxEmergencyWords.
bool set_emergency_words(std::string_view words) noexcept;
void clear_emergency_words() noexcept;

// The line an emergency end writes to standard error when a termination
// signal (SIGTERM, SIGHUP or SIGINT) ends the run on the spot, its grace run
// out, and no save's words (set_emergency_words) stand: which signal it was
// and what the file holds, as the run's own end would have said. One line
// for each of those signals; replaces what was set for it. Process-wide and
// async-signal-safe; false, and none kept for that signal, when the signal
// is not one of them or the words are longer than kMaxEmergencyWords.
bool set_termination_words(int signal, std::string_view words) noexcept;

}  // namespace conftrade::platform
