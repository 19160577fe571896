#include "platform/signal_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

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
      {"SIGTERM", SIGTERM, {.terminate = true}},
      {"SIGHUP", SIGHUP, {.terminate = true}},
      {"SIGINT", SIGINT, {.terminate = true}},
      {"SIGTSTP", SIGTSTP, {.stop = true}},
      {"SIGCONT", SIGCONT, {.continued = true}},
      {"SIGWINCH", SIGWINCH, {.resized = true}},
  };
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

}  // namespace
}  // namespace conftrade::platform
