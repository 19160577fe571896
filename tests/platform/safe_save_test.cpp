// The save and the restore on hosts that lack what the usual path uses: hard
// links (FAT, some network file systems), nameless files, the one-step swap
// of two names.

#include "platform/safe_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "platform/write_all.h"
#include "support/forwarding_file_system.h"
#include "support/scratch_directory.h"

namespace conftrade::platform {
namespace {

namespace fs = std::filesystem;
using testing::directory_names;
using testing::read_bytes;
using testing::write_bytes;

// The real calls, less those a host may lack.
class LackingFileSystem final : public testing::ForwardingFileSystem {
 public:
  bool links = true;                // hard links, and names for nameless files
  bool unnamed = true;              // nameless new files
  bool exchange_ = true;            // the one-step swap of two names
  std::string refused_rename_onto;  // a rename onto this host path fails with EIO
  int refused_truncates = 0;        // this many truncations from now fail with ENOSPC

  SysResult open(const std::string& p, OpenMode m, unsigned permissions) override {
    if (!unnamed && m == OpenMode::kCreateUnnamed) {
      return {0, EOPNOTSUPP};
    }
    return real_.open(p, m, permissions);
  }
  SysResult link(int d, const std::string& p) override { return links ? real_.link(d, p) : SysResult{0, EPERM}; }
  SysResult rename(const std::string& f, const std::string& t) override {
    return t == refused_rename_onto ? SysResult{0, EIO} : real_.rename(f, t);
  }
  SysResult truncate(int d, long long length) override {
    if (refused_truncates > 0) {
      --refused_truncates;
      return {0, ENOSPC};
    }
    return real_.truncate(d, length);
  }
  SysResult exchange(const std::string& a, const std::string& b) override {
    return exchange_ ? real_.exchange(a, b) : SysResult{0, EINVAL};
  }
};

ino_t inode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_ino;
}

const std::string kOld = "old lines\r\n";
const std::string kNew = "new lines, a few more of them\r\n";

class SafeSaveTest : public ::testing::Test {
 protected:
  // One save (or restore) of `content` over the file, as the file layer
  // makes it: lock, mend, load, begin, write, commit.
  SaveResult save(const std::string& content, SavePurpose purpose) {
    SafeSave safe(host, (board / "cnames").string(), (board / "cnames.bak").string());
    EXPECT_TRUE(safe.lock().ok());
    EXPECT_EQ(safe.recover().end, RecoveryEnd::kNothing);
    FileStatus loaded;
    EXPECT_TRUE(host.status((board / "cnames").string(), loaded, true).ok());
    safe.loaded(loaded);
    EXPECT_TRUE(safe.begin().ok());
    EXPECT_TRUE(write_all(host, safe.content_descriptor(), content).ok());
    return safe.commit(purpose, {}, {});
  }

  testing::ScratchDirectory board;
  LackingFileSystem host;
};

TEST_F(SafeSaveTest, TheBackupIsALinkWhereTheHostHasLinksElseACopy) {
  struct Case {
    const char* label;
    bool links;
    bool unnamed;
    bool linked_backup;  // the backup is the old file itself
  };
  const Case cases[] = {
      {"links and nameless files", true, true, true},
      {"links, no nameless files", true, false, true},
      {"no links, no nameless files (FAT)", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& name : directory_names(board.path())) {
      fs::remove(board / name);
    }
    write_bytes(board / "cnames", kOld);
    fs::permissions(board / "cnames", fs::perms(0640));
    const ino_t old_inode = inode_of(board / "cnames");
    host.links = c.links;
    host.unnamed = c.unnamed;
    const SaveResult result = save(kNew, SavePurpose::kSave);
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(read_bytes(board / "cnames"), kNew);
    EXPECT_EQ(read_bytes(board / "cnames.bak"), kOld);
    EXPECT_EQ(inode_of(board / "cnames.bak") == old_inode, c.linked_backup);
    EXPECT_EQ(fs::status(board / "cnames.bak").permissions(), fs::perms(0640));
    EXPECT_EQ(directory_names(board.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

TEST_F(SafeSaveTest, ARestoreWithoutTheOneStepSwapLeavesEachContentANameAndEndsWithBoth) {
  struct Case {
    const char* label;
    bool links;
    bool unnamed;
  };
  const Case cases[] = {
      {"links", true, true},
      {"no links, no nameless files", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& name : directory_names(board.path())) {
      fs::remove(board / name);
    }
    write_bytes(board / "cnames", kNew);
    write_bytes(board / "cnames.bak", kOld);
    host.links = c.links;
    host.unnamed = c.unnamed;
    host.exchange_ = false;
    const SaveResult result = save(kOld, SavePurpose::kRestore);
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(read_bytes(board / "cnames"), kOld);
    EXPECT_EQ(read_bytes(board / "cnames.bak"), kNew);
    EXPECT_EQ(directory_names(board.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

TEST_F(SafeSaveTest, ASaveThatFailsOnceTheBackupIsNamedSaysTheBackupNowHoldsTheFile) {
  // The backup takes its name before the file changes: a failure after that
  // leaves the file as it was and the backup holding it, which the result
  // tells apart from an earlier backup left alone.
  struct Case {
    const char* label;
    bool earlier_backup;
    bool in_place;
    BackupChange backup;
  };
  const Case cases[] = {
      {"by rename, over an earlier backup", true, false, BackupChange::kReplaced},
      {"by rename, the first backup", false, false, BackupChange::kMade},
      {"in place, over an earlier backup", true, true, BackupChange::kReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& name : directory_names(board.path())) {
      fs::remove(board / name);
    }
    write_bytes(board / "cnames", kOld);
    if (c.earlier_backup) {
      write_bytes(board / "cnames.bak", "the state before the last save\r\n");
    }
    if (c.in_place) {
      fs::create_hard_link(board / "cnames", board / "link");
    }
    host.refused_rename_onto = (board / "cnames").string();
    host.refused_truncates = c.in_place ? 1 : 0;
    const SaveResult result = save(kNew, SavePurpose::kSave);
    host.refused_rename_onto.clear();
    host.refused_truncates = 0;
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.state == SaveState::kUntouched || result.state == SaveState::kPutBack);
    EXPECT_EQ(result.backup, c.backup);
    EXPECT_EQ(read_bytes(board / "cnames"), kOld);
    EXPECT_EQ(read_bytes(board / "cnames.bak"), kOld);
  }
  // A failure before the backup is named leaves it, and says nothing of it.
  write_bytes(board / "cnames.bak", "the state before the last save\r\n");
  host.links = false;
  host.unnamed = false;
  host.refused_rename_onto = (board / "cnames.bak").string();
  const SaveResult refused = save(kNew, SavePurpose::kSave);
  host.refused_rename_onto.clear();
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.backup, BackupChange::kNone);
  EXPECT_EQ(read_bytes(board / "cnames.bak"), "the state before the last save\r\n");
}

TEST_F(SafeSaveTest, NewContentThatIsTheFilesOwnBytesWritesNothing) {
  write_bytes(board / "cnames", kOld);
  write_bytes(board / "cnames.bak", "the state before the last save\r\n");
  struct stat before {};
  ASSERT_EQ(::stat((board / "cnames").c_str(), &before), 0);
  for (const SavePurpose purpose : {SavePurpose::kSave, SavePurpose::kRestore}) {
    const SaveResult result = save(kOld, purpose);
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.unchanged);
  }
  struct stat after {};
  ASSERT_EQ(::stat((board / "cnames").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(read_bytes(board / "cnames.bak"), "the state before the last save\r\n");
  EXPECT_EQ(directory_names(board.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
}

}  // namespace
}  // namespace conftrade::platform
