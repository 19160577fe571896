#pragma once
// A program run in a detached tmux session of its own (private socket,
// status line off, the screen kept after the program ends), so end-to-end
// tests can type into it and read its screen as a user would see it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace conftrade::testing {

class TmuxSession {
 public:
  // Runs `command` through sh in `directory` on a terminal of the given size.
  // The files stty_before and stty_after in `directory` receive `stty -a`
  // as it was before and after the command; exit_status its status.
  TmuxSession(const std::filesystem::path& directory, const std::string& command, int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Types the text literally.
  void type(const std::string& text);
  // Presses keys by tmux name ("Enter", "C-c", "Left", "F1", ...).
  void press(const std::string& key);
  void resize(int columns, int rows);

  // The pane's rows as plain text, trailing blanks kept as tmux gives them.
  [[nodiscard]] std::vector<std::string> rows();
  // The pane with colour escapes, as tmux captures it (-e).
  [[nodiscard]] std::string capture_with_escapes();

  // Waits until some row contains text; false on timeout.
  bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the command has ended; gives its exit status.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The shell's process group leader in the pane, for sending signals.
  [[nodiscard]] int pane_pid();
  // The pid of the command's process called `name`, a child of the pane's
  // shell, once it runs; nullopt on timeout.
  [[nodiscard]] std::optional<int> child_pid(const std::string& name,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // A tmux format expanded for the pane ("#{pane_tty}", "#{cursor_x}", ...).
  [[nodiscard]] std::string pane_format(const std::string& format);

 private:
  std::string tmux(const std::string& arguments);

  std::filesystem::path directory_;
  std::filesystem::path socket_;
};

// Runs a shell command and gives its standard output.
std::string run_command(const std::string& command);

// Quotes text for sh.
std::string shell_quote(const std::string& text);

}  // namespace conftrade::testing
