#include "support/tmux_session.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace conftrade::testing {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(25);

#ifndef TMUX_BINARY
#define TMUX_BINARY "tmux"
#endif

// Running or sleeping, not gone nor only a zombie that nobody has reaped
// (the server's parent is whatever adopted it).
bool process_lives(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return false;
  }
  const std::size_t after_name = line.rfind(')');
  return after_name != std::string::npos && after_name + 2 < line.size() && line[after_name + 2] != 'Z';
}

}  // namespace

std::string run_command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    throw std::runtime_error("cannot run " + command);
  }
  std::string output;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    output.append(buffer.data(), n);
  }
  pclose(pipe);
  return output;
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TmuxSession::TmuxSession(const std::filesystem::path& directory, const std::string& command, int columns, int rows)
    : directory_(directory), socket_(directory / ".tmux-socket") {
  // An earlier session's status in the same directory would read as this
  // run's end before it has even begun.
  std::error_code ignored;
  std::filesystem::remove(directory / "exit_status", ignored);
  std::filesystem::remove(directory / "exit_status.tmp", ignored);
  const std::filesystem::path config = directory / ".tmux.conf";
  {
    std::ofstream out(config);
    out << "set -g status off\n"
           "set -g escape-time 0\n"
           "set -g default-terminal screen\n";
  }
  // The shell stays (sleeping, printing nothing) after the command, so the
  // screen stays as the program left it. Lines, not ";", separate the steps:
  // the command may end in a here-document.
  const std::string script = "stty -a > stty_before\n" + command +
                             "\necho $? > exit_status.tmp\nstty -a > stty_after\nmv exit_status.tmp exit_status\n"
                             "exec sleep 600\n";
  std::ostringstream arguments;
  arguments << "-f " << shell_quote(config.string()) << " new-session -d -x " << columns << " -y " << rows << " -c "
            << shell_quote(directory.string()) << " " << shell_quote("sh -c " + shell_quote(script));
  tmux(arguments.str());
}

TmuxSession::~TmuxSession() {
  try {
    const std::string server = tmux("display-message -p '#{pid}'");
    tmux("kill-server");
    // A session started in the same directory while the server is still
    // going could land in it, and go with it.
    if (const int pid = std::atoi(server.c_str()); pid > 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (process_lives(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  } catch (...) {
    // Nothing more can be done about a server that will not stop.
  }
}

std::string TmuxSession::tmux(const std::string& arguments) {
  // -u: the pane speaks UTF-8 whatever the locale of the test run.
  return run_command(std::string(TMUX_BINARY) + " -u -S " + shell_quote(socket_.string()) + " " + arguments +
                     " 2>/dev/null");
}

void TmuxSession::type(const std::string& text) { tmux("send-keys -l " + shell_quote(text)); }

void TmuxSession::press(const std::string& key) { tmux("send-keys " + key); }

void TmuxSession::resize(int columns, int rows) {
  tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::vector<std::string> TmuxSession::rows() {
  // -N keeps the blanks at the ends of rows.
  std::istringstream in(tmux("capture-pane -p -N"));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

std::string TmuxSession::capture_with_escapes() { return tmux("capture-pane -e -p"); }

bool TmuxSession::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& row : rows()) {
      if (row.find(text) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::filesystem::path status_file = directory_ / "exit_status";
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(status_file)) {
      std::ifstream in(status_file);
      int status = -1;
      in >> status;
      return status;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

int TmuxSession::pane_pid() { return std::stoi(tmux("display-message -p '#{pane_pid}'")); }

std::optional<int> TmuxSession::child_pid(const std::string& name, std::chrono::milliseconds timeout) {
  const int shell = pane_pid();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string found =
        run_command("pgrep -P " + std::to_string(shell) + " -x " + shell_quote(name) + " 2>/dev/null");
    if (!found.empty()) {
      return std::stoi(found);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

std::string TmuxSession::pane_format(const std::string& format) {
  std::string value = tmux("display-message -p " + shell_quote(format));
  while (!value.empty() && value.back() == '\n') {
    value.pop_back();
  }
  return value;
}

}  // namespace conftrade::testing
