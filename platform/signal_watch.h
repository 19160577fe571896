#pragma once
// The signals the program answers, turned into events that the main flow
// picks up at its own safe points.
//
// Contract: what a signal does belongs to the whole process, so the flags
// the handlers set and the pipe they wake the main flow with are
// necessarily process-wide (they live in signal_watch.cpp). At most one
// SignalWatch exists at a time, and only it touches them. The handlers do
// nothing but set sig_atomic_t flags and write one byte to the pipe; the
// ending, the stop and the repaint are all done by the main flow:
//   SIGTERM, SIGHUP, SIGINT  termination: asked for by termination_requested()
//                            (the file layer, before each read and store) and
//                            by the keyboard, which then reports it
//   SIGTSTP                  a stop: the keyboard gives the terminal back,
//                            stops the process and, once continued, takes the
//                            terminal again; the console repaints
//   SIGCONT                  the screen may be another's: repaint
//   SIGWINCH                 the size changed: repaint at the new size
//   SIGPIPE                  ignored: output to a vanished reader is dropped
//                            where it is written

#include <signal.h>

#include <array>

namespace conftrade::platform {

// What has come since the events were last taken.
struct SignalEvents {
  bool terminate = false;  // stays set once a termination signal came
  bool stop = false;
  bool continued = false;
  bool resized = false;

  friend bool operator==(const SignalEvents&, const SignalEvents&) = default;
};

class SignalWatch {
 public:
  // Installs the handlers. Throws std::logic_error while another watch
  // exists, std::system_error when the host refuses.
  SignalWatch();
  // Puts back what each signal did before.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable whenever a signal came since the events were last taken: for
  // poll() next to the keyboard's own input.
  [[nodiscard]] int wake_descriptor() const { return wake_read_; }

  // Empties the wake pipe and gives what came; stop, continued and resized
  // are cleared, termination stays.
  [[nodiscard]] SignalEvents take_events() noexcept;

  // True from the first termination signal on. Async-signal-safe, cheap.
  [[nodiscard]] bool termination_requested() const noexcept;

  // Stops the process as SIGTSTP's default action would, and comes back once
  // it is continued (at once when the host discards the stop, as it does for
  // an orphaned process group). The caller gives the terminal back first.
  void stop_process() noexcept;

 private:
  static constexpr std::size_t kWatchedSignals = 7;

  int wake_read_ = -1;
  int wake_write_ = -1;
  std::array<struct sigaction, kWatchedSignals> previous_{};
};

}  // namespace conftrade::platform
