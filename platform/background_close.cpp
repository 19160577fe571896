#include "platform/background_close.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

namespace conftrade::platform {

BackgroundClose::~BackgroundClose() { finish(); }

void BackgroundClose::close(int descriptor) noexcept {
  // A new thread starts with the signal mask of the one that makes it: all
  // blocked, so that no handler ever runs on it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  const bool masked = pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
  try {
    closers_.emplace_back([descriptor] { (void)::close(descriptor); });
  } catch (...) {  // std::system_error or std::bad_alloc: no thread to be had
    (void)::close(descriptor);
  }
  if (masked) {
    (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
}

void BackgroundClose::finish() noexcept {
  for (std::thread& closer : closers_) {
    if (closer.joinable()) {
      closer.join();
    }
  }
  closers_.clear();
}

}  // namespace conftrade::platform
