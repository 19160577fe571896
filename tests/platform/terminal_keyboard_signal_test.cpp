// The keyboard's waits answering signals: termination, stop and continue,
// resize.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/signal_watch.h"
#include "platform/terminal_keyboard.h"
#include "support/key_printing.h"
#include "support/pipe.h"
#include "support/pty.h"

namespace conftrade::platform {

namespace {

using std::chrono::milliseconds;
using testing::Pty;
using testing::write_all;

InputEvent character(char c) { return Key{KeyCode::kCharacter, static_cast<std::uint8_t>(c)}; }
const InputEvent kTerminate = TerminationRequested{};
const InputEvent kResized = WindowResized{};
const InputEvent kContinued = ContinuedAfterStop{};
constexpr std::chrono::milliseconds kTimeout{100};

// Keys from a pipe: no terminal modes involved.
class PipedKeyboardSignalTest : public ::testing::Test {
 protected:
  [[nodiscard]] int reader() const { return pipe_.reader(); }
  [[nodiscard]] int writer() const { return pipe_.writer(); }

  // How often the screen was given back.
  int gave_back = 0;
  std::function<void()> give_back() {
    return [this] { ++gave_back; };
  }

 private:
  testing::Pipe pipe_;
};

TEST_F(PipedKeyboardSignalTest, AResizeDuringAWaitIsAnEventAndTheWaitGoesOnAfterIt) {
  SignalWatch watch;
  TerminalKeyboard keyboard(reader(), kTimeout);
  keyboard.watch_signals(watch, give_back());
  std::thread outside([this] {
    std::this_thread::sleep_for(milliseconds(50));
    kill(getpid(), SIGWINCH);
    std::this_thread::sleep_for(milliseconds(50));
    write_all(writer(), "a");
  });
  EXPECT_EQ(keyboard.read_event(), kResized);
  EXPECT_EQ(keyboard.read_event(), character('a'));
  outside.join();
  EXPECT_EQ(gave_back, 0);
}

TEST_F(PipedKeyboardSignalTest, ATerminationWakesAWait) {
  SignalWatch watch;
  TerminalKeyboard keyboard(reader(), kTimeout);
  keyboard.watch_signals(watch, give_back());
  std::thread outside([] {
    std::this_thread::sleep_for(milliseconds(50));
    kill(getpid(), SIGTERM);
  });
  EXPECT_EQ(keyboard.read_event(), kTerminate);
  outside.join();
  EXPECT_EQ(keyboard.read_event(), kTerminate) << "and stays";
  EXPECT_EQ(gave_back, 0);
}

TEST_F(PipedKeyboardSignalTest, ATerminationComesBeforeKeysTypedAhead) {
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"SIGINT", SIGINT}}) {
    SCOPED_TRACE(c.name);
    SignalWatch watch;
    TerminalKeyboard keyboard(reader(), kTimeout);
    keyboard.watch_signals(watch, give_back());
    write_all(writer(), "ab");
    EXPECT_EQ(keyboard.read_event(), character('a'));
    ASSERT_EQ(raise(c.signal), 0);
    EXPECT_EQ(keyboard.read_event(), kTerminate) << "not the 'b' typed ahead";
  }
}

TEST(TerminalKeyboardSignalTest, WithAWatchOnlyTheSuspendKeyKeepsItsSignal) {
  Pty pty;
  // The keys a shell's terminal has: Ctrl-C, Ctrl-\ and Ctrl-Z.
  termios shell_modes = pty.modes();
  shell_modes.c_cc[VINTR] = '\x03';
  shell_modes.c_cc[VQUIT] = '\x1c';
  shell_modes.c_cc[VSUSP] = '\x1a';
  ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &shell_modes), 0);
  const termios before = pty.modes();
  SignalWatch watch;
  TerminalKeyboard keyboard(pty.terminal(), kTimeout);
  keyboard.watch_signals(watch, [] {});
  const termios raw = pty.modes();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  EXPECT_EQ(raw.c_lflag & (ISIG | NOFLSH), ISIG | NOFLSH);
  EXPECT_EQ(raw.c_cc[VSUSP], before.c_cc[VSUSP]);
  EXPECT_EQ(raw.c_cc[VINTR], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
  // So Ctrl-C, Ctrl-\ and NUL (the byte that marks a key switched off)
  // still arrive as bytes.
  write_all(pty.typist(), std::string_view("\x03\x1c\x00", 3));
  for (char byte : {'\x03', '\x1c', '\x00'}) {
    SCOPED_TRACE(static_cast<int>(byte));
    EXPECT_EQ(keyboard.read_event(), character(byte));
  }
  keyboard.restore();
  EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
  EXPECT_EQ(pty.modes().c_cc[VINTR], before.c_cc[VINTR]);
}

// A keyboard made with the watch is watched from its first moment: raw with
// only the suspend key's signal, and the modes it found are the ones an
// emergency end gives back, not the raw ones it set.
TEST(TerminalKeyboardSignalTest, MadeWithAWatchItsModesAreTheOnesAnEmergencyEndGivesBack) {
  Pty pty;
  const termios before = pty.modes();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    SignalWatch watch;
    TerminalKeyboard keyboard(pty.terminal(), watch, [] {});
    const termios raw = pty.modes();
    const bool watched_raw = (raw.c_lflag & (ECHO | ICANON)) == 0 && (raw.c_lflag & ISIG) != 0 &&
                             raw.c_cc[VINTR] == _POSIX_VDISABLE && keyboard.from_terminal();
    raise(watched_raw ? SIGQUIT : SIGUSR1);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGQUIT) << "raw with the suspend key only, from the start";
  const termios after = pty.modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VINTR], before.c_cc[VINTR]);
}

TEST(TerminalKeyboardSignalTest, AContinueTakesTheTerminalBackAndIsAnEvent) {
  Pty pty;
  const tcflag_t before = pty.modes().c_lflag;
  SignalWatch watch;
  TerminalKeyboard keyboard(pty.terminal(), kTimeout);
  int gave_back = 0;
  keyboard.watch_signals(watch, [&] { ++gave_back; });
  // A stop that could not be caught (SIGSTOP), and a shell that put its own
  // modes back meanwhile.
  termios shell_modes{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &shell_modes), 0);
  shell_modes.c_lflag = before;
  ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &shell_modes), 0);
  ASSERT_EQ(raise(SIGCONT), 0);
  // The CR ends a line too, so a keyboard left in cooked mode cannot hang.
  write_all(pty.typist(), "x\r");
  EXPECT_EQ(keyboard.read_event(), kContinued);
  EXPECT_EQ(keyboard.read_event(), character('x'));
  EXPECT_EQ(pty.modes().c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(gave_back, 0) << "nothing to give back after a stop that could not be caught";
  keyboard.restore();
  EXPECT_EQ(pty.modes().c_lflag, before);
}

// What the stopped child reports through a pipe.
constexpr char kGaveBack = 'G';
constexpr char kContinuedEvent = 'C';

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
    TerminalKeyboard keyboard(pty.terminal(), kTimeout);
    keyboard.watch_signals(watch, [&] { (void)!write(report[1], &kGaveBack, 1); });
    raise(SIGTSTP);
    if (keyboard.read_event() == kContinued) {
      (void)!write(report[1], &kContinuedEvent, 1);
    }
    const InputEvent key = keyboard.read_event();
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
  EXPECT_EQ(reported, kContinuedEvent);
  // Raw once more, and still reading keys.
  EXPECT_EQ(pty.modes().c_lflag & (ECHO | ICANON), 0u);
  write_all(pty.typist(), "q");
  ASSERT_EQ(waitpid(child, &status, 0), child);
  guard.reaped = true;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(report[0]);
}

}  // namespace
}  // namespace conftrade::platform
