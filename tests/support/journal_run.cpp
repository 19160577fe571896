/*
 * Runs a program in a child process with a chosen environment, input and screen, waits for it
 * within a time limit, and gathers its status and what it wrote. The strace functions start
 * nothing themselves: they rewrite an Invocation so that strace is the program and the former
 * command its arguments, and run_to_end then treats it as any other. What strace wrote is read
 * back from its log, line by line for an injection or as a table for the counts, so a log is
 * complete only once its run has ended.
 */
#include "support/journal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/scratch_directory.h"

namespace conftrade::testing {
namespace {

namespace fs = std::filesystem;

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int value = -1) : value_(value) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const { return value_; }
  // Closes what it held before taking the new value; -1 stands for holding nothing, so a second
  // reset() closes nothing twice.
  void reset(int value = -1) {
    if (value_ >= 0) {
      ::close(value_);
    }
    value_ = value;
  }

 private:
  int value_;
};

// Appends what the non-blocking descriptor has ready to `into`.
void read_ready(int descriptor, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
    // Zero is the end of the input; an error is most often EAGAIN, nothing more waiting, or EIO
    // from a pseudo-terminal whose other side is closed. Each just ends this round of reading.
    if (n <= 0) {
      return;
    }
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

// The sanitizers' options, passed on to the runs as the tests have them.
constexpr const char* kSanitizerOptions[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// The run traced by strace, whose ptrace the leak checker cannot work
// under: a sanitized build checks everything else.
void without_leak_check(Invocation& traced) {
  const char* options = std::getenv("ASAN_OPTIONS");
  // Of a repeated option the sanitizer takes the last, so the addition wins: "verbosity=1" becomes
  // "verbosity=1:detect_leaks=0". Being last in the environment, the pair also replaces any
  // earlier ASAN_OPTIONS in run_to_end.
  traced.environment.push_back(std::string("ASAN_OPTIONS=") + (options != nullptr ? std::string(options) + ":" : "") +
                               "detect_leaks=0");
}

}  // namespace

std::string Ending::told() const {
  // Asked first, because a run killed at its limit also carries signal 9.
  if (timed_out) {
    return "timed out";
  }
  if (signal) {
    return "killed by signal " + std::to_string(*signal);
  }
  return exit_status ? "status " + std::to_string(*exit_status) : "no ending";
}

Ending run_to_end(const Invocation& invocation, std::chrono::milliseconds limit) {
  if (invocation.arguments.empty()) {
    throw std::invalid_argument("a run needs a program");
  }
  const ScratchDirectory streams;
  const fs::path output_file = streams / "stdout";
  const fs::path error_file = streams / "stderr";
  int keys[2] = {-1, -1};
  // Close-on-exec keeps the write end out of the program, which would otherwise hold its own input
  // open and never meet its end. The copy that dup2 puts on descriptor 0 does not inherit the
  // flag.
  if (invocation.keys && ::pipe2(keys, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make a pipe for the keys");
  }
  // From here on a throw closes both ends; without keys both are -1 and nothing is held.
  Descriptor keys_read(keys[0]);
  Descriptor keys_write(keys[1]);
  Descriptor typist;
  Descriptor terminal;
  if (invocation.on_terminal) {
    int sides[2] = {-1, -1};
    termios modes{};
    ::cfmakeraw(&modes);
    // Raw mode had switched output processing off; with it back, a "\n" from the program arrives
    // in the output as "\r\n".
    modes.c_oflag |= OPOST | ONLCR;
    modes.c_lflag |= ISIG;
    winsize window{25, 80, 0, 0};
    if (::openpty(&sides[0], &sides[1], nullptr, &modes, &window) != 0) {
      throw std::runtime_error("cannot open a pseudo-terminal");
    }
    typist.reset(sides[0]);
    terminal.reset(sides[1]);
    ::fcntl(typist.get(), F_SETFD, FD_CLOEXEC);
    ::fcntl(typist.get(), F_SETFL, O_NONBLOCK);
  }
  // The argument and environment arrays are built before the fork, since the child may not
  // allocate. They point into these strings, which must not change or move until execve.
  std::vector<std::string> arguments = invocation.arguments;
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> variables = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                        "LC_ALL=C.UTF-8", "TERM=xterm"};
  for (const char* name : kSanitizerOptions) {
    if (const char* value = std::getenv(name)) {
      variables.push_back(std::string(name) + "=" + value);
    }
  }
  for (const std::string& variable : invocation.environment) {
    // The name keeps its '=', so "TERM=dumb" drops "TERM=xterm" but leaves a "TERMINFO=" pair
    // alone.
    const std::string name = variable.substr(0, variable.find('=') + 1);
    std::erase_if(variables, [&name](const std::string& known) { return known.starts_with(name); });
    variables.push_back(variable);
  }
  std::vector<char*> environment;
  for (std::string& variable : variables) {
    environment.push_back(variable.data());
  }
  environment.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  // setsid gives the child a session and a process group numbered by its pid; taking the
  // controlling terminal and the group kill at the limit both depend on it. Status 126 tells that
  // the setup failed, 127 that execve did.
  if (child == 0) {
    // Only calls that are safe after a fork.
    if (::setsid() < 0 || ::chdir(invocation.directory.c_str()) != 0) {
      ::_exit(126);
    }
    const int input = invocation.keys ? keys[0] : ::open("/dev/null", O_RDONLY);
    const int output =
        invocation.on_terminal ? terminal.get() : ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errors = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (invocation.on_terminal && ::ioctl(terminal.get(), TIOCSCTTY, 0) != 0) {
      ::_exit(126);
    }
    if (input < 0 || output < 0 || errors < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
        ::dup2(errors, 2) < 0) {
      ::_exit(126);
    }
    for (int descriptor = 3; descriptor < 1024; ++descriptor) {
      ::close(descriptor);
    }
    ::execve(argv[0], argv.data(), environment.data());
    ::_exit(127);
  }
  // The parent lets go of the child's sides. While it held the read end, writing keys to a run
  // already over would not give EPIPE.
  keys_read.reset();
  terminal.reset();
  if (invocation.keys) {
    // Small enough for the pipe to take at once; a run that ended before
    // reading them gives EPIPE, which is its own business.
    const struct sigaction ignore { {SIG_IGN}, {}, 0, nullptr };
    struct sigaction before {};
    ::sigaction(SIGPIPE, &ignore, &before);
    const std::string& bytes = *invocation.keys;
    [[maybe_unused]] const ssize_t written = ::write(keys_write.get(), bytes.data(), bytes.size());
    ::sigaction(SIGPIPE, &before, nullptr);
    // With the last write end closed, the program meets the end of its input after these bytes.
    keys_write.reset();
  }

  Ending ending;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // A terminal holds little unread output, so it is drained during the run, or the program would
    // block in a write. The 5 ms wait is short enough for the exit and the deadline still to be
    // checked.
    if (typist.get() >= 0) {
      pollfd ready{typist.get(), POLLIN, 0};
      ::poll(&ready, 1, 5);
      read_ready(typist.get(), ending.output);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) {
      break;
    }
    // Checked after waitpid, so a run found ended is not marked as timed out, however late.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      ending.timed_out = true;
      break;
    }
  }
  // Takes what the program wrote between the last round and its end.
  if (typist.get() >= 0) {
    read_ready(typist.get(), ending.output);
  } else {
    ending.output = read_bytes(output_file);
  }
  ending.errors = read_bytes(error_file);
  if (WIFEXITED(status)) {
    ending.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    ending.signal = WTERMSIG(status);
  }
  return ending;
}

Invocation traced_by_strace(const Invocation& invocation, const std::vector<std::string>& options,
                            const fs::path& log) {
  Invocation traced = invocation;
  traced.arguments = {program_on_path("strace"), "-f", "-o", log.string()};
  traced.arguments.insert(traced.arguments.end(), options.begin(), options.end());
  // Ends strace's own options, so that flags of the traced program are not read as strace's.
  traced.arguments.push_back("--");
  traced.arguments.insert(traced.arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
  without_leak_check(traced);
  return traced;
}

Invocation under_strace(const Invocation& invocation, const std::vector<Injection>& injections, const fs::path& log) {
  if (injections.empty()) {
    return invocation;
  }
  std::string kinds;
  for (const Injection& injection : injections) {
    kinds += (kinds.empty() ? "" : ",") + injection.call;
  }
  std::vector<std::string> options = {"-e", "trace=" + kinds};
  // Gives, for example, "inject=write:error=ENOSPC:when=3"; with nth at 0 the "when" is left out
  // and every such call is hit.
  for (const Injection& injection : injections) {
    options.push_back("-e");
    options.push_back("inject=" + injection.call + ":" + injection.action +
                      (injection.nth > 0 ? ":when=" + std::to_string(injection.nth) : ""));
  }
  return traced_by_strace(invocation, options, log);
}

bool injection_reached(const fs::path& log, const Injection& injection) {
  std::ifstream in(log);
  std::string line;
  const bool signal = injection.action.starts_with("signal=");
  const std::string name = signal ? injection.action.substr(7) : "";
  while (std::getline(in, line)) {
    // A delivered signal shows as "--- SIGTERM ", a fatal one as "+++ killed by SIGKILL". For a
    // refusal, the space before the name, which follows the process number -f puts first, keeps
    // "pwrite64(" or "openat(" from passing for a shorter name.
    if (signal ? (line.find("--- " + name + " ") != std::string::npos ||
                  line.find("+++ killed by " + name) != std::string::npos)
               : (line.find(" " + injection.call + "(") != std::string::npos &&
                  line.find("(INJECTED)") != std::string::npos)) {
      return true;
    }
  }
  return false;
}

std::vector<std::pair<std::string, int>> count_calls(const Invocation& invocation, const fs::path& scratch,
                                                     Ending* ending) {
  const fs::path table = scratch / "calls";
  const Ending ended = run_to_end(traced_by_strace(invocation, {"-c"}, table));
  if (ending != nullptr) {
    *ending = ended;
  }
  // "% time  seconds  usecs/call  calls  errors  syscall": the calls are the
  // fourth column and the name the last; the errors may be blank.
  std::vector<std::pair<std::string, int>> counts;
  std::istringstream lines(read_bytes(table));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> columns;
    for (std::string word; words >> word;) {
      columns.push_back(word);
    }
    // Leaves out the heading, the ruled lines of dashes and the total. A row "40.00 0.000120 10 12
    // 3 openat" gives openat 12, and so does the same row without its 3 errors.
    if (columns.size() < 5 || columns.back() == "total" || columns.back() == "syscall" ||
        columns[0].find_first_not_of("0123456789.") != std::string::npos) {
      continue;
    }
    counts.emplace_back(columns.back(), std::atoi(columns[3].c_str()));
  }
  return counts;
}

std::string program_on_path(const std::string& name) {
  // The folders are fixed and the PATH variable is not read; the first match in this order wins.
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return {};
}

}  // namespace conftrade::testing
