#include "platform/background_close.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <vector>

namespace conftrade::platform {
namespace {

// A pipe whose write end is handed over: once that end is closed, a read of
// the other end meets the end at once instead of finding nothing yet.
struct WatchedPipe {
  WatchedPipe() { EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK), 0); }
  ~WatchedPipe() { (void)::close(ends[0]); }
  WatchedPipe(const WatchedPipe&) = delete;
  WatchedPipe& operator=(const WatchedPipe&) = delete;

  [[nodiscard]] bool write_end_closed() const {
    char byte = 0;
    return ::read(ends[0], &byte, 1) == 0;
  }
  std::array<int, 2> ends{-1, -1};
};

TEST(BackgroundClose, EveryCloseHandedOverIsDoneWhenFinishedAndWhenItGoes) {
  std::vector<WatchedPipe> finished(3);
  std::vector<WatchedPipe> gone(3);
  {
    BackgroundClose closer;
    for (WatchedPipe& pipe : finished) {
      closer.close(pipe.ends[1]);
    }
    closer.finish();
    for (const WatchedPipe& pipe : finished) {
      EXPECT_TRUE(pipe.write_end_closed()) << "after finish()";
    }
    for (WatchedPipe& pipe : gone) {
      closer.close(pipe.ends[1]);
    }
  }
  for (const WatchedPipe& pipe : gone) {
    EXPECT_TRUE(pipe.write_end_closed()) << "after the closer went";
  }
}

// The closer blocks every signal while it makes its thread; the caller's
// own mask must come back as it was, or Ctrl-C would stop working.
TEST(BackgroundClose, LeavesTheCallersSignalMaskAsItWas) {
  sigset_t before;
  sigemptyset(&before);
  sigaddset(&before, SIGUSR1);
  sigset_t saved;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, &saved), 0);
  WatchedPipe pipe;
  BackgroundClose closer;
  closer.close(pipe.ends[1]);
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  closer.finish();
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &saved, nullptr), 0);
  for (const int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal));
  }
  EXPECT_TRUE(pipe.write_end_closed());
}

}  // namespace
}  // namespace conftrade::platform
