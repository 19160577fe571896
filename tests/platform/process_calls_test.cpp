// The process calls of the entry point: the end by a signal.

#include "platform/process_calls.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace conftrade::platform {
namespace {

extern "C" void exit_nine(int /*number*/) { _exit(9); }

// The end by a signal is that signal's default action, whatever the process
// did with the signal before: a handler of its own, the signal blocked.
TEST(ProcessCalls, AnEndBySignalIsThatSignalsDefaultAction) {
  for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) {
    SCOPED_TRACE(strsignal(number));
    const pid_t child = fork();
    if (child == 0) {
      std::signal(number, exit_nine);
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, number);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
      end_by_signal(number);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << status;
  }
}

}  // namespace
}  // namespace conftrade::platform
