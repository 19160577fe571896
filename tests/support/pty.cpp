/*
 * Opens a pseudo-terminal pair, starts programs on its terminal side and polls for their end. Both
 * constructors go through open, which sets the modes and, when given one, the window size. The
 * object owns both descriptors until it is destroyed, though the typist's side can be closed
 * sooner. A child gets its own copies of the terminal side, and its pid is the caller's to reap,
 * for which wait_for_status serves.
 */
#include "support/pty.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace conftrade::testing {
namespace {

winsize window_of(int rows, int columns) {
  return {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
}

}  // namespace

Pty::Pty() { open(nullptr); }

Pty::Pty(int rows, int columns) {
  const winsize window = window_of(rows, columns);
  open(&window);
}

void Pty::open(const winsize* window) {
  termios modes{};
  cfmakeraw(&modes);
  // cfmakeraw has just cleared these flags, so they must be set after it.
  modes.c_iflag |= ICRNL | IXON | BRKINT;
  modes.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  modes.c_oflag |= OPOST | ONLCR;
  EXPECT_EQ(openpty(&typist_, &terminal_, nullptr, &modes, window), 0);
}

Pty::~Pty() {
  close_typist();
  close(terminal_);
}

void Pty::close_typist() {
  if (typist_ >= 0) {
    close(typist_);
    // The -1 keeps the destructor from closing a descriptor number that may since belong to
    // another file.
    typist_ = -1;
  }
}

termios Pty::modes() const {
  termios modes{};
  EXPECT_EQ(tcgetattr(terminal_, &modes), 0);
  return modes;
}

void Pty::resize(int rows, int columns) const {
  const winsize window = window_of(rows, columns);
  EXPECT_EQ(ioctl(typist_, TIOCSWINSZ, &window), 0);
}

pid_t Pty::start(const std::string& program, const std::filesystem::path& directory) const {
  const pid_t child = fork();
  // setsid comes first because only a session leader can take a controlling terminal.
  if (child == 0) {
    // Only calls that are safe after a fork in a process with threads.
    if (setsid() < 0 || ioctl(terminal_, TIOCSCTTY, 0) != 0 || chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    for (int stream = 0; stream <= 2; ++stream) {
      dup2(terminal_, stream);
    }
    // A typist's side left open in the child would keep the terminal from hanging up when the test
    // closes its own.
    close(typist_);
    close(terminal_);
    char term[] = "TERM=xterm";
    char* environment[] = {term, nullptr};
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), arguments, environment);
    _exit(127);
  }
  EXPECT_GT(child, 0);
  return child;
}

int Pty::unread() const {
  int count = 0;
  EXPECT_EQ(ioctl(typist_, FIONREAD, &count), 0);
  return count;
}

std::optional<int> wait_for_status(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // The look comes before the deadline check, so a zero timeout still gets one. Success reaps
    // the child, so its status can be had only once.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace conftrade::testing
