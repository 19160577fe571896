#pragma once
// The real program on a pseudo-terminal of the test's own: every byte it
// sends can be looked at, and keys reach it exactly as written, with no
// multiplexer between that could rewrite them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/pty.h"
#include "support/vt_interpreter.h"

namespace conftrade::testing {

// The program run on a pseudo-terminal of the test's own, so every byte it
// sends can be looked at, in the environment the test gives.
class PtyRun {
 public:
  // `environment`: more variables, as NAME=value. With `error_file`,
  // standard error goes to that file rather than to the terminal.
  PtyRun(const std::filesystem::path& directory, const char* locale, std::vector<std::string> arguments = {},
         std::vector<std::string> environment = {}, const std::filesystem::path& error_file = {})
      : pty_(25, 80) {
    const std::string error_path = error_file.string();
    std::vector<char*> argv{const_cast<char*>(program_.c_str())};
    for (std::string& argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(pty_.terminal(), TIOCSCTTY, 0);
      for (int fd = 0; fd <= 2; ++fd) {
        ::dup2(pty_.terminal(), fd);
      }
      if (!error_path.empty()) {
        const int error_fd = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (error_fd < 0 || ::dup2(error_fd, STDERR_FILENO) < 0) {
          ::_exit(126);
        }
      }
      if (::chdir(directory.c_str()) != 0) {
        ::_exit(127);
      }
      ::setenv("LANG", locale, 1);
      ::setenv("LC_ALL", locale, 1);
      ::setenv("TERM", "xterm", 1);
      ::unsetenv("STY");
      ::unsetenv("TMUX");
      for (std::string& variable : environment) {
        ::putenv(variable.data());
      }
      ::execv(program_.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads what the program sent until `text` is among it or the time is up.
  bool read_until(const std::string& text, std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<char, 65536> buffer{};
    while (sent_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd readable{pty_.typist(), POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      const ssize_t n = ::read(pty_.typist(), buffer.data(), buffer.size());
      if (n <= 0) {
        return false;
      }
      sent_.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return true;
  }

  void type(const std::string& keys) const {
    ASSERT_EQ(::write(pty_.typist(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Sends the program a signal, as another process would.
  void signal(int number) const { ASSERT_EQ(::kill(pid_, number), 0); }

  // Waits for the end of the run, reading the rest; its wait status, none
  // when it has not ended within ten seconds.
  std::optional<int> wait_status() {
    int status = 0;
    for (int look = 0; look < 200; ++look) {
      (void)read_until("\x01never sent\x01", std::chrono::milliseconds(50));
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        (void)read_until("\x01never sent\x01", std::chrono::milliseconds(100));
        return status;
      }
    }
    return std::nullopt;
  }

  // Waits for the end of the run, reading the rest; its exit status, -1 for
  // an end by a signal or none within the time.
  int wait() {
    const std::optional<int> status = wait_status();
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  [[nodiscard]] const std::string& sent() const { return sent_; }
  // The terminal's modes as the program has left them.
  [[nodiscard]] termios modes() const { return pty_.modes(); }

 private:
  const std::string program_ = CONFTRADE_BINARY;
  Pty pty_;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string sent_;
};

// The row as the terminal shows it, ASCII glyphs only (others as '?').
inline std::string ascii_row(const VtInterpreter& vt, int row) {
  std::string text;
  for (int column = 1; column <= vt.columns(); ++column) {
    const char32_t glyph = vt.shown_at(row, column).glyph;
    text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
  }
  return text;
}

}  // namespace conftrade::testing
