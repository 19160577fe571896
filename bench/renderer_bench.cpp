// What the terminal is sent for the main screen: the first full paint, and
// the redraw after an exchange (from the screen as it stood when the second
// number's Enter was typed to the screen that waits for the next entry),
// straight and by way of the "Working.." frame that goes out in between.
// The byte counts are the figures that matter; the times say what a render
// costs. Frames come from the real program run on the sample board. Then
// the bytes of a key echoed when nothing else changed, and of a whole run
// (5, 12, then 99) as the real display sends them to a pseudo-terminal.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "console/console.h"
#include "platform/ansi_renderer.h"
#include "platform/posix_file_system.h"
#include "platform/terminal_display.h"
#include "sample_board.h"

namespace {

using namespace conftrade;

// Keeps every frame presented.
class FrameLog final : public platform::Display {
 public:
  void present(const platform::Frame& frame) override { frames.push_back(frame); }
  void bell() override {}
  void repaint() override {}
  std::vector<platform::Frame> frames;
};

// Types `keys`, then reports the end of input; keeps the frame shown at each
// key asked for.
class TypingKeyboard final : public platform::Keyboard {
 public:
  TypingKeyboard(std::string_view keys, const FrameLog& log) : keys_(keys), log_(log) {}
  platform::InputEvent read_event() override {
    shown_at_keys.push_back(log_.frames.back());
    if (keys_.empty()) {
      return platform::InputEnded{};
    }
    const auto byte = static_cast<std::uint8_t>(keys_.front());
    keys_.remove_prefix(1);
    return platform::Key{platform::KeyCode::kCharacter, byte};
  }
  std::vector<platform::Frame> shown_at_keys;

 private:
  std::string_view keys_;
  const FrameLog& log_;
};

struct ExchangeFrames {
  platform::Frame first;    // the main screen at the first key wait
  platform::Frame echoed;   // at the next key wait, the 5 typed
  platform::Frame before;   // at the Enter after the second number
  platform::Frame working;  // the first frame presented after that key: "Working.."
  platform::Frame after;    // at the next key wait, the names traded
};

// Runs the program on a sample board in a scratch directory: 5, Enter, 12,
// Enter, then the input ends.
ExchangeFrames exchange_frames() {
  std::string pattern = (std::filesystem::temp_directory_path() / "conftrade-render-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a directory for the benchmark");
  }
  const std::filesystem::path board = pattern;
  tools::write_sample_board(board);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(board);
  FrameLog log;
  TypingKeyboard keyboard("5\r12\r", log);
  platform::PosixFileSystem host;
  {
    console::Console console(log, keyboard, host);
    (void)app::run_program(console);
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(board);

  // Keys asked for: 5, Enter, 1, 2, Enter, then the one that finds the input ended.
  constexpr std::size_t kSecondEnter = 4;
  constexpr std::size_t kAfterExchange = 5;
  if (keyboard.shown_at_keys.size() <= kAfterExchange) {
    throw std::runtime_error("the run asked for fewer keys than an exchange takes");
  }
  ExchangeFrames frames{keyboard.shown_at_keys[0],
                        keyboard.shown_at_keys[1],
                        keyboard.shown_at_keys[kSecondEnter],
                        {},
                        keyboard.shown_at_keys[kAfterExchange]};
  frames.working = frames.after;
  for (std::size_t i = 0; i + 1 < log.frames.size(); ++i) {
    if (log.frames[i] == frames.before && !(log.frames[i + 1] == frames.before)) {
      frames.working = log.frames[i + 1];
    }
  }
  return frames;
}

const ExchangeFrames& frames() {
  static const ExchangeFrames kept = exchange_frames();
  return kept;
}

platform::AnsiRenderer renderer_for(const benchmark::State& state) {
  return platform::AnsiRenderer({state.range(0) == 0 ? platform::Charset::kUtf8 : platform::Charset::kSevenBit, true});
}

void BM_FirstPaint(benchmark::State& state) {
  const platform::AnsiRenderer renderer = renderer_for(state);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = renderer.render(nullptr, frames().first, {});
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ExchangeRedraw(benchmark::State& state) {
  const platform::AnsiRenderer renderer = renderer_for(state);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = renderer.render(&frames().before, frames().after, {});
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ExchangeRedrawByWayOfWorking(benchmark::State& state) {
  const platform::AnsiRenderer renderer = renderer_for(state);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string working = renderer.render(&frames().before, frames().working, {});
    const std::string after = renderer.render(&frames().working, frames().after, {});
    bytes = working.size() + after.size();
    benchmark::DoNotOptimize(working.data());
    benchmark::DoNotOptimize(after.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The 5 of the first entry, drawn after the main screen as the display
// draws it: with what that screen left the terminal in.
void BM_KeyEcho(benchmark::State& state) {
  const platform::AnsiRenderer renderer = renderer_for(state);
  platform::TerminalState after_first;
  (void)renderer.render(nullptr, frames().first, {}, after_first);
  std::size_t bytes = 0;
  for (auto _ : state) {
    platform::TerminalState terminal = after_first;
    const std::string out = renderer.render(&frames().first, frames().echoed, {}, terminal);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Types the keys one at a time, then reports the end of input.
class ScriptKeyboard final : public platform::Keyboard {
 public:
  explicit ScriptKeyboard(std::string_view keys) : keys_(keys) {}
  platform::InputEvent read_event() override {
    if (keys_.empty()) {
      return platform::InputEnded{};
    }
    const auto byte = static_cast<std::uint8_t>(keys_.front());
    keys_.remove_prefix(1);
    return platform::Key{platform::KeyCode::kCharacter, byte};
  }

 private:
  std::string_view keys_;
};

// A pseudo-terminal of 80 x 25 and a thread that counts what reaches it.
class CountingTerminal {
 public:
  CountingTerminal() {
    typist_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (typist_ < 0 || grantpt(typist_) != 0 || unlockpt(typist_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminal_ = ::open(ptsname(typist_), O_RDWR | O_NOCTTY);
    const winsize window{25, 80, 0, 0};
    if (terminal_ < 0 || ioctl(terminal_, TIOCSWINSZ, &window) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    reader_ = std::thread([this] {
      std::array<char, 4096> buffer{};
      for (ssize_t n = 0; (n = ::read(typist_, buffer.data(), buffer.size())) > 0;) {
        count_ += static_cast<std::size_t>(n);
      }
    });
  }
  ~CountingTerminal() {
    (void)finish();
    ::close(typist_);
  }
  CountingTerminal(const CountingTerminal&) = delete;
  CountingTerminal& operator=(const CountingTerminal&) = delete;

  [[nodiscard]] int terminal() const { return terminal_; }
  // Closes the terminal side and gives everything written to it.
  std::size_t finish() {
    if (terminal_ >= 0) {
      ::close(terminal_);  // the reader's read ends once it has read the rest
      terminal_ = -1;
      reader_.join();
    }
    return count_;
  }

 private:
  int typist_ = -1;
  int terminal_ = -1;
  std::size_t count_ = 0;  // the reader's until it is joined
  std::thread reader_;
};

// The whole run, 5 and 12 exchanged and then 99, from the first byte to the
// terminal given back, on an 80 x 25 xterm in a UTF-8 locale.
void BM_WholeRun(benchmark::State& state) {
  ::setenv("TERM", "xterm", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("STY");
  ::unsetenv("TMUX");
  std::setlocale(LC_CTYPE, "");
  std::string pattern = (std::filesystem::temp_directory_path() / "conftrade-run-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a directory for the benchmark");
  }
  const std::filesystem::path board = pattern;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(board);
  std::size_t bytes = 0;
  for (auto _ : state) {
    tools::write_sample_board(board);
    CountingTerminal pty;
    {
      platform::TerminalDisplay display(pty.terminal());
      ScriptKeyboard keyboard("5\r12\r99\r");
      platform::PosixFileSystem host;
      console::Console console(display, keyboard, host);
      (void)app::run_program(console);
      display.restore();
    }
    bytes = pty.finish();
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(board);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Argument 0: UTF-8; 1: 7-bit.
BENCHMARK(BM_FirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExchangeRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExchangeRedrawByWayOfWorking)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyEcho)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
