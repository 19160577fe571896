// What the terminal is sent for the main screen: the first full paint, and
// the redraw after an exchange (from the screen as it stood when the second
// number's Enter was typed to the screen that waits for the next entry),
// straight and by way of the "Working.." frame that goes out in between.
// The byte counts are the figures that matter; the times say what a render
// costs. Frames come from the real program run on the sample board.

#include <benchmark/benchmark.h>

#include <unistd.h>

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
  platform::Frame first;         // the main screen at the first key wait
  platform::Frame before;        // at the Enter after the second number
  platform::Frame working;       // the first frame presented after that key: "Working.."
  platform::Frame after;         // at the next key wait, the names traded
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
  ExchangeFrames frames{keyboard.shown_at_keys[0], keyboard.shown_at_keys[kSecondEnter], {},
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

// Argument 0: UTF-8; 1: 7-bit.
BENCHMARK(BM_FirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExchangeRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExchangeRedrawByWayOfWorking)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
