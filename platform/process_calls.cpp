// The process calls of the entry point (see the header).

#include "platform/process_calls.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace conftrade::platform {

int change_directory(const std::string& path) noexcept { return ::chdir(path.c_str()) == 0 ? 0 : errno; }

void end_by_broken_pipe() noexcept { end_by_signal(SIGPIPE); }

void end_by_signal(int signal) noexcept {
  std::signal(signal, SIG_DFL);
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, signal);
  sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
  std::raise(signal);
  // Only where the signal could not end the process.
  constexpr int kEndedBySignal = 128;
  std::_Exit(kEndedBySignal + signal);
}

}  // namespace conftrade::platform
