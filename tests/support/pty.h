#pragma once
// A pseudo-terminal for keyboard and display tests: the program's side reads
// keys from and writes the screen to the terminal side; the test types on the
// other, and reads there what the terminal would show. It starts in the modes
// a login shell leaves: cooked, echoing, with signals.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

struct winsize;

namespace conftrade::testing {

class Pty {
 public:
  Pty();
  // With a window of rows by columns, as a terminal emulator's has.
  Pty(int rows, int columns);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  [[nodiscard]] int terminal() const { return terminal_; }
  [[nodiscard]] int typist() const { return typist_; }
  void close_typist();
  // The terminal side's modes as they are now.
  [[nodiscard]] termios modes() const;
  // Gives the window a new size, as resizing a terminal emulator does.
  void resize(int rows, int columns) const;
  // Starts `program` in `directory`, in a session of its own whose
  // controlling terminal is the terminal side, which is also its standard
  // input, output and error (TERM=xterm). Gives its pid.
  [[nodiscard]] pid_t start(const std::string& program, const std::filesystem::path& directory) const;
  // How many bytes the terminal side wrote that the typist has not read.
  [[nodiscard]] int unread() const;

 private:
  void open(const winsize* window);

  int typist_ = -1;
  int terminal_ = -1;
};

// The wait status of child `pid` once it has ended, waiting up to `timeout`;
// nullopt while it still runs.
[[nodiscard]] std::optional<int> wait_for_status(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace conftrade::testing
