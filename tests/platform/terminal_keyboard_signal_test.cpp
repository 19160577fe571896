// The keyboard's waits answering signals: termination, stop and continue,
// resize.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>

#include "platform/signal_watch.h"
#include "platform/terminal_keyboard.h"
#include "support/pipe.h"
#include "support/pty.h"

namespace conftrade::platform {
namespace {

using std::chrono::milliseconds;
using testing::Pty;
using testing::write_all;

Key character(char c) { return {KeyCode::kCharacter, static_cast<std::uint8_t>(c)}; }
const Key kTerminate{KeyCode::kTerminate, 0};

// Keys from a pipe: no terminal modes involved.
class PipedKeyboardSignalTest : public ::testing::Test {
 protected:
  [[nodiscard]] int reader() const { return pipe_.reader(); }
  [[nodiscard]] int writer() const { return pipe_.writer(); }

  // What the hooks were asked to do, in order: G for give back, R for repaint.
  std::string calls;
  ScreenHooks hooks() {
    return {.give_back = [this] { calls += 'G'; }, .repaint = [this] { calls += 'R'; }};
  }

 private:
  testing::Pipe pipe_;
};

TEST_F(PipedKeyboardSignalTest, AResizeDuringAWaitRepaintsAndTheWaitGoesOn) {
  SignalWatch watch;
  TerminalKeyboard keyboard(reader());
  keyboard.watch_signals(watch, hooks());
  std::thread outside([this] {
    std::this_thread::sleep_for(milliseconds(50));
    kill(getpid(), SIGWINCH);
    std::this_thread::sleep_for(milliseconds(50));
    write_all(writer(), "a");
  });
  EXPECT_EQ(keyboard.read_key(), character('a'));
  outside.join();
  EXPECT_EQ(calls, "R");
}

TEST_F(PipedKeyboardSignalTest, ATerminationWakesAWait) {
  SignalWatch watch;
  TerminalKeyboard keyboard(reader());
  keyboard.watch_signals(watch, hooks());
  std::thread outside([] {
    std::this_thread::sleep_for(milliseconds(50));
    kill(getpid(), SIGTERM);
  });
  EXPECT_EQ(keyboard.read_key(), kTerminate);
  outside.join();
  EXPECT_EQ(keyboard.read_key(), kTerminate) << "and stays";
  EXPECT_EQ(calls, "");
}

TEST_F(PipedKeyboardSignalTest, ATerminationComesBeforeKeysTypedAhead) {
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"SIGINT", SIGINT}}) {
    SCOPED_TRACE(c.name);
    SignalWatch watch;
    TerminalKeyboard keyboard(reader());
    keyboard.watch_signals(watch, hooks());
    write_all(writer(), "ab");
    EXPECT_EQ(keyboard.read_key(), character('a'));
    ASSERT_EQ(raise(c.signal), 0);
    EXPECT_EQ(keyboard.read_key(), kTerminate) << "not the 'b' typed ahead";
  }
}

constexpr tcflag_t kCookedModes = ECHO | ICANON | ISIG;

TEST(TerminalKeyboardSignalTest, AContinueTakesTheTerminalBackAndRepaints) {
  Pty pty;
  const tcflag_t before = pty.modes().c_lflag;
  SignalWatch watch;
  TerminalKeyboard keyboard(pty.terminal());
  std::string calls;
  keyboard.watch_signals(watch, {.give_back = [&] { calls += 'G'; }, .repaint = [&] { calls += 'R'; }});
  // A stop that could not be caught (SIGSTOP), and a shell that put its own
  // modes back meanwhile.
  termios shell_modes{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &shell_modes), 0);
  shell_modes.c_lflag = before;
  ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &shell_modes), 0);
  ASSERT_EQ(raise(SIGCONT), 0);
  // The CR ends a line too, so a keyboard left in cooked mode cannot hang.
  write_all(pty.typist(), "x\r");
  EXPECT_EQ(keyboard.read_key(), character('x'));
  EXPECT_EQ(pty.modes().c_lflag & kCookedModes, 0u);
  EXPECT_EQ(calls, "R");
  keyboard.restore();
  EXPECT_EQ(pty.modes().c_lflag, before);
}

// What the stopped child reports through a pipe.
constexpr char kGaveBack = 'G';
constexpr char kRepainted = 'R';

// Kills and reaps the child unless the test reaped it: a failed assertion
// leaves no process waiting for a key.
struct ChildGuard {
  pid_t pid;
  bool reaped = false;
  ~ChildGuard() {
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

bool wait_readable(int fd, milliseconds timeout) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, static_cast<int>(timeout.count())) == 1;
}

TEST(TerminalKeyboardSignalTest, AStopGivesTheTerminalBackFirstAndTakesItAgainOnContinue) {
  Pty pty;
  const tcflag_t before = pty.modes().c_lflag;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Not an orphaned process group, so the stop is not discarded.
    setpgid(0, 0);
    close(report[0]);
    SignalWatch watch;
    TerminalKeyboard keyboard(pty.terminal());
    keyboard.watch_signals(watch, {.give_back = [&] { (void)!write(report[1], &kGaveBack, 1); },
                                   .repaint = [&] { (void)!write(report[1], &kRepainted, 1); }});
    raise(SIGTSTP);
    const Key key = keyboard.read_key();
    keyboard.restore();
    _exit(key == character('q') ? 0 : 1);
  }
  close(report[1]);
  ChildGuard guard{child};
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  // Stopped: the screen was given back and the terminal has its modes.
  char reported = 0;
  ASSERT_TRUE(wait_readable(report[0], milliseconds(0)));
  ASSERT_EQ(read(report[0], &reported, 1), 1);
  EXPECT_EQ(reported, kGaveBack);
  EXPECT_FALSE(wait_readable(report[0], milliseconds(0)));
  EXPECT_EQ(pty.modes().c_lflag, before);

  ASSERT_EQ(kill(child, SIGCONT), 0);
  ASSERT_TRUE(wait_readable(report[0], milliseconds(5000)));
  ASSERT_EQ(read(report[0], &reported, 1), 1);
  EXPECT_EQ(reported, kRepainted);
  // Raw once more, and still reading keys.
  EXPECT_EQ(pty.modes().c_lflag & kCookedModes, 0u);
  write_all(pty.typist(), "q");
  ASSERT_EQ(waitpid(child, &status, 0), child);
  guard.reaped = true;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(report[0]);
}

}  // namespace
}  // namespace conftrade::platform
