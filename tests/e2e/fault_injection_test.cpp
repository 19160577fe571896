// The real program with one file call failing at a time: every k-th call of
// each kind the kernel is asked for (write, fsync, rename, linkat,
// ftruncate, fallocate, copy_file_range, close), through a library loaded
// before the C library (tests/fault_injector). After each run the
// conference file holds its old bytes or its new ones, the backup is whole,
// and the words say saved exactly when the file holds the exchanges.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "sample_board.h"
#include "support/scratch_directory.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::ScratchDirectory;

const std::string kProgram = CONFTRADE_BINARY;
const std::string kInjector = FAULT_INJECTOR;

const char* const kKinds[] = {"write",     "fsync", "rename",          "linkat",    "ftruncate",
                              "fallocate", "close", "copy_file_range", "renameat2", "unlink"};

struct Ran {
  int status = -1;
  std::string words;  // standard error
};

// `conftrade --swap A B` (5 and 12 unless given) in `board` with the injector
// and `environment` added.
Ran swap_in(const fs::path& board, const std::vector<std::string>& environment, const char* a = "5",
            const char* b = "12") {
  const fs::path err = board.parent_path() / "err";
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<std::string> strings = {"LD_PRELOAD=" + kInjector};
    strings.insert(strings.end(), environment.begin(), environment.end());
    std::vector<char*> env;
    for (std::string& text : strings) {
      env.push_back(text.data());
    }
    env.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    const int words = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || words < 0 || ::chdir(board.c_str()) != 0) {
      ::_exit(127);
    }
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(words, STDERR_FILENO);
    ::execle(kProgram.c_str(), kProgram.c_str(), "--swap", a, b, nullptr, env.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_bytes(err)};
}

// A board for a sweep, with the conference file given a second name for a
// save in place, and the calls of each kind that a clean save makes on it.
struct SweepBoard {
  explicit SweepBoard(bool in_place_in) : in_place(in_place_in) { fresh(); }

  void fresh() const {
    fs::remove_all(board);
    tools::write_sample_board(board);
    if (in_place) {
      fs::create_hard_link(board / "cnames", board / "cnames.two");
    }
  }

  // The clean save, counting the calls of each kind; empty when it failed.
  [[nodiscard]] std::map<std::string, int> count_calls() const {
    const fs::path counts_file = work / "counts";
    std::map<std::string, int> counts;
    if (swap_in(board, {"CONFTRADE_FAULT_COUNTS=" + counts_file.string()}).status != 0) {
      return counts;
    }
    std::ifstream in(counts_file);
    for (std::string kind; in >> kind;) {
      in >> counts[kind];
    }
    return counts;
  }

  bool in_place;
  ScratchDirectory work;
  const fs::path board = work / "board";
};

void sweep(bool in_place) {
  const SweepBoard sweep_board(in_place);
  const fs::path& board = sweep_board.board;
  const auto fresh_board = [&sweep_board] { sweep_board.fresh(); };
  const std::string old_bytes = read_bytes(board / "cnames");
  std::vector<std::string> lines = tools::sample_conference_lines();
  tools::exchange_blocks_in(lines, 5, 12);
  const std::string new_bytes = tools::dos_text(lines);

  // The clean run, counting the calls of each kind.
  std::map<std::string, int> counts = sweep_board.count_calls();
  ASSERT_TRUE(read_bytes(board / "cnames") == new_bytes);
  ASSERT_GT(counts["fsync"], 0) << "the injector saw no call";
  if (in_place) {
    ASSERT_GT(counts["fallocate"], 0);
  } else {
    ASSERT_GT(counts["rename"], 0);
  }

  for (const char* kind : kKinds) {
    for (int nth = 1; nth <= counts[kind]; ++nth) {
      for (const int error : {EIO, ENOSPC}) {
        SCOPED_TRACE(std::string(kind) + " " + std::to_string(nth) + " of " + std::to_string(counts[kind]) +
                     " fails with " + std::to_string(error));
        fresh_board();
        const Ran ran = swap_in(
            board, {"CONFTRADE_FAULT=" + std::string(kind) + ":" + std::to_string(nth) + ":" + std::to_string(error)});
        const std::string now = read_bytes(board / "cnames");
        const bool saved = now == new_bytes;
        EXPECT_TRUE(saved || now == old_bytes) << "the file holds " << now.size() << " bytes of neither";
        if (in_place) {
          EXPECT_TRUE(fs::equivalent(board / "cnames", board / "cnames.two")) << "the file was split";
        }
        // The backup is made first: whole when there is one, and there is
        // one whenever the file changed.
        if (fs::exists(board / "cnames.bak")) {
          EXPECT_TRUE(read_bytes(board / "cnames.bak") == old_bytes) << "the backup is not whole";
        } else {
          EXPECT_FALSE(saved) << "saved without a backup";
        }
        EXPECT_TRUE(ran.status == 0 || ran.status == 1) << ran.status << ": " << ran.words;
        if (ran.status == 0) {
          EXPECT_TRUE(saved) << "status 0 without the exchange in the file";
        } else {
          EXPECT_EQ(ran.words.find(" was saved, but ") != std::string::npos, saved) << ran.words;
        }
        // One fault leaves the marker only where it kept the marker's own
        // removal from happening, and the words say so.
        if (fs::exists(board / ".cnames.conftrade-unfinished")) {
          EXPECT_NE(ran.words.find("the marker"), std::string::npos) << ran.words;
          fs::remove(board / ".cnames.conftrade-unfinished");
        }
        testing::expect_no_stray_files(board);
        if (::testing::Test::HasFailure()) {
          return;  // one failing point tells enough
        }
      }
    }
  }
}

// SIGKILL on entry to every call of each kind, then the next run (--swap 1
// 2, which mends what the kill left and saves): the file the kill left is
// the old or the new one, once mended; the next run's backup is that file;
// the other name survives; nothing is left under a hidden name.
void kill_sweep(bool in_place) {
  const SweepBoard sweep_board(in_place);
  const fs::path& board = sweep_board.board;
  const auto fresh_board = [&sweep_board] { sweep_board.fresh(); };
  const std::string old_bytes = read_bytes(board / "cnames");
  const std::vector<std::string> lines = tools::sample_conference_lines();
  std::vector<std::string> saved_lines = lines;
  tools::exchange_blocks_in(saved_lines, 5, 12);
  const std::string new_bytes = tools::dos_text(saved_lines);
  std::map<std::string, int> counts = sweep_board.count_calls();
  ASSERT_FALSE(counts.empty()) << "the clean save failed";
  const auto then_1_2 = [](std::vector<std::string> from) {
    tools::exchange_blocks_in(from, 1, 2);
    return tools::dos_text(from);
  };
  const std::string after_old = then_1_2(lines);
  const std::string after_new = then_1_2(saved_lines);
  int kills = 0;
  for (const char* kind : kKinds) {
    for (int nth = 1; nth <= counts[kind]; ++nth) {
      SCOPED_TRACE(std::string("killed at ") + kind + " " + std::to_string(nth) + " of " +
                   std::to_string(counts[kind]));
      fresh_board();
      const Ran killed = swap_in(board, {"CONFTRADE_FAULT=" + std::string(kind) + ":" + std::to_string(nth) + ":-9"});
      EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.words;
      ++kills;
      const bool marked = fs::exists(board / ".cnames.conftrade-unfinished");
      // A kill between the backup's link and the rename leaves the backup a
      // second name of the file, which the next run says it found.
      const bool second_name =
          fs::exists(board / "cnames.bak") && fs::equivalent(board / "cnames", board / "cnames.bak");
      const Ran next = swap_in(board, {}, "1", "2");
      ASSERT_EQ(next.status, 0) << next.words;
      EXPECT_EQ(next.words.find("an earlier save was cut short") != std::string::npos, marked) << next.words;
      EXPECT_EQ(next.words.find("was a second name of the file") != std::string::npos, second_name) << next.words;
      const std::string now = read_bytes(board / "cnames");
      EXPECT_TRUE(now == after_old || now == after_new) << "the kill left neither the old file nor the new";
      EXPECT_TRUE(read_bytes(board / "cnames.bak") == (now == after_old ? old_bytes : new_bytes));
      if (in_place) {
        EXPECT_TRUE(fs::equivalent(board / "cnames", board / "cnames.two")) << "the file was split";
      }
      testing::expect_no_stray_files(board);
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
  EXPECT_GT(kills, 10);
}

TEST(FaultInjection, EveryCallOfASaveByRename) {
  if (testing::under_sanitizers()) {
    GTEST_SKIP() << "the sanitizers' own interceptors stand in the injector's way";
  }
  sweep(/*in_place=*/false);
}

TEST(FaultInjection, EveryCallOfASaveInPlace) {
  if (testing::under_sanitizers()) {
    GTEST_SKIP() << "the sanitizers' own interceptors stand in the injector's way";
  }
  sweep(/*in_place=*/true);
}

TEST(FaultInjection, AKillAtEveryCallOfASaveByRenameLeavesOldOrNew) {
  if (testing::under_sanitizers()) {
    GTEST_SKIP() << "the sanitizers' own interceptors stand in the injector's way";
  }
  kill_sweep(/*in_place=*/false);
}

TEST(FaultInjection, AKillAtEveryCallOfASaveInPlaceIsPutBackByTheNextRun) {
  if (testing::under_sanitizers()) {
    GTEST_SKIP() << "the sanitizers' own interceptors stand in the injector's way";
  }
  kill_sweep(/*in_place=*/true);
}

TEST(FaultInjection, AWriteInPlaceKilledIsPutBackWhenTheNextRunReachesTheBoardByAnotherPath) {
  if (testing::under_sanitizers()) {
    GTEST_SKIP() << "the sanitizers' own interceptors stand in the injector's way";
  }
  // A board moved (or mounted elsewhere, as in a container) between the kill
  // and the next run: the marker must lead to the backup all the same.
  const SweepBoard sweep_board(/*in_place=*/true);
  const fs::path& board = sweep_board.board;
  const std::string old_bytes = read_bytes(board / "cnames");
  const Ran killed = swap_in(board, {"CONFTRADE_FAULT=ftruncate:1:-9"});
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.words;
  ASSERT_TRUE(fs::exists(board / ".cnames.conftrade-unfinished"));
  const fs::path moved = sweep_board.work / "moved";
  fs::rename(board, moved);
  const Ran next = swap_in(moved, {}, "1", "2");
  ASSERT_EQ(next.status, 0) << next.words;
  EXPECT_NE(next.words.find("an earlier save was cut short"), std::string::npos) << next.words;
  EXPECT_NE(next.words.find((moved / "cnames.bak").string()), std::string::npos) << next.words;
  std::vector<std::string> lines = tools::sample_conference_lines();
  tools::exchange_blocks_in(lines, 1, 2);
  EXPECT_TRUE(read_bytes(moved / "cnames") == tools::dos_text(lines));
  EXPECT_TRUE(read_bytes(moved / "cnames.bak") == old_bytes);
  EXPECT_TRUE(fs::equivalent(moved / "cnames", moved / "cnames.two")) << "the file was split";
  testing::expect_no_stray_files(moved);
}

}  // namespace
}  // namespace conftrade
