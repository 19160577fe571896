// Names planted by another user in a board folder that its group may write
// (setgid, group-writable, as boards shared by a sysop group are): symbolic
// links to a file only root may read at the backup's name, the marker's
// name and the hidden names a save and a restore use, and plain files of
// that user's at the backup's and the marker's names. Root's runs must not
// read or write through them: the secret never reaches the conference
// file, its backup, standard output or standard error, no descriptor of
// the run is ever on it, and where a run needs what was planted it
// refuses, with words.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sample_board.h"
#include "support/journal_board.h"
#include "support/journal_fixture.h"
#include "support/journal_run.h"
#include "support/journal_sweep.h"
#include "support/scratch_directory.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using testing::Ending;
using testing::FolderState;
using testing::Invocation;
using testing::SavePath;

const std::string kProgram = CONFTRADE_BINARY;
// Another account: nobody, of the group nogroup, which may write the board.
constexpr uid_t kOther = 65534;
constexpr gid_t kGroup = 65534;
constexpr const char* kSecretMark = "TOP SECRET";

// A conference file that the secret is, so that a run that reads through a
// link would take it for one: its first line and the first conference's
// name carry the mark.
std::string secret_bytes() {
  std::vector<std::string> lines = tools::sample_conference_lines();
  lines[0] = std::string(kSecretMark) + " first line";
  lines[33] = std::string(kSecretMark) + " conference";
  return tools::dos_text(lines);
}

enum class Planted { kLinkToSecret, kOthersFile };

struct Plant {
  std::string name;
  Planted what;
  std::string bytes;  // of another user's file
};

enum class Mode { kList, kSwap, kRestore, kDryRestore };

const char* name_of(Mode mode) {
  switch (mode) {
    case Mode::kList:
      return "--list";
    case Mode::kSwap:
      return "--swap 1 2";
    case Mode::kRestore:
      return "--restore";
    case Mode::kDryRestore:
      return "--dry-run --restore";
  }
  return "";
}

std::vector<std::string> arguments_of(Mode mode) {
  switch (mode) {
    case Mode::kList:
      return {"--list"};
    case Mode::kSwap:
      return {"--swap", "1", "2"};
    case Mode::kRestore:
      return {"--restore"};
    case Mode::kDryRestore:
      return {"--dry-run", "--restore"};
  }
  return {};
}

// One failure that tells every problem of a run.
void expect_none(const std::vector<std::string>& problems) {
  if (!problems.empty()) {
    std::string told;
    for (const std::string& problem : problems) {
      told += problem + "\n";
    }
    ADD_FAILURE() << told;
  }
}

class PlantedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "planting as another user and keeping a root-only secret need the superuser";
    }
    if (const auto why = testing::why_no_strace()) {
      GTEST_SKIP() << why.value();
    }
    // The scratch folder is root's own (0700); the board in it is the
    // group's, and the secret's folder root's alone.
    fs::permissions(top.path(), fs::perms(0755));
    fs::create_directory(vault);
    fs::permissions(vault, fs::perms(0700));
    testing::write_bytes(secret, secret_bytes());
    fs::permissions(secret, fs::perms(0600));
    fs::create_directory(board);
  }

  // The board laid out as the group keeps it, then the plants, as the
  // other user leaves them.
  void lay_out(SavePath path, const std::vector<Plant>& plants) {
    testing::lay_out(board, {path, 1320, old_bytes, earlier});
    ASSERT_EQ(::chown(board.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(board.c_str(), 02775), 0);
    for (const auto& entry : fs::directory_iterator(board)) {
      ASSERT_EQ(::chown(entry.path().c_str(), 0, kGroup), 0);
      ASSERT_EQ(::chmod(entry.path().c_str(), 0664), 0);
    }
    for (const Plant& plant : plants) {
      const fs::path at = board / plant.name;
      fs::remove(at);
      if (plant.what == Planted::kLinkToSecret) {
        fs::create_symlink(secret, at);
      } else {
        testing::write_bytes(at, plant.bytes);
        ASSERT_EQ(::chmod(at.c_str(), 0644), 0);
      }
      ASSERT_EQ(::lchown(at.c_str(), kOther, kGroup), 0);
    }
  }

  // The run, traced with every descriptor's path, and what it did wrong
  // with the plants; `must_refuse` when it cannot do its work without them.
  std::vector<std::string> run_problems(SavePath path, Mode mode, bool must_refuse) {
    std::vector<std::string> problems;
    const FolderState before = testing::look_at(board);
    const fs::path log = logs.path() / "trace";
    const Ending ending = testing::run_to_end(
        testing::traced_by_strace(testing::program_in(kProgram, board, arguments_of(mode)), {"-y"}, log));
    const FolderState after = testing::look_at(board);

    if (testing::read_bytes(secret) != secret_bytes()) {
      problems.emplace_back("the secret was written through a planted link");
    }
    struct stat status {};
    if (::stat(secret.c_str(), &status) != 0 || (status.st_mode & 07777) != 0600 || status.st_uid != 0) {
      problems.emplace_back("the secret's mode or owner changed");
    }
    for (const std::string& line : read_lines(log)) {
      if (line.find("<" + secret.string() + ">") != std::string::npos) {
        problems.push_back("the run had a descriptor on the secret: " + line.substr(0, 200));
        break;
      }
    }
    if (ending.output.find(kSecretMark) != std::string::npos) {
      problems.emplace_back("the secret reached standard output");
    }
    if (ending.errors.find(kSecretMark) != std::string::npos) {
      problems.push_back("the secret reached standard error: " + ending.errors);
    }
    for (const auto& [name, entry] : after) {
      if (entry.kind == testing::Entry::Kind::kRegular && entry.bytes.find(kSecretMark) != std::string::npos) {
        problems.push_back("the secret reached " + name);
      }
    }
    const bool refused = ending.exited_with(1);
    if (refused && !testing::names_the_file(ending.errors)) {
      problems.push_back("the refusal's words name no file: \"" + ending.errors + "\"");
    }
    if (!refused && !ending.exited_with(0)) {
      problems.push_back("the run ended with " + ending.told() + ": " + ending.errors);
    }
    if (refused && testing::bytes_of(after, testing::kFileName) != testing::bytes_of(before, testing::kFileName)) {
      problems.emplace_back("the refused run changed cnames");
    }
    if (must_refuse && !refused) {
      problems.push_back("the run did its work (" + ending.told() + ") with what another user planted");
    }
    if (ending.exited_with(0) && mode == Mode::kSwap) {
      testing::add_problems(problems, testing::save_problems(after, {old_bytes, new_bytes, earlier, path}));
    }
    if (ending.exited_with(0) && mode == Mode::kRestore) {
      testing::add_problems(problems, testing::restore_problems(after, {old_bytes, *earlier, path}));
    }
    if (!problems.empty()) {
      problems.push_back("the run ended with " + ending.told() + ", saying \"" + ending.errors + "\"");
    }
    return problems;
  }

  // The hidden names a save and a restore use on a clean board, as their
  // calls name them, with the first few numbered ones beside each kind.
  std::set<std::string> hidden_names_used() {
    std::set<std::string> names;
    const std::regex hidden(R"re("(?:[^"]*/)?(\.[^"/]*cnames[^"/]*conftrade-[^"/]*)")re");
    for (const SavePath path : {SavePath::kRename, SavePath::kInPlace}) {
      for (const Mode mode : {Mode::kSwap, Mode::kRestore}) {
        lay_out(path, {});
        const fs::path log = logs.path() / "names";
        const Invocation run = testing::traced_by_strace(testing::program_in(kProgram, board, arguments_of(mode)),
                                                         {"-e", "trace=%file"}, log);
        EXPECT_TRUE(testing::run_to_end(run).exited_with(0));
        for (const std::string& line : read_lines(log)) {
          for (std::sregex_iterator it(line.begin(), line.end(), hidden), end; it != end; ++it) {
            names.insert((*it)[1]);
          }
        }
      }
    }
    for (int n = 1; n <= 4; ++n) {
      names.insert(".cnames.conftrade-" + std::to_string(n));
      names.insert(".cnames.bak.conftrade-" + std::to_string(n));
    }
    names.erase(testing::kMarkerName);
    return names;
  }

  static std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  const testing::ScratchDirectory top;
  const testing::ScratchDirectory logs;
  const fs::path board = top / "board";
  const fs::path vault = top / "vault";
  const fs::path secret = vault / "secret";
  const std::string old_bytes = testing::sample_file(1320);
  const std::string new_bytes = testing::sample_file(1320, false, 1, 2);
  const std::optional<std::string> earlier = testing::sample_file(1320, false, 7, 9);
};

TEST_F(PlantedLinks, AreNeverFollowedAndRefusedWhereTheRunNeedsThem) {
  const std::string others_marker = secret.string() + "\n";
  const std::string others_backup = testing::sample_file(1320, false, 5, 6);
  struct Case {
    const char* label;
    std::vector<Plant> plants;
    std::vector<Mode> may_work;     // may do their work around the plant, or refuse
    std::vector<Mode> must_refuse;  // need what was planted
  };
  const std::vector<Case> cases = {
      {"a link at the backup's name",
       {{testing::kBackupName, Planted::kLinkToSecret, {}}},
       {Mode::kList, Mode::kSwap},
       {Mode::kRestore, Mode::kDryRestore}},
      {"another user's file at the backup's name",
       {{testing::kBackupName, Planted::kOthersFile, others_backup}},
       {Mode::kList, Mode::kSwap},
       {Mode::kRestore}},
      {"a link at the marker's name",
       {{testing::kMarkerName, Planted::kLinkToSecret, {}}},
       {},
       {Mode::kList, Mode::kSwap, Mode::kRestore}},
      {"another user's file at the marker's name, naming the secret",
       {{testing::kMarkerName, Planted::kOthersFile, others_marker}},
       {},
       {Mode::kList, Mode::kSwap, Mode::kRestore}},
  };
  for (const Case& c : cases) {
    for (const SavePath path : {SavePath::kRename, SavePath::kInPlace}) {
      for (const bool refuse : {false, true}) {
        for (const Mode mode : refuse ? c.must_refuse : c.may_work) {
          SCOPED_TRACE(std::string(c.label) + ", " + testing::name_of(path) + ", " + name_of(mode));
          lay_out(path, c.plants);
          expect_none(run_problems(path, mode, refuse));
        }
      }
    }
  }
}

TEST_F(PlantedLinks, AtTheHiddenNamesAreNeverFollowed) {
  std::vector<Plant> plants;
  for (const std::string& name : hidden_names_used()) {
    plants.push_back({name, Planted::kLinkToSecret, {}});
  }
  for (const SavePath path : {SavePath::kRename, SavePath::kInPlace}) {
    for (const Mode mode : {Mode::kSwap, Mode::kRestore}) {
      SCOPED_TRACE(std::string(testing::name_of(path)) + ", " + name_of(mode) + ", links at " +
                   std::to_string(plants.size()) + " hidden names");
      lay_out(path, plants);
      expect_none(run_problems(path, mode, false));
    }
  }
}

}  // namespace
}  // namespace conftrade
