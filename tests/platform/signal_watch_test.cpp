// The signal watch in this process and in children: each signal's event,
// the emergency end, and how a decided end meets a late termination.

#include "platform/signal_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/pty.h"
#include "support/scratch_directory.h"

namespace conftrade::platform {
namespace {

bool readable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, 0) == 1 && (wait.revents & POLLIN) != 0;
}

TEST(SignalWatchTest, EachSignalBecomesItsEvent) {
  struct Case {
    const char* name;
    int signal;
    SignalEvents events;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, {.terminate = true}}, {"SIGHUP", SIGHUP, {.terminate = true}},
      {"SIGINT", SIGINT, {.terminate = true}},   {"SIGTSTP", SIGTSTP, {.stop = true}},
      {"SIGCONT", SIGCONT, {.continued = true}}, {"SIGWINCH", SIGWINCH, {.resized = true}},
  };
  // Only termination makes the termination descriptor readable, and for good.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalWatch watch;
    EXPECT_FALSE(readable(watch.wake_descriptor()));
    ASSERT_EQ(raise(c.signal), 0);
    EXPECT_TRUE(readable(watch.wake_descriptor()));
    EXPECT_EQ(watch.termination_requested(), c.events.terminate);
    EXPECT_EQ(watch.take_events(), c.events);
    EXPECT_FALSE(readable(watch.wake_descriptor()));
    // A termination stays asked for; the others are taken once.
    EXPECT_EQ(watch.take_events(), SignalEvents{.terminate = c.events.terminate});
    EXPECT_EQ(readable(watch.termination_descriptor()), c.events.terminate);
  }
}

TEST(SignalWatchTest, SignalsThatCameTogetherAreTakenTogether) {
  SignalWatch watch;
  ASSERT_EQ(raise(SIGWINCH), 0);
  ASSERT_EQ(raise(SIGWINCH), 0);
  ASSERT_EQ(raise(SIGCONT), 0);
  EXPECT_EQ(watch.take_events(), (SignalEvents{.continued = true, .resized = true}));
  EXPECT_EQ(watch.take_events(), SignalEvents{});
}

TEST(SignalWatchTest, AWriteToAVanishedReaderFailsInsteadOfKilling) {
  SignalWatch watch;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const char byte = 'x';
  EXPECT_EQ(write(ends[1], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
}

int handled_before = 0;
extern "C" void count_signal(int) { ++handled_before; }

TEST(SignalWatchTest, WhatTheSignalsDidBeforeComesBack) {
  struct sigaction counting {};
  counting.sa_handler = count_signal;
  sigemptyset(&counting.sa_mask);
  struct sigaction original_term {};
  ASSERT_EQ(sigaction(SIGTERM, &counting, &original_term), 0);
  {
    SignalWatch watch;
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(handled_before, 0);
    EXPECT_TRUE(watch.termination_requested());
  }
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(handled_before, 1);
  sigaction(SIGTERM, &original_term, nullptr);

  struct sigaction pipe_action {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipe_action), 0);
  EXPECT_EQ(pipe_action.sa_handler, SIG_DFL);
}

TEST(SignalWatchTest, OnlyOneAtATimeAndEachStartsAfresh) {
  {
    SignalWatch watch;
    EXPECT_THROW(SignalWatch{}, std::logic_error);
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_TRUE(watch.termination_requested());
  }
  SignalWatch next;
  EXPECT_FALSE(next.termination_requested());
  EXPECT_EQ(next.take_events(), SignalEvents{});
}

TEST(SignalWatchTest, StopProcessStopsAsSigtstpWouldAndWatchesAgainAfterwards) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process group of its own with its parent outside it: not orphaned,
    // so the host does not discard the stop.
    setpgid(0, 0);
    SignalWatch watch;
    watch.stop_process();
    // Continued: SIGTSTP is watched again, not a stop.
    raise(SIGTSTP);
    _exit(watch.take_events().stop ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  if (!WIFSTOPPED(status)) {
    ADD_FAILURE() << "not stopped";
    return;
  }
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  ASSERT_EQ(kill(child, SIGCONT), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs `body` in a child process and gives its wait status. The child
// leaves no core dump behind.
int wait_status_of(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    body();
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("killed by ") + strsignal(WTERMSIG(status));
  }
  return "exited with " + std::to_string(WEXITSTATUS(status));
}

std::string killed_by(int signal) { return std::string("killed by ") + strsignal(signal); }

// The emergency end: in a child on a pty set raw, with restore bytes of which
// the main flow wrote a part, and an unfinished file; the child ends by
// `end`. The pty gets the rest of the bytes and its modes back, the file is
// gone, and the child dies of the signal that was sent (or that started an
// overdue termination).
TEST(SignalWatchTest, ASignalThatEndsTheProcessGivesTheTerminalBackFirst) {
  struct Case {
    const char* name;
    std::function<void(SignalWatch&)> end;
    int killed_by;
    bool alarm_ignored_by_parent = false;
  };
  const auto overdue_termination = [](SignalWatch& watch) {
    watch.end_within(std::chrono::milliseconds(50));
    raise(SIGTERM);
    // A call that never returns.
    for (;;) {
      pause();
    }
  };
  const Case cases[] = {
      {"SIGQUIT", [](SignalWatch&) { raise(SIGQUIT); }, SIGQUIT},
      {"SIGUSR1 from outside", [](SignalWatch&) { kill(getpid(), SIGUSR1); }, SIGUSR1},
      {"SIGSEGV", [](SignalWatch&) { raise(SIGSEGV); }, SIGSEGV},
      {"abort", [](SignalWatch&) { std::abort(); }, SIGABRT},
      {"SIGALRM", [](SignalWatch&) { raise(SIGALRM); }, SIGALRM},
      {"a termination no safe point takes",
       [](SignalWatch& watch) {
         watch.end_within(std::chrono::milliseconds(50));
         raise(SIGTERM);
         // A call that never returns.
         for (;;) {
           pause();
         }
       },
       SIGTERM},
      // The watchdog's timer signal is the program's own: an ignore of
      // SIGALRM left by the parent cannot switch it off.
      {"a termination no safe point takes, SIGALRM ignored by the parent", overdue_termination, SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Pty pty;
    testing::ScratchDirectory scratch;
    const std::filesystem::path unfinished = scratch / ".cnames.unfinished";
    testing::write_bytes(unfinished, "half a save");
    const termios shell_modes = pty.modes();
    const int status = wait_status_of([&] {
      if (c.alarm_ignored_by_parent) {
        signal(SIGALRM, SIG_IGN);
      }
      SignalWatch watch;
      watch.keep_terminal_modes(pty.terminal());
      termios raw = shell_modes;
      cfmakeraw(&raw);
      tcsetattr(pty.terminal(), TCSANOW, &raw);
      watch.set_restore_bytes(pty.terminal(), "old bytes");
      watch.set_restore_bytes(pty.terminal(), "[done]RESTORE");
      watch.restore_bytes_written(6);
      set_unfinished_file(unfinished.string());
      c.end(watch);
    });
    EXPECT_EQ(describe(status), killed_by(c.killed_by));
    std::string shown(64, '\0');
    const ssize_t count = read(pty.typist(), shown.data(), shown.size());
    shown.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    EXPECT_EQ(shown, "RESTORE");
    const termios after = pty.modes();
    EXPECT_EQ(after.c_lflag, shell_modes.c_lflag);
    EXPECT_EQ(after.c_iflag, shell_modes.c_iflag);
    EXPECT_EQ(after.c_oflag, shell_modes.c_oflag);
    EXPECT_FALSE(std::filesystem::exists(unfinished));
  }
}

// An emergency end in the middle of a save tells on standard error what the
// save has done to the file, after the terminal is given back.
TEST(SignalWatchTest, AnEmergencyEndWritesTheWordsOfTheSavesState) {
  std::array<int, 2> ends{};
  ASSERT_EQ(pipe(ends.data()), 0);
  const int status = wait_status_of([&] {
    dup2(ends[1], STDERR_FILENO);
    signal(SIGALRM, SIG_IGN);
    SignalWatch watch;
    set_emergency_words("too early\n");
    set_emergency_words("conftrade: ended after cnames was saved\n");
    watch.end_within(std::chrono::milliseconds(50));
    raise(SIGTERM);
    for (;;) {
      pause();
    }
  });
  close(ends[1]);
  EXPECT_EQ(describe(status), killed_by(SIGTERM));
  std::string words(256, '\0');
  const ssize_t count = read(ends[0], words.data(), words.size());
  close(ends[0]);
  words.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  EXPECT_EQ(words, "conftrade: ended after cnames was saved\n");
  EXPECT_FALSE(set_emergency_words(std::string(kMaxEmergencyWords + 1, 'x'))) << "too long for the emergency";
  clear_emergency_words();
}

// A termination whose grace runs out says, as the run's own end would, which
// signal ended it and what the file holds; a save's words, where they stand,
// say it instead.
TEST(SignalWatchTest, AnOverdueTerminationWritesTheLineKeptForItsSignal) {
  struct Case {
    const char* name;
    int signal;
    const char* save_words;  // none: no save in progress
    std::string expected;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, nullptr, "ended by TERM\n"},
      {"SIGHUP", SIGHUP, nullptr, "ended by HUP\n"},
      {"SIGINT", SIGINT, nullptr, "ended by INT\n"},
      {"SIGTERM during a save", SIGTERM, "the save's words\n", "the save's words\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe(ends.data()), 0);
    const int status = wait_status_of([&] {
      dup2(ends[1], STDERR_FILENO);
      SignalWatch watch;
      set_termination_words(SIGTERM, "too early\n");
      set_termination_words(SIGTERM, "ended by TERM\n");
      set_termination_words(SIGHUP, "ended by HUP\n");
      set_termination_words(SIGINT, "ended by INT\n");
      if (c.save_words != nullptr) {
        set_emergency_words(c.save_words);
      }
      watch.end_within(std::chrono::milliseconds(50));
      raise(c.signal);
      for (;;) {
        pause();
      }
    });
    close(ends[1]);
    EXPECT_EQ(describe(status), killed_by(c.signal));
    std::string words(256, '\0');
    const ssize_t count = read(ends[0], words.data(), words.size());
    close(ends[0]);
    words.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    EXPECT_EQ(words, c.expected);
  }
  EXPECT_FALSE(set_termination_words(SIGUSR1, "no termination")) << "not a termination signal";
  EXPECT_FALSE(set_termination_words(SIGTERM, std::string(kMaxEmergencyWords + 1, 'x'))) << "too long";
}

TEST(SignalWatchTest, NothingIsGivenBackOnceTheMainFlowDidItItself) {
  testing::Pty pty;
  testing::ScratchDirectory scratch;
  const std::filesystem::path kept = scratch / "kept";
  testing::write_bytes(kept, "a finished file");
  const int status = wait_status_of([&] {
    SignalWatch watch;
    watch.set_restore_bytes(pty.terminal(), "RESTORE");
    watch.clear_restore_bytes();
    set_unfinished_file(kept.string());
    clear_unfinished_file();
    raise(SIGUSR2);
  });
  EXPECT_EQ(describe(status), killed_by(SIGUSR2));
  pollfd output{pty.typist(), POLLIN, 0};
  EXPECT_EQ(poll(&output, 1, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST(SignalWatchTest, RestoreBytesTooLongForTheEmergencyAreRefused) {
  SignalWatch watch;
  EXPECT_TRUE(watch.set_restore_bytes(1, std::string(kMaxRestoreBytes, 'x')));
  EXPECT_FALSE(watch.set_restore_bytes(1, std::string(kMaxRestoreBytes + 1, 'x')));
  EXPECT_FALSE(set_unfinished_file(""));
  EXPECT_FALSE(set_unfinished_file(std::string(1 << 16, 'a')));
}

TEST(SignalWatchTest, AFileSizeLimitFailsTheWriteInsteadOfKilling) {
  testing::ScratchDirectory scratch;
  const std::string path = (scratch / "big").string();
  const int status = wait_status_of([&] {
    SignalWatch watch;
    const rlimit small{16, 16};
    setrlimit(RLIMIT_FSIZE, &small);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string bytes(64, 'x');
    // The limit's worth is taken; the next write fails.
    const bool first_short = write(fd, bytes.data(), bytes.size()) == 16;
    const bool then_efbig = write(fd, bytes.data(), bytes.size()) == -1 && errno == EFBIG;
    _exit(first_short && then_efbig ? 0 : 1);
  });
  EXPECT_EQ(describe(status), "exited with 0");
}

TEST(SignalWatchTest, AnIgnoreInheritedStandsExceptForFaults) {
  const int status = wait_status_of([] {
    signal(SIGUSR1, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGSEGV, SIG_IGN);
    SignalWatch watch;
    raise(SIGUSR1);
    raise(SIGHUP);
    if (watch.termination_requested()) {
      _exit(1);
    }
    raise(SIGSEGV);
    _exit(2);
  });
  EXPECT_EQ(describe(status), killed_by(SIGSEGV));
}

// Installing blocks some signals for a moment; the mask the caller had, a
// signal it blocked included, is what stands after.
TEST(SignalWatchTest, TheCallersSignalMaskStandsAfterwards) {
  const int status = wait_status_of([] {
    sigset_t blocked{};
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    const SignalWatch watch;
    sigset_t now{};
    sigprocmask(SIG_BLOCK, nullptr, &now);
    const bool as_before = sigismember(&now, SIGUSR2) == 1 && sigismember(&now, SIGTERM) == 0 &&
                           sigismember(&now, SIGHUP) == 0 && sigismember(&now, SIGQUIT) == 0;
    _exit(as_before ? 0 : 1);
  });
  EXPECT_EQ(describe(status), "exited with 0");
}

TEST(SignalWatchTest, TellsTheFirstTerminationSignal) {
  for (const int first : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(first));
    SignalWatch watch;
    EXPECT_EQ(watch.termination_signal(), 0);
    ASSERT_EQ(raise(SIGWINCH), 0);
    EXPECT_EQ(watch.termination_signal(), 0) << "only a termination counts";
    ASSERT_EQ(raise(first), 0);
    ASSERT_EQ(raise(first == SIGTERM ? SIGINT : SIGTERM), 0);
    EXPECT_EQ(watch.termination_signal(), first);
  }
  // Each watch starts afresh.
  const SignalWatch watch;
  EXPECT_EQ(watch.termination_signal(), 0);
}

// How a run whose end is decided meets a termination that comes after it:
// settled, an overdue termination exits with the decided status instead of
// ending by the signal; held, one that comes once the watch has put the
// default action back cannot end the process.
TEST(SignalWatchTest, ADecidedEndStandsWhateverTerminationComesAfter) {
  struct Case {
    const char* label;
    std::function<void()> body;
    std::string status;
  };
  const Case cases[] = {
      {"an overdue termination, undecided",
       [] {
         SignalWatch watch;
         watch.end_within(std::chrono::milliseconds(20));
         raise(SIGTERM);
         sleep(5);
         _exit(3);
       },
       killed_by(SIGTERM)},
      {"an overdue termination, settled",
       [] {
         SignalWatch watch;
         watch.end_within(std::chrono::milliseconds(20));
         watch.settle(7);
         raise(SIGTERM);
         sleep(5);
         _exit(3);
       },
       "exited with 7"},
      {"a termination after the watch, not held",
       [] {
         { const SignalWatch watch; }
         raise(SIGTERM);
         _exit(4);
       },
       killed_by(SIGTERM)},
      {"a termination after the watch, held",
       [] {
         {
           SignalWatch watch;
           watch.end_within(std::chrono::milliseconds(20));
           raise(SIGHUP);
           watch.hold_terminations();
         }
         raise(SIGINT);
         raise(SIGTERM);
         // The grace's timer may fire now: it is held too.
         usleep(100'000);
         _exit(4);
       },
       "exited with 4"},
      // Left for the exit: its handlers stay, yet nothing they would give
      // back is left to give, and a termination still cannot end the run.
      {"a termination after the watch left for the exit",
       [] {
         {
           SignalWatch watch;
           watch.end_within(std::chrono::milliseconds(20));
           set_emergency_words("words of a save\n");
           watch.end_with_process();
         }
         raise(SIGTERM);
         usleep(100'000);
         _exit(4);
       },
       "exited with 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(describe(wait_status_of(c.body)), c.status);
  }
}

// A watch left for the exit keeps its handlers, but a fault after it is gone
// ends the process by its own signal with nothing given back: no words, no
// restore bytes.
TEST(SignalWatchTest, AFaultAfterAWatchLeftForTheExitWritesNothing) {
  std::array<int, 2> words{};
  std::array<int, 2> terminal{};
  ASSERT_EQ(pipe(words.data()), 0);
  ASSERT_EQ(pipe(terminal.data()), 0);
  const int status = wait_status_of([&] {
    dup2(words[1], STDERR_FILENO);
    {
      SignalWatch watch;
      set_termination_words(SIGTERM, "ended by TERM\n");
      set_emergency_words("words of a save\n");
      watch.set_restore_bytes(terminal[1], "RESTORE");
      watch.end_with_process();
    }
    raise(SIGSEGV);
  });
  close(words[1]);
  close(terminal[1]);
  EXPECT_EQ(describe(status), killed_by(SIGSEGV));
  for (const int reader : {words[0], terminal[0]}) {
    std::array<char, 64> left{};
    EXPECT_EQ(read(reader, left.data(), left.size()), 0) << std::string(left.data());
    close(reader);
  }
}

}  // namespace
}  // namespace conftrade::platform
