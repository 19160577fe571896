#include "platform/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/terminal_options.h"
#include "support/pty.h"
#include "support/vt_interpreter.h"

namespace conftrade::platform {
namespace {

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
  EXPECT_EQ(writes[0], AnsiRenderer(host_renderer_options()).render(nullptr, first, {}));
  VtInterpreter vt(kScreenRows, kScreenColumns);
  vt.feed(writes[0]);
  expect_shows(vt, first);

  Frame second = first;
  second.at(10, 10) = Cell{'Q', 0x1E};
  second.cursor_column = 24;
  display.present(second);
  writes = channel.messages();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], AnsiRenderer(host_renderer_options()).render(&first, second, {}));

  display.present(second);
  EXPECT_TRUE(channel.messages().empty()) << "an unchanged frame sends nothing";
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
  EXPECT_EQ(writes[0], AnsiRenderer(host_renderer_options()).render(nullptr, frame, {}));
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
  EXPECT_EQ(writes[0], AnsiRenderer(host_renderer_options()).restore(frame, {}));

  display.present(frame);  // back from the background: the terminal may show anything
  const std::vector<std::string> again = channel.messages();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], AnsiRenderer(host_renderer_options()).render(nullptr, frame, {}));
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
  EXPECT_EQ(channel.messages(), std::vector<std::string>{AnsiRenderer(host_renderer_options()).restore(frame, {})});
}

TEST(TerminalDisplay, FinishesPartialWritesOnANonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const Frame frame = patterned_frame(9);
  const std::string expected = AnsiRenderer(host_renderer_options()).render(nullptr, frame, {});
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

}  // namespace
}  // namespace conftrade::platform
