// The timer behind bench/scripted_run: runs commands in turns, each process
// forked from this small program (no interpreter's fork in the time), with
// its output on a pseudo-terminal of its own (80 x 25, TERM=xterm) and its
// keys on a pipe, and prints for every run the time from the first fork to
// the last exit and the largest resident set of its processes.
//
//   turn_runner TURNS FOLDER @NAME [--keys TEXT] PROGRAM ARG... [&& [--keys TEXT] PROGRAM ARG...] @NAME ...
//
// Every run happens in FOLDER. A command is one or more processes run one
// after the other, as `&&` would in a shell (stopping at the first that
// fails); `--keys` is what a process reads on its standard input, an empty
// pipe without it. The order of the commands rotates from turn to turn.
// Output, one line a run: turn, name, nanoseconds, peak KiB, exit status.
//
// Linked statically: a forked child's resident set before its exec counts in
// its peak, and this program's is then a few pages.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned short kRows = 25;
constexpr unsigned short kColumns = 80;
constexpr int kNotRun = 127;

struct Process {
  std::string_view keys;
  std::vector<char*> argv;  // ends in nullptr
};

struct Command {
  const char* name = "";
  std::vector<Process> processes;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "turn_runner: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

long long now_ns() {
  timespec time{};
  ::clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

// A pseudo-terminal's two ends, the size set. The slave is opened without
// becoming this program's controlling terminal.
struct Terminal {
  int master = -1;
  int slave = -1;
};

Terminal open_terminal() {
  Terminal terminal;
  terminal.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal.master < 0 || ::grantpt(terminal.master) != 0 || ::unlockpt(terminal.master) != 0) {
    fail("cannot make a pseudo-terminal");
  }
  const char* name = ::ptsname(terminal.master);
  terminal.slave = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal.slave < 0) {
    fail("cannot open the pseudo-terminal");
  }
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  if (::ioctl(terminal.slave, TIOCSWINSZ, &size) != 0) {
    fail("cannot size the pseudo-terminal");
  }
  return terminal;
}

// A pipe holding `keys`, its write end closed: what the process reads.
int keys_pipe(std::string_view keys) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    fail("cannot make a pipe");
  }
  if (!keys.empty() && ::write(ends[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    fail("cannot write the keys");
  }
  ::close(ends[1]);
  return ends[0];
}

// The child's side: a session of its own with the terminal as its
// controlling terminal on standard output and error, the keys on input.
[[noreturn]] void become(char* const* argv, const Terminal& terminal, int keys) {
  if (::setsid() < 0 || ::ioctl(terminal.slave, TIOCSCTTY, 0) != 0 || ::dup2(keys, 0) < 0 ||
      ::dup2(terminal.slave, 1) < 0 || ::dup2(terminal.slave, 2) < 0) {
    ::_exit(kNotRun);
  }
  ::execvp(argv[0], argv);
  ::_exit(kNotRun);
}

// Reads what the process shows (a program that draws would wait for a
// reader) until the last holder of the terminal's slave side is gone.
void drain(int master) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return;  // EIO: the slave side is closed
  }
}

struct Outcome {
  long long ns = 0;
  long peak_kib = 0;
  int status = 0;
};

Outcome run(const Command& command) {
  // Everything a process needs is made before the clock starts.
  std::vector<Terminal> terminals;
  std::vector<int> inputs;
  for (std::size_t i = 0; i < command.processes.size(); ++i) {
    terminals.push_back(open_terminal());
    inputs.push_back(keys_pipe(command.processes[i].keys));
  }
  Outcome outcome;
  const long long start = now_ns();
  for (std::size_t i = 0; i < command.processes.size(); ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      fail("cannot fork");
    }
    if (pid == 0) {
      become(command.processes[i].argv.data(), terminals[i], inputs[i]);
    }
    ::close(terminals[i].slave);
    drain(terminals[i].master);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
      if (errno != EINTR) {
        fail("cannot wait");
      }
    }
    outcome.peak_kib = std::max(outcome.peak_kib, usage.ru_maxrss);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (outcome.status != 0) {
      break;
    }
  }
  outcome.ns = now_ns() - start;
  for (std::size_t i = 0; i < terminals.size(); ++i) {
    ::close(terminals[i].master);
    ::close(inputs[i]);
  }
  return outcome;
}

std::vector<Command> parse_commands(int argc, char** argv) {
  std::vector<Command> commands;
  for (int i = 0; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.starts_with('@')) {
      commands.emplace_back().name = argv[i] + 1;
      commands.back().processes.emplace_back();
    } else if (commands.empty()) {
      std::fprintf(stderr, "turn_runner: %s before the first @NAME\n", argv[i]);
      std::exit(2);
    } else if (word == "--keys" && i + 1 < argc && commands.back().processes.back().argv.empty()) {
      commands.back().processes.back().keys = argv[++i];
    } else if (word == "&&") {
      commands.back().processes.back().argv.push_back(nullptr);
      commands.back().processes.emplace_back();
    } else {
      commands.back().processes.back().argv.push_back(argv[i]);
    }
  }
  for (Command& command : commands) {
    command.processes.back().argv.push_back(nullptr);
    for (const Process& process : command.processes) {
      if (process.argv.size() < 2) {
        std::fprintf(stderr, "turn_runner: an empty process in %s\n", command.name);
        std::exit(2);
      }
    }
  }
  return commands;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: turn_runner TURNS FOLDER @NAME [--keys TEXT] PROGRAM ARG... ...\n");
    return 2;
  }
  const int turns = std::atoi(argv[1]);
  if (::chdir(argv[2]) != 0) {
    fail(argv[2]);
  }
  if (::setenv("TERM", "xterm", 1) != 0) {
    fail("cannot set TERM");
  }
  const std::vector<Command> commands = parse_commands(argc - 3, argv + 3);
  std::vector<std::size_t> order(commands.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  for (int turn = 0; turn < turns; ++turn) {
    for (std::size_t index : order) {
      const Outcome outcome = run(commands[index]);
      std::printf("%d %s %lld %ld %d\n", turn, commands[index].name, outcome.ns, outcome.peak_kib, outcome.status);
    }
    std::fflush(stdout);
    // The next turn starts one command later.
    order.push_back(order.front());
    order.erase(order.begin());
  }
  return 0;
}
