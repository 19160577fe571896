#pragma once
// A pseudo-terminal for keyboard tests: the keyboard reads the terminal
// side, the test types on the other. It starts in the modes a login shell
// leaves: cooked, echoing, with signals.

#include <termios.h>

namespace conftrade::testing {

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  [[nodiscard]] int terminal() const { return terminal_; }
  [[nodiscard]] int typist() const { return typist_; }
  void close_typist();
  // The terminal side's modes as they are now.
  [[nodiscard]] termios modes() const;

 private:
  int typist_ = -1;
  int terminal_ = -1;
};

}  // namespace conftrade::testing
