#pragma once
// The text screen shown on a real terminal, reached through a file
// descriptor (normally standard output).

#include <optional>
#include <string_view>

#include "platform/ansi_renderer.h"
#include "platform/display.h"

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

  // Sends what changed since the last frame shown, in one write; nothing when
  // nothing changed. The first present, and the first after repaint or
  // restore, paints the whole terminal.
  void present(const Frame& frame) override;
  void bell() override;

  // For when the terminal's contents or size may have changed behind our
  // back (after SIGWINCH, SIGCONT): asks the size again and paints the last
  // frame shown afresh at once; with none shown yet, the next present paints
  // everything anyway.
  void repaint() override;

  // Leaves the terminal as the shell expects it: attributes reset, autowrap
  // on, the cursor shown in its default shape where the screen's cursor
  // stands. Does nothing if nothing was shown since the last restore, so it
  // is safe to call twice; a present afterwards paints everything again.
  void restore() noexcept;

  [[nodiscard]] TerminalSize size() const { return size_; }

 private:
  void send(std::string_view bytes) const;

  int fd_;
  AnsiRenderer renderer_;
  TerminalSize size_;
  std::optional<Frame> last_;    // the last frame presented
  bool paint_all_ = true;         // the terminal's contents are not known to be last_
  bool holds_terminal_ = false;   // something was sent since the last restore
};

// Whether fd is a terminal: the program draws its screen only on one.
[[nodiscard]] bool is_terminal(int fd);

// The size of the terminal on fd, or 80 x 25 when fd is no terminal or does
// not tell.
[[nodiscard]] TerminalSize terminal_size(int fd);

}  // namespace conftrade::platform
