#pragma once
// The keyboard on a file descriptor: a terminal put in raw mode, or a pipe or
// file whose bytes are read as typed keys.

#include <functional>
#include <termios.h>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/signal_watch.h"

namespace conftrade::platform {

// What the keyboard has the screen do when a signal asks for it while a key
// is awaited. Either may be empty.
struct ScreenHooks {
  std::function<void()> give_back;  // before a stop: the screen as the shell expects it
  std::function<void()> repaint;    // after a continue or a resize: the whole screen afresh
};

class TerminalKeyboard final : public Keyboard {
 public:
  // On a terminal, switches it to raw mode at once: no echo, no line
  // buffering, no signals or flow control from keys (Ctrl-C arrives as byte
  // 3), no CR to NL translation. Output processing stays as it was.
  explicit TerminalKeyboard(int fd);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  Key read_key() override;

  // Gives the terminal its modes back. Idempotent; also done on destruction.
  void restore() noexcept;

  // Makes the waits answer the watch's signals from now on: read_key gives
  // kTerminate once termination is requested (before any key typed ahead);
  // a stop gives the terminal back (hooks.give_back, then the original
  // modes), stops the process and, once it is continued, puts the terminal
  // in raw mode again and repaints; a continue from any other stop, or a
  // resize, repaints. `watch` must outlive the keyboard's use.
  void watch_signals(SignalWatch& watch, ScreenHooks hooks);

 private:
  bool fill(KeyClock::time_point now);
  void answer_signals();
  void enter_raw_mode() noexcept;
  [[nodiscard]] bool termination_requested() const noexcept;

  int fd_;
  bool is_terminal_ = false;  // the modes were read and can be given back
  bool raw_mode_ = false;
  termios saved_{};
  KeyDecoder decoder_;
  bool ended_ = false;
  SignalWatch* watch_ = nullptr;
  ScreenHooks hooks_;
};

}  // namespace conftrade::platform
