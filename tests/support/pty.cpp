#include "support/pty.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

}  // namespace conftrade::testing
