#pragma once
// The keyboard on a file descriptor: a terminal put in raw mode, or a pipe or
// file whose bytes are read as typed keys.

#include <termios.h>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/signal_watch.h"

namespace conftrade::platform {

// The longest Esc timeout taken from ESCDELAY: a lone Esc still clears the
// entry within this.
inline constexpr std::chrono::milliseconds kLongestEscapeTimeout{10000};

// The Esc timeout ESCDELAY asks for, in milliseconds as curses programs read
// it: the default when it is not set or not a whole number, at most
// kLongestEscapeTimeout.
[[nodiscard]] std::chrono::milliseconds escape_timeout_from(std::optional<std::string_view> escdelay);

class TerminalKeyboard final : public Keyboard {
 public:
  // On a terminal, switches it to raw mode at once: no echo, no line
  // buffering, no signals or flow control from keys (Ctrl-C arrives as byte
  // 3; for Ctrl-Z see watch_signals), no CR to NL translation. Output
  // processing stays as it was.
  TerminalKeyboard(int fd, std::chrono::milliseconds escape_timeout);
  // With the Esc timeout of the environment's ESCDELAY.
  explicit TerminalKeyboard(int fd);
  // With the Esc timeout of ESCDELAY, answering `watch` from the start as
  // watch_signals would: the modes read here are also the ones the watch's
  // emergency end gives back, kept before the terminal goes raw, so that no
  // moment leaves it raw without a way back.
  TerminalKeyboard(int fd, SignalWatch& watch, std::function<void()> give_back_screen);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  InputEvent read_event() override;

  // Whether the keys come from a terminal, as found when the keyboard was
  // made.
  [[nodiscard]] bool from_terminal() const noexcept { return saved_.has_value(); }

  // Gives the terminal its modes back. Idempotent; also done on destruction.
  void restore() noexcept;

  // Makes the waits answer the watch's signals from now on. read_event gives
  // TerminationRequested once termination is requested (before any key
  // typed ahead), WindowResized after a resize, and ContinuedAfterStop after
  // a stop: the stop gives the screen back (give_back_screen), then the
  // terminal's original modes, stops the process and, once it is continued,
  // puts the terminal in raw mode again. A continue from a stop that could
  // not be caught gives ContinuedAfterStop as well. A continue while a
  // termination is pending, or while the run is not in the terminal's
  // foreground process group, leaves the terminal as the shell has it and
  // gives nothing (nor WindowResized) until a continue in the foreground.
  //
  // With the watch, the terminal's suspend key (Ctrl-Z) sends SIGTSTP as it
  // does for every program, and so stops the run in the same way; without
  // one it is a byte like any other. The modes the keyboard found are the
  // ones the watch's emergency end gives back. `watch` must outlive the
  // keyboard's use.
  void watch_signals(SignalWatch& watch, std::function<void()> give_back_screen);

 private:
  std::optional<InputEvent> wait_for_input(KeyClock::time_point now);
  std::optional<InputEvent> answer_signals();
  void enter_raw_mode() noexcept;
  [[nodiscard]] bool termination_requested() const noexcept;
  // After a stop: no termination is pending and the run is in the
  // terminal's foreground process group.
  [[nodiscard]] bool may_take_terminal() const noexcept;

  TerminalKeyboard(int fd, std::chrono::milliseconds escape_timeout, SignalWatch* watch,
                   std::function<void()> give_back_screen);

  int fd_;
  std::optional<termios> saved_;  // the terminal's modes as found, to give back; none when fd is no terminal
  bool raw_mode_ = false;
  KeyDecoder decoder_;
  bool ended_ = false;
  SignalWatch* watch_ = nullptr;
  std::function<void()> give_back_screen_;
  bool waiting_for_foreground_ = false;  // continued after a stop, the terminal still the shell's
};

}  // namespace conftrade::platform
