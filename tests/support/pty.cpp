#include "support/pty.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace conftrade::testing {

Pty::Pty() {
  termios modes{};
  cfmakeraw(&modes);
  modes.c_iflag |= ICRNL | IXON | BRKINT;
  modes.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  modes.c_oflag |= OPOST | ONLCR;
  EXPECT_EQ(openpty(&typist_, &terminal_, nullptr, &modes, nullptr), 0);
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

}  // namespace conftrade::testing
