// Load with backup, the line rules alone, one exchange and the save, for a
// board-sized conference file and two far longer ones. The exchange must cost
// the same for all: it copies 66 lines and trades 99 pairs of entries
// whatever the file's size.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "conference/block_exchange.h"
#include "conference/conference_file.h"
#include "conference/line_reading.h"
#include "console/console.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "screens/progress_screen.h"

namespace {

using namespace conftrade;

constexpr const char* kConferencePath = "cnames";

class NullDisplay final : public platform::Display {
 public:
  void present(const platform::Frame& /*frame*/) override {}
  void bell() override {}
  void repaint() override {}
};

class NullKeyboard final : public platform::Keyboard {
 public:
  platform::InputEvent read_event() override { return platform::InputEnded{}; }
};

// A fresh directory holding a conference file of line_count sample lines,
// made the working directory while the benchmark runs.
class BoardDirectory {
 public:
  explicit BoardDirectory(int line_count) {
    std::string pattern = (std::filesystem::temp_directory_path() / "conftrade-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a directory for the benchmark");
    }
    path_ = pattern;
    tools::write_dos_text_file(path_ / kConferencePath, tools::sample_conference_lines(line_count));
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~BoardDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  BoardDirectory(const BoardDirectory&) = delete;
  BoardDirectory& operator=(const BoardDirectory&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

struct Bench {
  NullDisplay display;
  NullKeyboard keyboard;
  platform::PosixFileSystem host;
  console::Console console{display, keyboard, host};
  // The progress as the screen shows it, presented on the display as it goes.
  screens::ProgressScreen progress{console.screen()};
};

void BM_LoadWithBackup(benchmark::State& state) {
  const int line_count = static_cast<int>(state.range(0));
  BoardDirectory board(line_count);
  Bench bench;
  for (auto _ : state) {
    conference::LineTable table;
    const int loaded = conference::load_conference_file(bench.console.files(), kConferencePath, table).value_or(-1);
    if (loaded != line_count) {
      state.SkipWithError("the load read a different number of lines");
      break;
    }
    benchmark::DoNotOptimize(table);
  }
  state.SetItemsProcessed(state.iterations() * line_count);
}

// The line rules over a file already in memory, into the table, through the
// load's buffer: the load's own work, apart from the reads and the claim.
// held_bytes: what the table holds for the file's lines, against its size.
void BM_TakeLines(benchmark::State& state) {
  const int line_count = static_cast<int>(state.range(0));
  const std::string text = tools::dos_text(tools::sample_conference_lines(line_count));
  for (auto _ : state) {
    console::FileBytes bytes;
    bytes.data = std::make_unique_for_overwrite<char[]>(text.size());
    std::memcpy(bytes.data.get(), text.data(), text.size());
    bytes.size = text.size();
    conference::LineTable table;
    const conference::LinesTaken taken = conference::take_lines(std::move(bytes), table);
    if (taken.line_count != line_count) {
      state.SkipWithError("the rules made a different number of lines");
      break;
    }
    benchmark::DoNotOptimize(table);
    state.counters["held_bytes"] = static_cast<double>(table.held_bytes());
  }
  state.counters["file_bytes"] = static_cast<double>(text.size());
  state.SetItemsProcessed(state.iterations() * line_count);
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}

void BM_OneExchange(benchmark::State& state) {
  const int line_count = static_cast<int>(state.range(0));
  BoardDirectory board(line_count);
  Bench bench;
  conference::LineTable table;
  (void)conference::load_conference_file(bench.console.files(), kConferencePath, table);
  conference::ScratchBlock from_scratch;
  conference::ScratchBlock to_scratch;
  console::TextScreen& screen = bench.console.screen();
  constexpr int kWorkingRow = 3;
  constexpr int kAfterWorking = 43;
  for (auto _ : state) {
    // The pair with the most dots, as after the dialog's "Working..".
    screen.locate(kWorkingRow, kAfterWorking);
    const int from_start = conference::copy_block_out(bench.progress, table, from_scratch, 39);
    const int to_start = conference::copy_block_out(bench.progress, table, to_scratch, 38);
    conference::exchange_blocks(table, from_scratch, to_scratch, from_start, to_start);
    benchmark::ClobberMemory();
  }
}

void BM_Save(benchmark::State& state) {
  const int line_count = static_cast<int>(state.range(0));
  BoardDirectory board(line_count);
  Bench bench;
  conference::LineTable table;
  (void)conference::load_conference_file(bench.console.files(), kConferencePath, table);
  for (auto _ : state) {
    bench.console.screen().clear_screen();
    // The save, without the closing screen.
    (void)conference::save_conference_file(bench.console.files(), table, line_count, kConferencePath, bench.progress);
  }
  state.SetItemsProcessed(state.iterations() * line_count);
}

constexpr int kBoardLines = 1320;
constexpr int kLongFileLines = 100000;
constexpr int kHugeFileLines = 1000000;

BENCHMARK(BM_LoadWithBackup)->Arg(kBoardLines)->Arg(kLongFileLines)->Arg(kHugeFileLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakeLines)->Arg(kBoardLines)->Arg(kLongFileLines)->Arg(kHugeFileLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneExchange)->Arg(kBoardLines)->Arg(kLongFileLines)->Arg(kHugeFileLines)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Save)->Arg(kBoardLines)->Arg(kLongFileLines)->Arg(kHugeFileLines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
