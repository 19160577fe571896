#include "platform/process_calls.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace conftrade::platform {

int change_directory(const std::string& path) noexcept { return ::chdir(path.c_str()) == 0 ? 0 : errno; }

void end_by_broken_pipe() noexcept {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  std::raise(SIGPIPE);
  // Only where the signal could not end the process.
  std::_Exit(128 + SIGPIPE);
}

}  // namespace conftrade::platform
