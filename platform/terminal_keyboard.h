#pragma once
// The keyboard on a file descriptor: a terminal put in raw mode, or a pipe or
// file whose bytes are read as typed keys.

#include <atomic>
#include <termios.h>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace conftrade::platform {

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

  // Makes read_key give kTerminate from now on, waking it if it waits.
  // Async-signal-safe: meant to be called from a signal handler.
  void request_termination() noexcept;

 private:
  bool fill(KeyClock::time_point now);
  void drain_wake_pipe() noexcept;

  int fd_;
  bool raw_mode_ = false;
  termios saved_{};
  KeyDecoder decoder_;
  bool ended_ = false;
  std::atomic<bool> terminate_{false};
  int wake_read_ = -1;   // self-pipe: request_termination writes, read_key polls
  int wake_write_ = -1;
};

}  // namespace conftrade::platform
