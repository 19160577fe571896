/*
 * Resolves DOS names against real directories in a scratch tree and compares the host path and
 * problem that come back. The fixture makes the scratch directory the working directory, so
 * relative names start there, while drive roots are looked up in a map that the tests fill in
 * place of the process environment. Further tests make directory listings fail, read the real
 * environment, and hold the path string helpers against std::filesystem.
 */
#include "platform/dos_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/scratch_directory.h"

namespace conftrade::platform {
namespace {

namespace fs = std::filesystem;
using testing::FileCall;
using testing::ScratchDirectory;
using testing::WorkingDirectory;
using testing::write_bytes;

// levels_up is the number of parent steps taken before the components are walked, so
// relative({"sibling.dat"}, 1) stands for ..\sibling.dat.
DosName relative(std::vector<std::string> components, int levels_up = 0) {
  return {kCurrentDrive, true, levels_up, std::move(components)};
}

DosName from_root(char drive, std::vector<std::string> components) { return {drive, false, 0, std::move(components)}; }

class DosPathsTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  // Members are built in declaration order, so this must stay below scratch, whose path it takes.
  WorkingDirectory working{scratch.path()};
  PosixFileSystem posix;
  std::map<std::string, std::string> environment;
  // The lookup holds this and reads the map when it is called, so a test can change environment
  // after paths has been built.
  DosPaths paths{posix, [this](const std::string& name) -> std::optional<std::string> {
                   auto found = environment.find(name);
                   if (found == environment.end()) {
                     // An unset variable gives nullopt, which keeps it distinct from one that is
                     // set to an empty string.
                     return std::nullopt;
                   }
                   return found->second;
                 }};

  // The scratch directory as the host spells it, symbolic links resolved.
  std::string here() const { return fs::canonical(scratch.path()).string(); }
};

TEST_F(DosPathsTest, ComponentsMatchTheHostIgnoringCase) {
  fs::create_directories(scratch / "Pcb" / "Main");
  write_bytes(scratch / "Pcb" / "Main" / "CNames", "");
  write_bytes(scratch / "Pcb" / "Main" / "cnames.BAK", "");
  struct Case {
    const char* name;
    DosName dos_name;
    std::string expected;  // relative to the scratch directory
    HostPathProblem problem;
  };
  const Case cases[] = {
      {"exact spelling", relative({"Pcb", "Main", "CNames"}), "/Pcb/Main/CNames", HostPathProblem::kNone},
      {"other case", relative({"PCB", "main", "cnames"}), "/Pcb/Main/CNames", HostPathProblem::kNone},
      {"extension in other case", relative({"pcb", "MAIN", "CNAMES.bak"}), "/Pcb/Main/cnames.BAK",
       HostPathProblem::kNone},
      {"new file keeps its spelling", relative({"PCB", "main", "New.Txt"}), "/Pcb/Main/New.Txt",
       HostPathProblem::kNone},
      {"missing directory", relative({"pcb", "nothere", "cnames"}), "/Pcb/nothere", HostPathProblem::kDirectoryMissing},
      {"a file where a directory should be", relative({"pcb", "main", "cnames", "x"}), "/Pcb/Main/CNames/x",
       HostPathProblem::kDirectoryMissing},
      {"no components: the current directory", relative({}), "", HostPathProblem::kNone},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const HostPath host_path = paths.to_host_path(row.dos_name);
    EXPECT_EQ(host_path.problem, row.problem);
    // The path is compared for failed rows too. A missing directory ends the path at the component
    // that was not found, "/Pcb/nothere" without "cnames", while a file in a directory's place
    // still gives the whole path, "/Pcb/Main/CNames/x".
    EXPECT_EQ(host_path.path, here() + row.expected);
  }
}

TEST_F(DosPathsTest, OfSeveralNamesDifferingOnlyInCaseTheFirstInByteOrderIsTaken) {
  // The three names are separate files only on a host file system that tells case apart.
  write_bytes(scratch / "cnames", "");
  write_bytes(scratch / "CNames", "");
  write_bytes(scratch / "CNAMES", "");
  // No file is spelled cNaMeS, so byte order decides: the names first differ at the third letter,
  // where 'A' (0x41) sorts before 'a' (0x61), and CNAMES then beats CNames at that same place.
  EXPECT_EQ(paths.to_host_path(relative({"cNaMeS"})).path, here() + "/CNAMES");
  // An exact spelling wins over the rest.
  EXPECT_EQ(paths.to_host_path(relative({"cnames"})).path, here() + "/cnames");
}

TEST_F(DosPathsTest, DotDotAboveTheCurrentDirectoryWalksTheHostPathUp) {
  fs::create_directories(scratch / "Board" / "work");
  write_bytes(scratch / "Board" / "Sibling.dat", "");
  WorkingDirectory deeper(scratch / "Board" / "work");
  // One step up from Board/work is Board; two steps, in the next check, reach the scratch
  // directory, and BOARD is then matched to Board on the way down.
  EXPECT_EQ(paths.to_host_path(relative({"sibling.dat"}, 1)).path, here() + "/Board/Sibling.dat");
  EXPECT_EQ(paths.to_host_path(relative({"BOARD", "SIBLING.DAT"}, 2)).path, here() + "/Board/Sibling.dat");
  // 500 steps are more than the depth of the working directory, and the climb is reported as a
  // problem instead of stopping at the root.
  EXPECT_EQ(paths.to_host_path(relative({"x"}, 500)).problem, HostPathProblem::kAboveHostRoot);
}

TEST_F(DosPathsTest, DriveRootsComeFromTheEnvironment) {
  fs::create_directories(scratch / "c" / "PCB");
  fs::create_directories(scratch / "d");
  write_bytes(scratch / "c" / "PCB" / "CNAMES", "");
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    DosName dos_name;
    std::string expected;
    HostPathProblem problem;
  };
  const std::string c = here() + "/c";
  const std::string d = here() + "/d";
  // An unset C falls back to the host root, but D has no such default: unset or empty, it is no
  // drive.
  const Case cases[] = {
      {"drive C from its variable",
       {{"CONFTRADE_DRIVE_C", c}},
       from_root('C', {"pcb", "cnames"}),
       c + "/PCB/CNAMES",
       HostPathProblem::kNone},
      {"a trailing slash on the root",
       {{"CONFTRADE_DRIVE_C", c + "//"}},
       from_root('C', {"pcb"}),
       c + "/PCB",
       HostPathProblem::kNone},
      {"drive C defaults to the host root", {}, from_root('C', {"tmp"}), "/tmp", HostPathProblem::kNone},
      {"the root of drive C itself", {}, from_root('C', {}), "/", HostPathProblem::kNone},
      {"drive D from its variable",
       {{"CONFTRADE_DRIVE_D", d}},
       from_root('D', {"new.txt"}),
       d + "/new.txt",
       HostPathProblem::kNone},
      {"drive D unset", {{"CONFTRADE_DRIVE_C", c}}, from_root('D', {"x"}), "", HostPathProblem::kNoSuchDrive},
      {"drive D set empty", {{"CONFTRADE_DRIVE_D", ""}}, from_root('D', {"x"}), "", HostPathProblem::kNoSuchDrive},
      {"not a letter", {}, from_root('1', {"x"}), "", HostPathProblem::kNoSuchDrive},
      {"relative names ignore drive C's root",
       {{"CONFTRADE_DRIVE_C", c}},
       relative({"c"}),
       here() + "/c",
       HostPathProblem::kNone},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The whole map is replaced, so a variable set for one row cannot leak into the next.
    environment = row.environment;
    const HostPath host_path = paths.to_host_path(row.dos_name);
    EXPECT_EQ(host_path.problem, row.problem);
    // Rows with a problem leave expected empty, and their path is not compared.
    if (row.problem == HostPathProblem::kNone) {
      EXPECT_EQ(host_path.path, row.expected);
    }
  }
}

TEST_F(DosPathsTest, TheProcessEnvironmentIsRead) {
  ::setenv("CONFTRADE_DRIVE_Q", "/srv/q", 1);
  DosPaths real(posix);
  // The root comes back as the variable spells it; nothing here creates /srv/q.
  EXPECT_EQ(real.drive_root('Q'), "/srv/q");
  ::unsetenv("CONFTRADE_DRIVE_Q");
  // The same object must notice the removal, so a root kept from the earlier call would fail here.
  EXPECT_EQ(real.drive_root('Q'), std::nullopt);
  EXPECT_EQ(drive_root_variable('Q'), "CONFTRADE_DRIVE_Q");
}

TEST_F(DosPathsTest, AnUnreadableDirectoryKeepsTheSpellingAsWritten) {
  fs::create_directory(scratch / "Pcb");
  testing::FaultyFileSystem faulty(posix);
  faulty.fail_always(FileCall::kListDirectory, EACCES);
  DosPaths blind(faulty, [](const std::string&) { return std::nullopt; });
  // Without a listing there is nothing to match case against, but the exact spelling Pcb still
  // leads to the directory.
  EXPECT_EQ(blind.to_host_path(relative({"Pcb", "new"})).path, here() + "/Pcb/new");
  // Here pcb would need the listing to be matched to Pcb, so it counts as missing.
  EXPECT_EQ(blind.to_host_path(relative({"pcb", "new"})).problem, HostPathProblem::kDirectoryMissing);
}

// The host path helpers split a path at '/' by hand: they must answer as the
// C++ path library does, for every shape of path a board's names can take.
TEST(HostPathTest, HelpersAnswerAsThePathLibrary) {
  namespace fs = std::filesystem;
  const std::vector<std::string> paths = {
      "cnames",
      "/cnames",
      "/",
      "//",
      "board/cnames",
      "/srv/board/cnames",
      "/srv/board/",
      "board/",
      "/srv//board/cnames",
      "a//b",
      "./cnames",
      "../cnames",
      "/srv/board/.cnames.bak",
      ".",
      "..",
      "/a/b//",
      "//a",
      "///a",
      "///",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string parent = fs::path(path).parent_path().string();
    // The library gives a bare name such as "cnames" an empty parent; the helper answers "." so
    // that the result still names a directory.
    EXPECT_EQ(host_directory_of(path), parent.empty() ? "." : parent);
    EXPECT_EQ(host_base_name(path), fs::path(path).filename().string());
    EXPECT_EQ(is_absolute_host_path(path), fs::path(path).is_absolute());
    // The last two names are the edge cases of joining: an absolute name replaces the path
    // altogether, and an empty one only ends it with a slash, so "cnames" becomes "cnames/".
    for (const std::string name : {"cnames", "cnames.bak", "/etc/passwd", ""}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(join_host_path(path, name), (fs::path(path) / name).string());
    }
  }
  // An empty directory must add no slash, since "/cnames" would be an absolute path.
  EXPECT_EQ(join_host_path("", "cnames"), "cnames");
}

TEST(DosNameTest, FullNameIsUpperCaseWithBackslashes) {
  // A name on the current drive is shown under C:, whatever the host's working directory is.
  EXPECT_EQ(relative({"pcb", "Main", "cnames.bak"}).full_name(), "C:\\PCB\\MAIN\\CNAMES.BAK");
  EXPECT_EQ(from_root('D', {}).full_name(), "D:\\");
}

}  // namespace
}  // namespace conftrade::platform
