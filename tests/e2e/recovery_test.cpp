// The save's journal and its neighbours from outside, against the real
// kernel: a save that changes no byte, the backup that is the old file
// itself, a restore that refuses a planted link, a marker whose text is never
// shown, and a pcboard.dat with a huge tail after line 108.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"
#include "sample_board.h"
#include "support/scratch_directory.h"
#include "support/tmux_session.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::run_command;
using testing::ScratchDirectory;
using testing::shell_quote;
using testing::write_bytes;

// Runs the built program through a shell on a sample board and judges it by its exit status, its
// output and what it leaves on disk. Recovery lays out a new board for each test; the test plants
// what it needs there, notes the state with status_of or read_bytes, calls run_in and compares. No
// terminal is involved: the work is asked for by command-line options and standard input is
// /dev/null. Inodes and times are compared as well as bytes, since a rewritten or copied file can
// hold the same bytes.
const std::string kProgram = CONFTRADE_BINARY;

struct Ran {
  // As the shell gives it, so an end by a signal is 128 plus its number; -1 when no status line
  // came back, as when the cd failed.
  int status;
  std::string out;  // standard output and standard error, in that order
};

// The program with `arguments`, in `board`, under `limits` (shell ulimit
// words); standard output, then standard error.
Ran run_in(const fs::path& board, const std::string& arguments, const std::string& limits = "") {
  // Beside the board, not in it, so it can't count as a stray file there.
  const std::string err = (board.parent_path() / "err").string();
  // The parentheses keep a ulimit to this one run. `arguments` goes in unquoted, so the shell
  // splits "--swap 5 12" into three words.
  const std::string command = "cd " + shell_quote(board.string()) + " && (" + (limits.empty() ? "" : limits + "; ") +
                              shell_quote(kProgram) + " " + arguments + " 2>" + shell_quote(err) +
                              " </dev/null; echo \"status $?\")";
  std::string out = run_command(command);
  // The last match is the shell's own line, even if the program prints the same word. From "status
  // 1\n" the seven characters of "status " are skipped and stoi stops at the line end.
  const std::size_t at = out.rfind("status ");
  const int status = at == std::string::npos ? -1 : std::stoi(out.substr(at + 7));
  out.erase(at == std::string::npos ? out.size() : at);
  return {status, out + read_bytes(err)};
}

// lstat describes a symbolic link itself, not its target. A failure is recorded but doesn't stop
// the test, which then gets a zeroed struct.
struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override { tools::write_sample_board(board); }
  // Must stay declared before `board`, whose initialiser uses it.
  ScratchDirectory work;
  const fs::path board = work / "board";
};

TEST_F(Recovery, ASaveThatChangesNoByteLeavesTheFileItsTimesAndTheBackup) {
  write_bytes(board / "cnames.bak", "the state before the last save\r\n");
  const struct stat before = status_of(board / "cnames");
  const struct stat backup_before = status_of(board / "cnames.bak");
  struct Case {
    const char* pairs;
    std::string out;
  };
  // The second exchange undoes the first, whichever way round the pair is written.
  const Case cases[] = {
      {"--swap 5 12 --swap 12 5", "exchanged 5 and 12\nexchanged 12 and 5\nno line moved; nothing was written\n"},
      {"--swap 5 12 --swap 5 12", "exchanged 5 and 12\nexchanged 5 and 12\nno line moved; nothing was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pairs);
    const Ran ran = run_in(board, c.pairs);
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ran.out, c.out);
  }
  const struct stat after = status_of(board / "cnames");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // A change of mode, a rename or a new link would move ctime though mtime stayed the same.
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(status_of(board / "cnames.bak").st_ino, backup_before.st_ino);
  EXPECT_EQ(read_bytes(board / "cnames.bak"), "the state before the last save\r\n");
  testing::expect_no_stray_files(board);
}

TEST_F(Recovery, TheBackupIsTheOldFileItselfAndKeepsItsTimes) {
  fs::permissions(board / "cnames", fs::perms(0640));
  const struct stat before = status_of(board / "cnames");
  const Ran ran = run_in(board, "--swap 5 12");
  ASSERT_EQ(ran.status, 0) << ran.out;
  const struct stat backup = status_of(board / "cnames.bak");
  // The same inode means the old file took the backup's name; a copy would have its own.
  EXPECT_EQ(backup.st_ino, before.st_ino);
  EXPECT_EQ(backup.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // One link: the old file is no longer reachable as cnames too.
  EXPECT_EQ(backup.st_nlink, 1U);
  EXPECT_EQ(backup.st_mode & 07777, 0640U);
  EXPECT_NE(status_of(board / "cnames").st_ino, before.st_ino);
  EXPECT_EQ(read_bytes(board / "cnames"), testing::sample_file_with({{5, 12}}));
}

TEST_F(Recovery, ARestoreRefusesAPlantedLinkAtTheBackupsName) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a planted link matters for a run with more rights than its planter";
  }
  // Root can read this despite mode 0600, so only the program's own refusal keeps the text out of
  // its output.
  write_bytes(work / "secret", "root's secret\r\n");
  fs::permissions(work / "secret", fs::perms(0600));
  fs::create_symlink(work / "secret", board / "cnames.bak");
  const std::string before = read_bytes(board / "cnames");
  for (const char* mode : {"--restore", "--restore --dry-run"}) {
    SCOPED_TRACE(mode);
    const Ran ran = run_in(board, mode);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.out.find("not followed"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("root's secret"), std::string::npos) << ran.out;
    EXPECT_EQ(read_bytes(board / "cnames"), before);
    EXPECT_TRUE(fs::is_symlink(board / "cnames.bak"));
  }
}

TEST_F(Recovery, AMarkerAtALinkIsRefusedAndWhatItLeadsToIsNeverShown) {
  write_bytes(work / "secret", "a first line no one may read\n");
  fs::create_symlink(work / "secret", board / ".cnames.conftrade-unfinished");
  const std::string before = read_bytes(board / "cnames");
  // Reading, saving and restoring must each stop at the marker.
  for (const char* mode : {"--list", "--swap 1 2", "--restore"}) {
    SCOPED_TRACE(mode);
    const Ran ran = run_in(board, mode);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out.find("no one may read"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("--restore"), std::string::npos) << "words that point at a restore that cannot work";
    EXPECT_EQ(read_bytes(board / "cnames"), before);
  }
  EXPECT_EQ(read_bytes(work / "secret"), "a first line no one may read\n");
}

TEST_F(Recovery, AHugeTailAfterLine108OfPcboardDatCostsNothing) {
  if (testing::under_sanitizers()) {
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limit allows";
  }
  // Ten gigabytes that take no room on the disk: the run reads as far as
  // line 108 only, so it neither needs the memory nor reads them.
  ASSERT_EQ(::truncate((board / "pcboard.dat").c_str(), 10LL << 30), 0);
  // ulimit -v counts in KiB: about 410 MB of address space, far too little to load or map the
  // whole file.
  const Ran listed = run_in(board, "--list", "ulimit -v 400000");
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')), "1\t" + tools::sample_conference_name(1));
  const Ran swapped = run_in(board, "--swap 5 12", "ulimit -v 400000");
  EXPECT_EQ(swapped.status, 0) << swapped.out;
  EXPECT_EQ(read_bytes(board / "cnames"), testing::sample_file_with({{5, 12}}));
}

}  // namespace
}  // namespace conftrade
