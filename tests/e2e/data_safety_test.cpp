// The operator's files in a hostile world, from outside: the real program in
// a terminal, real links, attributes, access lists, mounts, a second run and
// SIGKILL at random moments.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "sample_board.h"
#include "support/scratch_directory.h"
#include "support/tmux_session.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using testing::enter;
using testing::expect_no_stray_files;
using testing::read_bytes;
using testing::run_command;
using testing::ScratchDirectory;
using testing::shell_quote;
using testing::TmuxSession;
using testing::write_bytes;

const std::string kProgram = CONFTRADE_BINARY;
constexpr const char* kMainScreen = "SWAP CONFERENCE";

std::string exchanged(std::vector<std::string> lines, int a, int b) {
  tools::exchange_blocks_in(lines, a, b);
  return tools::dos_text(lines);
}

unsigned mode_of(const fs::path& path) {
  struct stat host {};
  EXPECT_EQ(::stat(path.c_str(), &host), 0);
  return static_cast<unsigned>(host.st_mode & 07777);
}

bool is_root() { return ::geteuid() == 0; }

// A small tmpfs of its own for a test, unmounted when it goes; mounted()
// is empty and why() says why when the host allows none.
class SmallFileSystem {
 public:
  SmallFileSystem() {
    if (!is_root()) {
      why_ = "mounting a file system needs the superuser";
    } else if (::mount("conftrade-test", point_.path().c_str(), "tmpfs", 0, "size=1m") != 0) {
      why_ = std::string("this host allows no tmpfs mount: ") + std::strerror(errno);
    } else {
      mounted_ = point_.path();
    }
  }
  ~SmallFileSystem() {
    if (mounted_) {
      ::umount(mounted_->c_str());
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  [[nodiscard]] const std::optional<fs::path>& mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  ScratchDirectory point_;
  std::optional<fs::path> mounted_;
  std::string why_;
};

class DataSafety : public ::testing::Test {
 protected:
  void SetUp() override { tools::write_sample_board(board.path()); }

  // A run that exchanges 1 and 2 and saves; its exit status.
  std::optional<int> exchange_and_save() {
    TmuxSession tmux(board.path(), kProgram);
    EXPECT_TRUE(tmux.wait_for_text(kMainScreen));
    enter(tmux, "1");
    enter(tmux, "2");
    enter(tmux, "99");
    return tmux.wait_for_exit();
  }

  ScratchDirectory board;
  const std::vector<std::string> lines = tools::sample_conference_lines();
};

TEST_F(DataSafety, TheBackupIsEveryByteOfTheFileInANewFile) {
  // Blanks around lines and NUL bytes, which the line rules drop, make a
  // backup of the file's own bytes. Line ends and a Ctrl-Z that the rules
  // would read otherwise refuse the run before any backup is made, so then
  // nothing at all is written.
  struct Case {
    const char* label;
    std::string bytes;
    bool refused;
  };
  std::string padded;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    padded += (i % 3 == 0 ? "   " : "") + lines[i] + (i % 5 == 0 ? std::string("\0 \t", 3) : "") + "\r\n";
  }
  std::string lone_line_feeds = tools::dos_text(lines);
  lone_line_feeds.replace(lone_line_feeds.find("\r\n", 100), 2, "\n");
  std::string after_ctrl_z = tools::dos_text(lines);
  after_ctrl_z.insert(after_ctrl_z.size() / 2, "\x1A");
  const Case cases[] = {
      {"padded lines and NULs", padded, false},
      {"a lone LF", lone_line_feeds, true},
      {"data after a Ctrl-Z", after_ctrl_z, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    write_bytes(fresh / "cnames", c.bytes);
    fs::permissions(fresh / "cnames", fs::perms(0600));
    // A planted link under the backup's name is replaced, never followed.
    write_bytes(fresh / "victim", "someone else's file");
    fs::create_symlink(fresh / "victim", fresh / "cnames.bak");
    TmuxSession tmux(fresh.path(), kProgram);
    if (c.refused) {
      EXPECT_EQ(tmux.wait_for_exit(), 1);
    } else {
      ASSERT_TRUE(tmux.wait_for_text(kMainScreen));
      // Leaving makes no backup; the save does.
      enter(tmux, "0");
      ASSERT_EQ(tmux.wait_for_exit(), 0);
      EXPECT_TRUE(fs::is_symlink(fresh / "cnames.bak")) << "a run that saved nothing touched the backup's name";
      TmuxSession saving(fresh.path(), kProgram);
      ASSERT_TRUE(saving.wait_for_text(kMainScreen));
      enter(saving, "99");
      ASSERT_EQ(saving.wait_for_exit(), 0);
    }
    if (!c.refused) {
      // The lines go back without what the line rules drop; the backup keeps it.
      EXPECT_FALSE(read_bytes(fresh / "cnames") == c.bytes);
    } else {
      EXPECT_TRUE(read_bytes(fresh / "cnames") == c.bytes);
    }
    EXPECT_EQ(read_bytes(fresh / "victim"), "someone else's file");
    if (c.refused) {
      EXPECT_TRUE(fs::is_symlink(fresh / "cnames.bak")) << "a refused run touched the backup's name";
    } else {
      EXPECT_FALSE(fs::is_symlink(fresh / "cnames.bak"));
      EXPECT_TRUE(read_bytes(fresh / "cnames.bak") == c.bytes) << "the backup is not the file's bytes";
      EXPECT_EQ(mode_of(fresh / "cnames.bak"), 0600U);
    }
    expect_no_stray_files(fresh.path());
  }
}

TEST_F(DataSafety, ABackupNameLinkedToTheFileItselfLeavesTheFileWhole) {
  fs::create_symlink("cnames", board / "cnames.bak");
  ASSERT_EQ(exchange_and_save(), 0);
  EXPECT_TRUE(read_bytes(board / "cnames") == exchanged(lines, 1, 2));
  EXPECT_FALSE(fs::is_symlink(board / "cnames.bak"));
  EXPECT_TRUE(read_bytes(board / "cnames.bak") == tools::dos_text(lines));
}

TEST_F(DataSafety, AFileThatIsALinkToItsBackupNameIsRefusedUntouched) {
  fs::rename(board / "cnames", board / "cnames.bak");
  fs::create_symlink("cnames.bak", board / "cnames");
  TmuxSession tmux(board.path(), kProgram);
  EXPECT_EQ(tmux.wait_for_exit(), 1);
  EXPECT_TRUE(read_bytes(board / "cnames.bak") == tools::dos_text(lines));
  EXPECT_TRUE(fs::is_symlink(board / "cnames"));
}

TEST_F(DataSafety, TheSavedFileKeepsItsNamesAttributesAndAccessList) {
  fs::create_hard_link(board / "cnames", board / "other-name");
  const std::string file = shell_quote((board / "cnames").string());
  const bool attributes = run_command("setfattr -n user.board -v main " + file + " 2>&1; echo $?") == "0\n";
  const bool access_list = run_command("setfacl -m u:nobody:r--,g:nogroup:r-- " + file + " 2>&1; echo $?") == "0\n";
  const std::string acl_before = run_command("getfacl -c " + file + " 2>/dev/null");
  const auto links = fs::hard_link_count(board / "cnames");
  ASSERT_EQ(exchange_and_save(), 0);
  EXPECT_TRUE(read_bytes(board / "cnames") == exchanged(lines, 1, 2));
  EXPECT_TRUE(read_bytes(board / "other-name") == exchanged(lines, 1, 2)) << "the link was split";
  EXPECT_EQ(fs::hard_link_count(board / "cnames"), links);
  if (attributes) {
    EXPECT_EQ(run_command("getfattr --only-values -n user.board " + file + " 2>/dev/null"), "main");
  }
  if (access_list) {
    EXPECT_EQ(run_command("getfacl -c " + file + " 2>/dev/null"), acl_before);
  }
  expect_no_stray_files(board.path());

  // Without the second name the file is replaced by a new one, which is
  // given the same attributes and access list.
  fs::remove(board / "other-name");
  ASSERT_EQ(exchange_and_save(), 0);
  EXPECT_TRUE(read_bytes(board / "cnames") == tools::dos_text(lines));
  if (attributes) {
    EXPECT_EQ(run_command("getfattr --only-values -n user.board " + file + " 2>/dev/null"), "main");
  }
  if (access_list) {
    EXPECT_EQ(run_command("getfacl -c " + file + " 2>/dev/null"), acl_before);
  }
  expect_no_stray_files(board.path());
}

TEST_F(DataSafety, ADirectorysDefaultAccessListDoesNotWidenTheSavedFileOrItsBackup) {
  const std::string directory = shell_quote(board.path().string());
  if (run_command("setfacl -d -m g:nogroup:rw- " + directory + " 2>&1; echo $?") != "0\n") {
    GTEST_SKIP() << "the scratch file system keeps no access lists";
  }
  fs::permissions(board / "cnames", fs::perms(0600));
  const std::string file = shell_quote((board / "cnames").string());
  const std::string acl_before = run_command("getfacl -c " + file + " 2>/dev/null");
  ASSERT_EQ(exchange_and_save(), 0);
  EXPECT_TRUE(read_bytes(board / "cnames") == exchanged(lines, 1, 2));
  EXPECT_EQ(run_command("getfacl -c " + file + " 2>/dev/null"), acl_before);
  EXPECT_EQ(mode_of(board / "cnames"), 0600U);
  const std::string backup = shell_quote((board / "cnames.bak").string());
  EXPECT_EQ(run_command("getfacl -c " + backup + " 2>/dev/null"), acl_before);
}

TEST_F(DataSafety, ASingleFileMountedInPlaceIsSavedInPlace) {
  if (!is_root()) {
    GTEST_SKIP() << "a bind mount needs the superuser";
  }
  ScratchDirectory volume;
  write_bytes(volume / "cnames", tools::dos_text(lines));
  if (::mount((volume / "cnames").c_str(), (board / "cnames").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "this host allows no bind mount: " << std::strerror(errno);
  }
  const std::optional<int> status = exchange_and_save();
  const std::string seen = read_bytes(board / "cnames");
  ::umount((board / "cnames").c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, exchanged(lines, 1, 2));
  EXPECT_TRUE(read_bytes(volume / "cnames") == exchanged(lines, 1, 2));
  EXPECT_TRUE(read_bytes(board / "cnames.bak") == tools::dos_text(lines));
  expect_no_stray_files(board.path());
}

TEST_F(DataSafety, ASaveByAnotherMemberOfTheFilesGroupKeepsItsOwner) {
  if (!is_root() || run_command("command -v setpriv").empty()) {
    GTEST_SKIP() << "needs the superuser and setpriv to run as another account";
  }
  // The board belongs to root and the group nogroup, which may write it;
  // the run is made by nobody, a member of that group only.
  constexpr unsigned kNobody = 65534;
  for (const fs::path& path : {board.path(), board / "cnames", board / "pcboard.dat"}) {
    ASSERT_EQ(::chown(path.c_str(), 0, kNobody), 0);
  }
  fs::permissions(board.path(), fs::perms(0775));
  fs::permissions(board / "cnames", fs::perms(0664));
  struct stat before {};
  ASSERT_EQ(::stat((board / "cnames").c_str(), &before), 0);
  TmuxSession tmux(board.path(), "setpriv --reuid=65534 --regid=65534 --clear-groups " + kProgram);
  ASSERT_TRUE(tmux.wait_for_text(kMainScreen));
  enter(tmux, "1");
  enter(tmux, "2");
  enter(tmux, "99");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  struct stat after {};
  ASSERT_EQ(::stat((board / "cnames").c_str(), &after), 0);
  EXPECT_TRUE(read_bytes(board / "cnames") == exchanged(lines, 1, 2));
  EXPECT_EQ(after.st_uid, 0U) << "the save gave the file to the one who saved it";
  EXPECT_EQ(after.st_gid, kNobody);
  EXPECT_EQ(after.st_mode & 07777, 0664U);
  EXPECT_EQ(after.st_ino, before.st_ino);
  struct stat backup {};
  ASSERT_EQ(::stat((board / "cnames.bak").c_str(), &backup), 0);
  EXPECT_EQ(backup.st_gid, kNobody);
  EXPECT_EQ(backup.st_mode & 07777, 0664U);
  expect_no_stray_files(board.path());
}

TEST_F(DataSafety, AFullDiskStopsTheBackupOrTheSaveAndLosesNothing) {
  if (!is_root()) {
    GTEST_SKIP() << "mounting a small file system needs the superuser";
  }
  // 64 kB of 4 kB pages: the board (6 + 1 pages) and one copy of the
  // conference file fit, a second copy does not. The save needs one: the
  // new file; the backup is the old file itself, which costs a link.
  struct Case {
    const char* label;
    bool earlier_backup;  // takes the room the new file needs
  };
  const Case cases[] = {
      {"no room for the saved file", true},
      {"room for the saved file only", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory mount_point;
    if (::mount("conftrade-test", mount_point.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "this host allows no tmpfs mount: " << std::strerror(errno);
    }
    const fs::path small = mount_point.path();
    struct Unmount {
      fs::path path;
      ~Unmount() { ::umount(path.c_str()); }
    } unmount{small};
    tools::write_sample_board(small);
    const std::string earlier = tools::dos_text(tools::sample_conference_lines(1320)).substr(1);
    if (c.earlier_backup) {
      write_bytes(small / "cnames.bak", earlier);
    }
    std::optional<int> status;
    {
      TmuxSession tmux(small, kProgram);
      EXPECT_TRUE(tmux.wait_for_text(kMainScreen));
      enter(tmux, "1");
      enter(tmux, "2");
      enter(tmux, "99");
      status = tmux.wait_for_exit();
    }
    if (c.earlier_backup) {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(read_bytes(small / "cnames") == tools::dos_text(lines));
      EXPECT_TRUE(read_bytes(small / "cnames.bak") == earlier) << "the earlier backup was lost";
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(read_bytes(small / "cnames") == exchanged(lines, 1, 2));
      EXPECT_TRUE(read_bytes(small / "cnames.bak") == tools::dos_text(lines));
    }
    expect_no_stray_files(small);
  }
}

// A file with a second name is saved in place. Its save grows it (its lines
// end in a CR alone, which the save writes as CR LF), and the disk holds the
// new file and the backup but not the growth: the room is asked for before
// the first byte changes, so the save is refused and the file stays whole.
TEST_F(DataSafety, AWriteInPlaceThatCannotGrowTheFileNeverCutsItShort) {
  const SmallFileSystem mount;
  if (!mount.mounted()) {
    GTEST_SKIP() << mount.why();
  }
  const fs::path small = *mount.mounted();
  tools::SampleBoardOptions options;
  options.conference_lines = 20000;
  tools::write_sample_board(small, options);
  std::string bytes = read_bytes(small / "cnames");
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 1)) {
    bytes.erase(at + 1, 1);
  }
  write_bytes(small / "cnames", bytes);
  fs::create_hard_link(small / "cnames", small / "cnames.two");
  constexpr std::size_t kPage = 4096;
  const auto pages = [](std::size_t size) { return (size + kPage - 1) / kPage; };
  const std::size_t saved_size = bytes.size() + 20000;  // every line end one byte longer
  ASSERT_GT(pages(saved_size), pages(bytes.size()) + 3);
  // Room for the new file, the backup and the marker, and two pages more;
  // the file's own growth needs more than that.
  const std::size_t room = (pages(saved_size) + pages(bytes.size()) + 1 + 2) * kPage;
  const std::uintmax_t free_now = fs::space(small).available;
  ASSERT_GT(free_now, room);
  write_bytes(small / "filler", std::string(free_now - room, 'f'));
  std::optional<int> status;
  ScratchDirectory words_folder;
  const fs::path words = words_folder / "err";
  {
    TmuxSession tmux(small, kProgram + " 2>" + shell_quote(words.string()));
    ASSERT_TRUE(tmux.wait_for_text(kMainScreen));
    enter(tmux, "1");
    enter(tmux, "2");
    enter(tmux, "99");
    status = tmux.wait_for_exit();
  }
  EXPECT_EQ(status, 1);
  // Refused before the first byte changed: nothing had to be put back.
  const std::string said = read_bytes(words);
  EXPECT_NE(said.find("(error 61)"), std::string::npos) << said;
  EXPECT_EQ(said.find("put back"), std::string::npos) << said;
  EXPECT_TRUE(read_bytes(small / "cnames") == bytes) << "the file was changed";
  EXPECT_TRUE(fs::equivalent(small / "cnames", small / "cnames.two"));
  // Refused before the file changed, so the backup never took its name:
  // there was none before, and there is none now.
  EXPECT_FALSE(fs::exists(small / "cnames.bak"));
  EXPECT_FALSE(fs::exists(small / ".cnames.conftrade-unfinished"));
  fs::remove(small / "filler");
  expect_no_stray_files(small);
}

// On a file system mounted read-only, a run that would save ends before
// its main screen, naming the cause; looking still works.
TEST_F(DataSafety, AReadOnlyFileSystemIsFoundBeforeTheMainScreen) {
  const SmallFileSystem mount;
  if (!mount.mounted()) {
    GTEST_SKIP() << mount.why();
  }
  const fs::path small = *mount.mounted();
  tools::write_sample_board(small);
  const std::string original = read_bytes(small / "cnames");
  ASSERT_EQ(::mount(nullptr, small.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  const std::string cd = "cd " + shell_quote(small.string()) + " && ";
  const std::string said = run_command(cd + shell_quote(kProgram) + " --swap 1 2 2>&1; echo status $?");
  EXPECT_NE(said.find("read-only"), std::string::npos) << said;
  EXPECT_NE(said.find("--list"), std::string::npos) << said;
  EXPECT_NE(said.find("status 1"), std::string::npos) << said;
  {
    // tmux keeps its server in the folder it is given, which must be writable.
    ScratchDirectory elsewhere;
    TmuxSession tmux(elsewhere.path(), "(cd " + shell_quote(small.string()) + " && exec " + kProgram + ")");
    EXPECT_EQ(tmux.wait_for_exit(), 1) << "the main screen came first";
  }
  EXPECT_NE(run_command(cd + shell_quote(kProgram) + " --list; echo status $?").find("status 0"), std::string::npos);
  EXPECT_TRUE(read_bytes(small / "cnames") == original);
  EXPECT_EQ(testing::directory_names(small), (std::vector<std::string>{"cnames", "pcboard.dat"}));
}

// A conference file reached through a symbolic link has its backup beside
// the link: a read-only folder there is found before any work, too.
TEST_F(DataSafety, ABackupFolderThatTakesNoFileIsFoundBeforeTheMainScreen) {
  const SmallFileSystem mount;
  if (!mount.mounted()) {
    GTEST_SKIP() << mount.why();
  }
  const fs::path small = *mount.mounted();
  ScratchDirectory elsewhere;
  tools::write_sample_board(elsewhere.path());
  const std::string original = read_bytes(elsewhere / "cnames");
  fs::copy_file(elsewhere / "pcboard.dat", small / "pcboard.dat");
  fs::create_symlink(elsewhere / "cnames", small / "cnames");
  ASSERT_EQ(::mount(nullptr, small.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  const std::string said = run_command("cd " + shell_quote(small.string()) + " && " + shell_quote(kProgram) +
                                       " --swap 1 2 2>&1; echo status $?");
  EXPECT_NE(said.find("read-only"), std::string::npos) << said;
  EXPECT_NE(said.find("--list"), std::string::npos) << said;
  EXPECT_EQ(said.find("nothing was saved"), std::string::npos) << "found only at the save: " << said;
  EXPECT_NE(said.find("status 1"), std::string::npos) << said;
  EXPECT_TRUE(read_bytes(elsewhere / "cnames") == original);
}

TEST_F(DataSafety, ASecondRunAtOnceIsRefusedAndTouchesNothing) {
  TmuxSession first(board.path(), kProgram);
  ASSERT_TRUE(first.wait_for_text(kMainScreen));
  // What the second run must not touch: the first run's backup, marked.
  write_bytes(board / "cnames.bak", "the first run's backup\r\n");
  {
    // A session of its own (tmux keeps its server in the directory given).
    ScratchDirectory elsewhere;
    TmuxSession second(elsewhere.path(), "(cd " + shell_quote(board.path().string()) + " && exec " + kProgram + ")");
    EXPECT_EQ(second.wait_for_exit(), 1);
  }
  EXPECT_EQ(read_bytes(board / "cnames.bak"), "the first run's backup\r\n");
  EXPECT_TRUE(read_bytes(board / "cnames") == tools::dos_text(lines));
  enter(first, "1");
  enter(first, "2");
  enter(first, "99");
  EXPECT_EQ(first.wait_for_exit(), 0);
  EXPECT_TRUE(read_bytes(board / "cnames") == exchanged(lines, 1, 2));
}

// A conference file big enough that its load or its save takes a while, so
// that a kill at a random moment often lands inside one.
class KilledRuns : public DataSafety {
 protected:
  void make_big_board(int line_count) {
    tools::SampleBoardOptions options;
    options.conference_lines = line_count;
    tools::write_sample_board(board.path(), options);
    big = tools::sample_conference_lines(line_count);
  }

  std::unique_ptr<TmuxSession> session() { return std::make_unique<TmuxSession>(board.path(), kProgram); }

  // The name conference n has in the board's conference file now.
  std::string name_now(int n) const {
    const std::string bytes = read_bytes(board / "cnames");
    std::size_t start = 0;
    for (int line = 1; line < 33 * n + 1; ++line) {
      start = bytes.find("\r\n", start) + 2;
    }
    return bytes.substr(start, bytes.find("\r\n", start) - start);
  }

  // Kills the program with SIGKILL `delay` after it was found running.
  static void kill_after(TmuxSession& tmux, std::chrono::microseconds delay) {
    const std::optional<int> pid = tmux.child_pid("conftrade");
    ASSERT_TRUE(pid.has_value());
    kill_after(tmux, *pid, delay);
  }

  // Kills the program, found running as `pid` before its last keys were
  // typed, `delay` after now; a program that ended by then is left be.
  static void kill_after(TmuxSession& tmux, int pid, std::chrono::microseconds delay) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(tmux.wait_for_exit().has_value());
  }

  std::vector<std::string> big;
  std::mt19937 random{20261222};
};

TEST_F(KilledRuns, AKilledLoadLeavesTheBackupAsItWas) {
  // Some 30 MB: the load takes a good part of a second.
  make_big_board(1'000'000);
  const std::string earlier = "an earlier run's backup\r\n";
  const std::string original = tools::dos_text(big);
  std::uniform_int_distribution<int> delay_us(0, 300'000);
  for (int kill = 0; kill < 12; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    write_bytes(board / "cnames.bak", earlier);
    const auto tmux = session();
    kill_after(*tmux, std::chrono::microseconds(delay_us(random)));
    // The load makes no backup: only the save does.
    EXPECT_TRUE(read_bytes(board / "cnames.bak") == earlier);
    EXPECT_TRUE(read_bytes(board / "cnames") == original);
  }
  const auto clean = session();
  ASSERT_TRUE(clean->wait_for_text(kMainScreen, std::chrono::seconds(30)));
  enter(*clean, "1");
  enter(*clean, "2");
  enter(*clean, "99");
  EXPECT_EQ(clean->wait_for_exit(), 0);
  EXPECT_TRUE(read_bytes(board / "cnames.bak") == original);
  expect_no_stray_files(board.path());
}

// A termination during a long load is heard whatever the parent left
// ignored: the program's own timer signal is its watchdog, not SIGALRM.
TEST_F(KilledRuns, ATerminationEndsTheRunWithSigalrmIgnored) {
  // Some 60 MB: the load, read through a small buffer, takes some tens of
  // milliseconds, and the termination comes a few into it (or, on a slow
  // start, before the program watches for it: the default action then).
  make_big_board(3'000'000);
  const std::string original = tools::dos_text(big);
  for (const char* mode : {"--list", "--swap"}) {
    SCOPED_TRACE(mode);
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGALRM, SIG_IGN);
      if (::chdir(board.path().c_str()) == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (std::string_view(mode) == "--list") {
          ::execl(kProgram.c_str(), kProgram.c_str(), "--list", nullptr);
        } else {
          ::execl(kProgram.c_str(), kProgram.c_str(), "--swap", "1", "2", nullptr);
        }
      }
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    const auto sent = std::chrono::steady_clock::now();
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto took = std::chrono::steady_clock::now() - sent;
    // Ended by the termination: status 1 from the main flow, or the
    // signal's own default from the watchdog; never 0 as if nothing came.
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 1) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
        << "status " << status;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(read_bytes(board / "cnames") == original);
    EXPECT_FALSE(fs::exists(board / "cnames.bak"));
  }
  expect_no_stray_files(board.path());
}

TEST_F(KilledRuns, ManyKilledSavesThenOneThatWorksWithNothingLeft) {
  make_big_board(1'000'000);
  const std::string a = tools::dos_text(big);
  const std::string b = exchanged(big, 1, 2);
  // Leftovers as killed saves of any version leave them, a thousand of them.
  for (int n = 1; n <= 1000; ++n) {
    write_bytes(board / (".cnames.conftrade-" + std::to_string(n)), "a killed save's lines\r\n");
  }
  std::uniform_int_distribution<int> delay_us(0, 300'000);
  for (int kill = 0; kill < 12; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const std::string second_name = name_now(2);
    const auto tmux = session();
    ASSERT_TRUE(tmux->wait_for_text(kMainScreen, std::chrono::seconds(30)));
    enter(*tmux, "1");
    enter(*tmux, "2");
    ASSERT_TRUE(tmux->wait_for_text(" 1) " + second_name));
    // Found while it waits: the save may be over before a search could find it.
    const std::optional<int> pid = tmux->child_pid("conftrade");
    ASSERT_TRUE(pid.has_value());
    enter(*tmux, "99");
    kill_after(*tmux, *pid, std::chrono::microseconds(delay_us(random)));
    const std::string now = read_bytes(board / "cnames");
    EXPECT_TRUE(now == a || now == b) << "a conference file of " << now.size() << " bytes";
  }
  const std::string before = read_bytes(board / "cnames");
  const auto last = session();
  ASSERT_TRUE(last->wait_for_text(kMainScreen, std::chrono::seconds(30)));
  enter(*last, "1");
  enter(*last, "2");
  enter(*last, "99");
  ASSERT_EQ(last->wait_for_exit(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(read_bytes(board / "cnames") == (before == a ? b : a));
  // Nothing but the board's files and the terminal session's own.
  std::vector<std::string> names = testing::directory_names(board.path());
  std::erase_if(names, [](const std::string& name) {
    return name.starts_with(".tmux") || name.starts_with("stty_") || name == "exit_status";
  });
  EXPECT_EQ(names, (std::vector<std::string>{"cnames", "cnames.bak", "pcboard.dat"}));
}

}  // namespace
}  // namespace conftrade
