#include "platform/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/posix_file_system.h"
#include "platform/terminal_options.h"

namespace conftrade::platform {
namespace {

// BEL: every terminal rings (or flashes) for it; it moves nothing.
constexpr std::string_view kBell = "\a";

// DECCKM off: the cursor keys send their normal (CSI) form. A program before
// us, or a multiplexer, may have left the application form (SS3) on, in which
// PuTTY's Ctrl with Right and Left (SS3 C and D) could not be told from the
// plain arrows. Sent before every paint of the whole terminal, so also after
// a stop, when the shell may have changed it. The normal form is also the one
// a shell leaves for the programs it starts, so nothing undoes it at the end.
constexpr std::string_view kNormalCursorKeys = "\x1b[?1l";

// Glyphs that show nothing but their background: NUL, blank, and 255 (a
// blank in code page 437).
constexpr std::array<std::uint8_t, 3> kBlankGlyphs{0x00, ' ', 0xFF};
constexpr std::uint8_t kBlack = 0;

bool shows_something(const Cell& cell) {
  const std::uint8_t background = (cell.attribute & kBackgroundMask) >> kBackgroundShift;
  const std::uint8_t foreground = cell.attribute & kForegroundMask;
  const bool blank = std::find(kBlankGlyphs.begin(), kBlankGlyphs.end(), cell.glyph) != kBlankGlyphs.end();
  return background != kBlack || (!blank && foreground != kBlack);
}

// A description of the terminal of our own, so that it can be non-blocking
// without the shell, which shares fd's, ever finding it so (not even after
// a SIGKILL). Only for a terminal: a file opened again would start at its
// beginning. -1 when the host does not give one.
int open_own_output(int fd) {
  if (::isatty(fd) != 1) {
    return -1;
  }
  const std::string path = descriptor_path(fd);
  return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Makes a shared descriptor non-blocking for as long as it lives.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    changed_ = flags_ >= 0 && (flags_ & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags_ | O_NONBLOCK) == 0;
  }
  ~NonBlocking() {
    if (changed_) {
      ::fcntl(fd_, F_SETFL, flags_);
    }
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
  bool changed_ = false;
};

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

TerminalSize terminal_size(int fd) {
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    return {window.ws_row, window.ws_col};
  }
  return {};
}

int lowest_shown_row(const Frame& frame, TerminalSize size) {
  // A window too small for the screen shows only the one-line notice.
  if (!fits_screen(size)) {
    return 1;
  }
  const int rows = std::clamp(size.rows, 0, kScreenRows);
  const int columns = std::clamp(size.columns, 0, kScreenColumns);
  for (int row = rows; row >= 1; --row) {
    for (int column = 1; column <= columns; ++column) {
      if (shows_something(frame.at(row, column))) {
        return row;
      }
    }
  }
  return 0;
}

TerminalDisplay::TerminalDisplay(int fd)
    : fd_(fd), output_(open_own_output(fd)), renderer_(host_renderer_options()), size_(terminal_size(fd)) {
  if (output_ < 0) {
    output_ = fd_;
  }
}

TerminalDisplay::~TerminalDisplay() {
  restore();
  if (watch_ != nullptr) {
    watch_->clear_restore_bytes();
  }
  if (output_ != fd_) {
    ::close(output_);
  }
}

void TerminalDisplay::watch_signals(SignalWatch& watch) { watch_ = &watch; }

bool TerminalDisplay::termination_requested() const { return watch_ != nullptr && watch_->termination_requested(); }

std::size_t TerminalDisplay::send(std::string_view bytes, bool restoring) const {
  // The loop finishes a write the terminal took in part or that a signal
  // interrupted, and waits while the terminal takes nothing. If the
  // terminal is gone (hang-up, closed pipe) there is no one to show the
  // screen to, and the bytes are dropped. A description of our own is
  // non-blocking from its open; a shared one only while the bytes go out.
  std::optional<NonBlocking> non_blocking;
  if (output_ == fd_) {
    non_blocking.emplace(output_);
  }
  std::size_t written = 0;
  bool flushed = false;
  while (written < bytes.size()) {
    const ssize_t count = ::write(output_, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      if (restoring && watch_ != nullptr) {
        watch_->restore_bytes_written(written);
      }
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !wait_until_writable(restoring, flushed)) {
      break;
    }
  }
  return written;
}

bool TerminalDisplay::wait_until_writable(bool restoring, bool& flushed) const {
  if (termination_requested()) {
    // No waiting any more. The terminal's unread output is dropped once, so
    // that what gives the terminal back still gets in.
    if (restoring && !flushed) {
      flushed = true;
      ::tcflush(output_, TCOFLUSH);
      return true;
    }
    return false;
  }
  std::array<pollfd, 2> waits{pollfd{output_, POLLOUT, 0},
                              pollfd{watch_ != nullptr ? watch_->termination_descriptor() : -1, POLLIN, 0}};
  return ::poll(waits.data(), waits.size(), -1) >= 0 || errno == EINTR;
}

std::string TerminalDisplay::restore_bytes(int lowest_row) const { return renderer_.restore(lowest_row, size_); }

void TerminalDisplay::prepare_emergency(int lowest_row) const {
  if (watch_ != nullptr) {
    watch_->set_restore_bytes(output_, restore_bytes(lowest_row));
  }
}

void TerminalDisplay::present(const Frame& frame) {
  const bool paint_all = paint_all_ || !last_;
  std::string bytes = renderer_.render(paint_all ? nullptr : &*last_, frame, size_, state_);
  if (paint_all) {
    bytes.insert(0, kNormalCursorKeys);
  }
  if (bytes.empty()) {
    last_ = frame;
    return;
  }
  // While the frame goes out the terminal may show rows of either frame.
  const int lowest_after = lowest_shown_row(frame, size_);
  const int lowest_while = std::max(lowest_row_, lowest_after);
  last_ = frame;
  holds_terminal_ = true;
  lowest_row_ = lowest_while;
  prepare_emergency(lowest_row_);
  const bool complete = send(bytes) == bytes.size();
  if (complete && lowest_after != lowest_row_) {
    lowest_row_ = lowest_after;
    prepare_emergency(lowest_row_);
  }
  // A frame cut short leaves the terminal showing part of it.
  paint_all_ = !complete;
}

void TerminalDisplay::bell() { send(kBell); }

void TerminalDisplay::resized() {
  if (terminal_size(fd_) != size_) {
    repaint();
  }
}

void TerminalDisplay::repaint() {
  size_ = terminal_size(fd_);
  paint_all_ = true;
  // What the terminal shows at the new size is not known.
  lowest_row_ = std::clamp(size_.rows, 0, kScreenRows);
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
    // After a frame that went out whole the terminal's state is known,
    // unless a termination may drop what it has not read yet; the emergency
    // end's bytes never count on it.
    const bool state_known = !paint_all_ && !termination_requested();
    const std::string bytes = state_known ? renderer_.restore(lowest_row_, size_, &state_) : restore_bytes(lowest_row_);
    if (watch_ != nullptr) {
      watch_->set_restore_bytes(output_, bytes);
    }
    send(bytes, true);
  } catch (...) {
    // Only the allocation of the bytes can fail; the terminal is then left as it is.
  }
  if (watch_ != nullptr) {
    watch_->clear_restore_bytes();
  }
  holds_terminal_ = false;
  paint_all_ = true;
}

}  // namespace conftrade::platform
