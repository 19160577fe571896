#include "platform/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/signal_watch.h"
#include "platform/terminal_options.h"
#include "support/pty.h"
#include "support/vt_interpreter.h"

namespace conftrade::platform {
namespace {

// The locale from the environment, as the program's main sets it before
// anything is shown.
[[maybe_unused]] const bool kLocaleSet = std::setlocale(LC_CTYPE, "") != nullptr;

using testing::Pty;
using testing::VtInterpreter;

constexpr int kNoWait = 0;
constexpr int kSettleMilliseconds = 200;

// Everything readable on fd now, waiting up to `wait_ms` for the first byte
// and a little for more.
std::string drain(int fd, int wait_ms = kSettleMilliseconds) {
  std::string bytes;
  std::array<char, 65536> buffer{};
  pollfd readable{fd, POLLIN, 0};
  while (::poll(&readable, 1, bytes.empty() ? wait_ms : 50) > 0) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

// A descriptor pair in which every write arrives as one message, so a test
// can tell how many writes a call made.
class MessageChannel {
 public:
  MessageChannel() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) throw std::runtime_error("socketpair");
    writer_ = fds[0];
    reader_ = fds[1];
  }
  ~MessageChannel() {
    ::close(writer_);
    ::close(reader_);
  }
  [[nodiscard]] int writer() const { return writer_; }

  // The messages waiting, one string per write.
  std::vector<std::string> messages() {
    std::vector<std::string> result;
    std::string buffer(1 << 20, '\0');
    pollfd readable{reader_, POLLIN, 0};
    while (::poll(&readable, 1, kNoWait) > 0) {
      const ssize_t n = ::recv(reader_, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      result.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    return result;
  }

 private:
  int writer_ = -1;
  int reader_ = -1;
};

// Every cell a different glyph; colours change from cell to cell, or only from
// row to row for a repaint small enough to sit in a pty's buffer unread.
Frame patterned_frame(int seed, bool colour_per_cell = true) {
  Frame frame;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      frame.at(row, column) = Cell{static_cast<std::uint8_t>((row * 7 + column * 3 + seed) % 256),
                                   static_cast<std::uint8_t>((row + (colour_per_cell ? column : 0) + seed) % 128)};
    }
  }
  frame.cursor_row = 24;
  frame.cursor_column = 23;
  frame.cursor_visible = true;
  return frame;
}

// What a paint of the whole terminal sends: the cursor keys set to their
// normal form, then the renderer's bytes for the frame on a terminal of
// which nothing is known.
const std::string_view kNormalCursorKeys = "\x1b[?1l";
std::string full_paint(const Frame& frame, TerminalState* state = nullptr) {
  const AnsiRenderer renderer(host_renderer_options());
  TerminalState ignored;
  return std::string(kNormalCursorKeys) + renderer.render(nullptr, frame, {}, state != nullptr ? *state : ignored);
}

void expect_shows(const VtInterpreter& vt, const Frame& frame) {
  EXPECT_EQ(vt.errors(), std::vector<std::string>{});
  for (int row = 1; row <= std::min(vt.rows(), kScreenRows); ++row) {
    for (int column = 1; column <= std::min(vt.columns(), kScreenColumns); ++column) {
      // Blanks (0, 32, 255) may go out as any blank.
      if (vt.shown_at(row, column).glyph !=
          testing::shown(testing::VtCell{cp437_to_unicode(frame.at(row, column).glyph)}).glyph) {
        ADD_FAILURE() << "cell " << row << "," << column;
        return;
      }
    }
  }
}

TEST(TerminalDisplay, NoTerminalMeansEightyByTwentyFive) {
  MessageChannel channel;
  EXPECT_EQ(terminal_size(channel.writer()), (TerminalSize{kScreenRows, kScreenColumns}));
}

TEST(TerminalDisplay, EachPresentIsOneWriteOfTheChanges) {
  MessageChannel channel;
  TerminalDisplay display(channel.writer());
  const Frame first = patterned_frame(0);
  display.present(first);
  std::vector<std::string> writes = channel.messages();
  ASSERT_EQ(writes.size(), 1u);
  const AnsiRenderer renderer(host_renderer_options());
  TerminalState state;
  EXPECT_EQ(writes[0], full_paint(first, &state));
  VtInterpreter vt(kScreenRows, kScreenColumns);
  vt.feed(writes[0]);
  expect_shows(vt, first);
  EXPECT_FALSE(vt.application_cursor_keys()) << "SS3 Right and Left can only be Ctrl with them";

  Frame second = first;
  second.at(10, 10) = Cell{'Q', 0x1E};
  second.cursor_column = 24;
  display.present(second);
  writes = channel.messages();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], renderer.render(&first, second, {}, state)) << "from what the first write left";

  display.present(second);
  EXPECT_TRUE(channel.messages().empty()) << "an unchanged frame sends nothing";
  display.resized();
  EXPECT_TRUE(channel.messages().empty()) << "a size signal without a new size sends nothing";
}

TEST(TerminalDisplay, BellIsBelAlone) {
  MessageChannel channel;
  TerminalDisplay display(channel.writer());
  display.bell();
  EXPECT_EQ(channel.messages(), std::vector<std::string>{"\a"});
}

TEST(TerminalDisplay, RepaintPaintsTheKeptFrameAtOnce) {
  MessageChannel channel;
  TerminalDisplay display(channel.writer());
  display.repaint();
  EXPECT_TRUE(channel.messages().empty()) << "nothing shown yet, nothing to repaint";

  const Frame frame = patterned_frame(5);
  display.present(frame);
  (void)channel.messages();
  display.repaint();
  const std::vector<std::string> writes = channel.messages();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], full_paint(frame));
}

TEST(TerminalDisplay, RestoreOnceThenPaintAllAgain) {
  MessageChannel channel;
  {
    TerminalDisplay untouched(channel.writer());
    untouched.restore();
  }
  EXPECT_TRUE(channel.messages().empty()) << "a terminal never drawn on is left alone";

  TerminalDisplay display(channel.writer());
  Frame frame = patterned_frame(1);
  frame.cursor_row = 4;
  frame.cursor_column = 16;
  display.present(frame);
  (void)channel.messages();
  display.restore();
  display.restore();
  const std::vector<std::string> writes = channel.messages();
  ASSERT_EQ(writes.size(), 1u);
  const AnsiRenderer renderer(host_renderer_options());
  TerminalState after_frame;
  (void)renderer.render(nullptr, frame, {}, after_frame);
  EXPECT_EQ(writes[0], renderer.restore(lowest_shown_row(frame, {}), {}, &after_frame));

  display.present(frame);  // back from the background: the terminal may show anything
  const std::vector<std::string> again = channel.messages();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], full_paint(frame));
}

TEST(TerminalDisplay, DestructorGivesTheTerminalBack) {
  MessageChannel channel;
  Frame frame;
  frame.at(1, 1) = Cell{'x', 0x07};
  {
    TerminalDisplay display(channel.writer());
    display.present(frame);
    (void)channel.messages();
  }
  const std::vector<std::string> writes = channel.messages();
  ASSERT_EQ(writes.size(), 1u);
  const AnsiRenderer renderer(host_renderer_options());
  TerminalState after_frame;
  (void)renderer.render(nullptr, frame, {}, after_frame);
  EXPECT_EQ(writes[0], renderer.restore(1, {}, &after_frame));
}

TEST(TerminalDisplay, FinishesPartialWritesOnANonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const Frame frame = patterned_frame(9);
  const std::string expected = full_paint(frame);
  ASSERT_GT(expected.size(), 4096u * 2);

  std::string received;
  std::thread reader([&] {
    std::array<char, 1000> buffer{};
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer.data(), buffer.size())) > 0) {
      received.append(buffer.data(), static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  {
    TerminalDisplay display(fds[1]);
    display.present(frame);
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received.substr(0, expected.size()), expected);
}

// No output processing on the terminal side: the bytes arrive as written.
void make_raw(const Pty& pty) {
  termios modes = pty.modes();
  ::cfmakeraw(&modes);
  ASSERT_EQ(::tcsetattr(pty.terminal(), TCSANOW, &modes), 0);
}

TEST(TerminalDisplay, ANoticeInASmallTerminalAndTheScreenAfterAResize) {
  const TerminalSize small{10, 40};
  Pty pty(small.rows, small.columns);
  make_raw(pty);
  TerminalDisplay display(pty.terminal());
  EXPECT_EQ(display.size(), small);

  const Frame frame = patterned_frame(3, false);
  display.present(frame);
  VtInterpreter small_vt(small.rows, small.columns);
  small_vt.feed(drain(pty.typist()));
  EXPECT_EQ(small_vt.errors(), std::vector<std::string>{});
  EXPECT_EQ(small_vt.scrolls(), 0);
  EXPECT_EQ(small_vt.at(1, 1).glyph, U'c') << "the notice instead of the screen";
  EXPECT_FALSE(small_vt.cursor_visible());

  const TerminalSize large{30, 100};
  pty.resize(large.rows, large.columns);
  display.repaint();
  EXPECT_EQ(display.size(), large);
  VtInterpreter large_vt(large.rows, large.columns);
  large_vt.fill(U'?');
  large_vt.feed(drain(pty.typist()));
  expect_shows(large_vt, frame);
  EXPECT_EQ(large_vt.at(30, 100).glyph, U' ');
  EXPECT_EQ(large_vt.at(26, 1).glyph, U' ');
  EXPECT_TRUE(large_vt.cursor_visible());
  EXPECT_EQ(large_vt.cursor_row(), 24);
  EXPECT_EQ(large_vt.cursor_column(), 23);

  display.restore();
  large_vt.feed(drain(pty.typist()));
  EXPECT_TRUE(large_vt.autowrap());
  EXPECT_EQ(large_vt.cursor_style(), 0);
  EXPECT_EQ(large_vt.errors(), std::vector<std::string>{});
}

// The display writes without blocking, yet the descriptor it was given,
// which the shell shares, is never left non-blocking.
TEST(TerminalDisplay, TheSharedDescriptorKeepsItsFlags) {
  Pty pty;
  make_raw(pty);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  struct Case {
    const char* name;
    int fd;
    int reader;
  };
  const Case cases[] = {{"a terminal", pty.terminal(), pty.typist()}, {"a pipe", pipe_ends[1], pipe_ends[0]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int flags = ::fcntl(c.fd, F_GETFL);
    {
      TerminalDisplay display(c.fd);
      display.present(patterned_frame(2, false));
      EXPECT_EQ(::fcntl(c.fd, F_GETFL), flags);
      (void)drain(c.reader);
    }
    EXPECT_EQ(::fcntl(c.fd, F_GETFL), flags);
    (void)drain(c.reader);
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

// Where the shell's prompt lands after restore: column 1 of the row below the
// lowest row that shows anything, the screen as it was, one scroll only when
// that row is the window's last.
TEST(TerminalDisplay, RestorePutsTheCursorBelowTheLowestRowThatShowsAnything) {
  constexpr std::uint8_t kGreyOnBlack = 0x07;
  constexpr std::uint8_t kBlackOnBlack = 0x00;
  constexpr std::uint8_t kBlackOnGrey = 0x70;
  constexpr std::uint8_t kFullBlock = 0xDB;
  struct Mark {
    int row;
    Cell cell;
  };
  struct Case {
    const char* name;
    std::vector<Mark> marks;
    TerminalSize window;
    int prompt_row;  // after the scrolls
    int scrolls;
  };
  const Case cases[] = {
      {"nothing shown", {}, {25, 80}, 1, 0},
      {"text on row 8", {{3, {'a', kGreyOnBlack}}, {8, {'z', kGreyOnBlack}}}, {25, 80}, 9, 0},
      {"a coloured blank counts", {{12, {' ', kBlackOnGrey}}}, {25, 80}, 13, 0},
      {"black on black does not", {{5, {'x', kGreyOnBlack}}, {20, {kFullBlock, kBlackOnBlack}}}, {25, 80}, 6, 0},
      {"row 24 in a taller window", {{24, {'x', kGreyOnBlack}}}, {40, 100}, 25, 0},
      {"row 25 of a 25-row window", {{25, {' ', kBlackOnGrey}}}, {25, 80}, 25, 1},
      // Too small for the screen: the window shows the notice on row 1 alone.
      {"a 10-row window", {{5, {'x', kGreyOnBlack}}, {10, {'y', kGreyOnBlack}}}, {10, 80}, 2, 0},
      {"a 60-column window", {{20, {'y', kGreyOnBlack}}}, {25, 60}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(c.window.rows, c.window.columns);
    make_raw(pty);
    Frame frame;
    for (const Mark& mark : c.marks) {
      frame.at(mark.row, 1) = mark.cell;
    }
    frame.cursor_row = 2;
    frame.cursor_column = 40;
    frame.cursor_visible = true;
    VtInterpreter vt(c.window.rows, c.window.columns);
    TerminalDisplay display(pty.terminal());
    display.present(frame);
    vt.feed(drain(pty.typist()));
    display.restore();
    vt.feed(drain(pty.typist()));
    EXPECT_EQ(vt.errors(), std::vector<std::string>{});
    EXPECT_EQ(vt.cursor_row(), c.prompt_row);
    EXPECT_EQ(vt.cursor_column(), 1);
    EXPECT_EQ(vt.scrolls(), c.scrolls);
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_TRUE(vt.autowrap());
    for (const Mark& mark : c.marks) {
      const int row = mark.row - c.scrolls;
      if (row >= 1 && mark.row <= c.window.rows && fits_screen(c.window)) {
        EXPECT_EQ(vt.at(row, 1).glyph, cp437_to_unicode(mark.cell.glyph)) << "row " << mark.row;
      }
    }
  }
}

// A terminal that reads nothing: the display waits for it until termination
// is asked for, then drops what does not fit, and its restore neither waits
// nor fails to get in.
TEST(TerminalDisplay, TerminationEndsTheWaitForATerminalThatDoesNotRead) {
  Pty pty;
  make_raw(pty);
  SignalWatch watch;
  TerminalDisplay display(pty.terminal());
  display.watch_signals(watch);
  std::atomic<bool> given_back{false};
  std::thread outside([&pty, &given_back] {
    // Once the terminal's buffer has stopped filling, the display is waiting.
    int unread = -1;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      int now = 0;
      ioctl(pty.typist(), FIONREAD, &now);
      if (now > 0 && now == unread) {
        break;
      }
      unread = now;
    }
    kill(getpid(), SIGTERM);
    // A display that still waits never comes back: say so rather than hang.
    for (int look = 0; look < 50 && !given_back.load(); ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!given_back.load()) {
      std::fputs("the display still waits for the terminal after the termination\n", stderr);
      std::abort();
    }
  });
  // Whole repaints until the terminal takes no more; then the termination.
  int seed = 0;
  while (!watch.termination_requested()) {
    display.present(patterned_frame(seed++));
  }
  display.present(patterned_frame(seed));
  display.restore();
  given_back.store(true);
  outside.join();

  const std::string shown = drain(pty.typist());
  // The whole restore got in, below the screen, ASCII in G0 whatever the
  // frame cut short left.
  EXPECT_TRUE(shown.ends_with(AnsiRenderer{}.restore(kScreenRows, {}))) << shown.substr(shown.size() - 60);
}

}  // namespace
}  // namespace conftrade::platform
