#include "platform/terminal_display.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal_options.h"

namespace conftrade::platform {
namespace {

// BEL: every terminal rings (or flashes) for it; it moves nothing.
constexpr std::string_view kBell = "\a";

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

TerminalSize terminal_size(int fd) {
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    return {window.ws_row, window.ws_col};
  }
  return {};
}

TerminalDisplay::TerminalDisplay(int fd) : fd_(fd), renderer_(host_renderer_options()), size_(terminal_size(fd)) {}

TerminalDisplay::~TerminalDisplay() { restore(); }

void TerminalDisplay::send(std::string_view bytes) const {
  // One write for the whole refresh; the loop only finishes a write the
  // kernel took in part or that a signal interrupted. A descriptor set to
  // non-blocking is waited on. If the terminal is gone (hang-up, closed
  // pipe) there is no one to show the screen to, and the bytes are dropped.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd writable{fd_, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) {
        return;
      }
    } else if (errno != EINTR) {
      return;
    }
  }
}

void TerminalDisplay::present(const Frame& frame) {
  const bool paint_all = paint_all_ || !last_;
  const std::string bytes = renderer_.render(paint_all ? nullptr : &*last_, frame, size_);
  send(bytes);
  last_ = frame;
  paint_all_ = false;
  holds_terminal_ = holds_terminal_ || !bytes.empty();
}

void TerminalDisplay::bell() { send(kBell); }

void TerminalDisplay::repaint() {
  size_ = terminal_size(fd_);
  paint_all_ = true;
  if (last_) {
    const Frame frame = *last_;
    present(frame);
  }
}

void TerminalDisplay::restore() noexcept {
  if (!holds_terminal_ || !last_) {
    return;
  }
  try {
    send(renderer_.restore(*last_, size_));
  } catch (...) {
    // Only the allocation of the bytes can fail; the terminal is then left as it is.
  }
  holds_terminal_ = false;
  paint_all_ = true;
}

}  // namespace conftrade::platform
