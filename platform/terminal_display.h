#pragma once
// The text screen shown on a real terminal, reached through a file
// descriptor (normally standard output).
//
// Writes never block the program for good: the display writes through a
// non-blocking descriptor of its own and waits for the terminal with poll,
// next to the signal watch's termination. Once termination is asked for it
// no longer waits: what the terminal does not take at once is dropped, and
// the run ends at its next safe point.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ansi_renderer.h"
#include "platform/display.h"
#include "platform/signal_watch.h"

namespace conftrade::platform {

class TerminalDisplay final : public Display {
 public:
  // Does not take ownership of fd. Asks the terminal its size; a descriptor
  // that is no terminal counts as 80 x 25.
  explicit TerminalDisplay(int fd);
  // Gives the terminal back (restore) if it still holds our screen.
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // From now on the waits for the terminal end on the watch's termination,
  // and the watch's emergency end gives the terminal back as restore would.
  // `watch` must outlive the display's use.
  void watch_signals(SignalWatch& watch);

  // Sends what changed since the last frame shown, in one write; nothing when
  // nothing changed. The first present, and the first after repaint or
  // restore, paints the whole terminal and sets the cursor keys to their
  // normal (CSI) form, so that an SS3 Right or Left is Ctrl with it.
  void present(const Frame& frame) override;
  void bell() override;

  // For when the terminal's contents or size may have changed behind our
  // back (after SIGWINCH, SIGCONT): asks the size again and paints the last
  // frame shown afresh at once; with none shown yet, the next present paints
  // everything anyway.
  void repaint() override;
  // After SIGWINCH: repaints when the size is not the one drawn for.
  void resized() override;

  // Leaves the terminal as the shell expects it: attributes reset, autowrap
  // on, the cursor shown in its default shape at column 1 of the row below
  // the lowest row that shows anything, the screen itself untouched (the
  // terminal scrolls by one row only when that row is its last). Does
  // nothing if nothing was shown since the last restore, so it is safe to
  // call twice; a present afterwards paints everything again.
  void restore() noexcept;

  [[nodiscard]] TerminalSize size() const { return size_; }

 private:
  // Writes bytes, waiting for the terminal as long as no termination was
  // asked for; gives how many were written. With `restoring`, tells the
  // watch's emergency end how far the restore got.
  std::size_t send(std::string_view bytes, bool restoring = false) const;
  // Waits while the terminal takes nothing; false when the bytes are to be
  // dropped instead (termination asked for, or the wait failed).
  [[nodiscard]] bool wait_until_writable(bool restoring, bool& flushed) const;
  [[nodiscard]] bool termination_requested() const;
  // The bytes of restore for the terminal as it stands, the screen's lowest
  // row that shows anything being `lowest_row` (0: none).
  [[nodiscard]] std::string restore_bytes(int lowest_row) const;
  void prepare_emergency(int lowest_row) const;

  int fd_;
  int output_;  // a non-blocking description of fd_'s terminal of our own, or fd_
  AnsiRenderer renderer_;
  TerminalSize size_;
  std::optional<Frame> last_;    // the last frame presented
  TerminalState state_;          // what the terminal was left in by the bytes sent
  int lowest_row_ = 0;           // the lowest row the terminal may show anything on
  bool paint_all_ = true;        // the terminal's contents are not known to be last_
  bool holds_terminal_ = false;  // something was sent since the last restore
  SignalWatch* watch_ = nullptr;
};

// Whether fd is a terminal: the program draws its screen only on one.
[[nodiscard]] bool is_terminal(int fd);

// The size of the terminal on fd, or 80 x 25 when fd is no terminal or does
// not tell.
[[nodiscard]] TerminalSize terminal_size(int fd);

// The lowest row of `frame` that shows anything on a terminal of `size`
// (text, or a colour other than black behind it); 0 when none does.
[[nodiscard]] int lowest_shown_row(const Frame& frame, TerminalSize size);

}  // namespace conftrade::platform
