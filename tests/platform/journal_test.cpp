// What the next run does with each state a cut-short save or restore can
// leave on the disk, and with names planted where the program makes its own.

#include "platform/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/scratch_directory.h"

namespace conftrade::platform {
namespace {

namespace fs = std::filesystem;
using testing::directory_names;
using testing::read_bytes;
using testing::write_bytes;

// The texts differ in length as well as in bytes: 36 for kOld, 42 for kNew and 28 for kCut, which
// is the start of kNew. Putting kOld back therefore has to lengthen the file in one case and
// shorten it in another.
const std::string kOld = "the file as it was before the save\r\n";
const std::string kNew = "the file as the save left it, and longer\r\n";
const std::string kCut = "the file as the save left it";  // a write cut short

// An owner given by number, so chown needs no account with that id to exist.
constexpr unsigned kNobody = 65534;

// The arrangements of the table below reach in through a reference: public.
class JournalTest : public ::testing::Test {
 public:
  [[nodiscard]] std::string path(const std::string& name) const { return (board / name).string(); }
  [[nodiscard]] std::string file() const { return path("cnames"); }
  [[nodiscard]] std::string backup() const { return path("cnames.bak"); }
  [[nodiscard]] std::string marker() const { return path(".cnames.conftrade-unfinished"); }
  [[nodiscard]] std::string replaced() const { return path(".cnames.bak.conftrade-replaced"); }

  ContentDigest digest_of_file(const std::string& name) {
    Descriptor opened(host, host.open(name, OpenMode::kRead));
    ContentDigest digest;
    EXPECT_TRUE(digest_of(host, opened.get(), digest).ok());
    return digest;
  }
  // The digest is taken from the journal as it stands now, so the journal must exist already, and
  // whatever is to disagree with the marker has to change after this call. A failed ASSERT returns
  // from this function alone; the arrangement that called it goes on.
  void mark(JournalRole role) {
    const std::string journal = role == JournalRole::kBackup ? backup() : replaced();
    ASSERT_TRUE(write_marker(host, file(), role, digest_of_file(journal)).ok());
  }

  testing::ScratchDirectory board;
  PosixFileSystem host;
};

// Giving a file to another user takes privilege, so the rows that call chown are passed over
// without it.
bool is_root() { return ::geteuid() == 0; }

ino_t inode_of(const std::string& name) {
  struct stat status {};
  EXPECT_EQ(::stat(name.c_str(), &status), 0);
  return status.st_ino;
}

TEST_F(JournalTest, EachStateACutShortWriteLeavesIsMendedOrRefused) {
  struct Case {
    const char* label;
    std::function<void(JournalTest&)> arrange;
    RecoveryEnd end;
    std::optional<std::string> file_after;    // none: as arranged
    // Without a value the loop demands that no backup exists, as in the row that removes it after
    // its marker.
    std::optional<std::string> backup_after;  // none: as arranged
    // The whole listing, compared entry by entry: a leftover marker or kept file fails the row
    // even where the bytes are right.
    std::vector<std::string> names_after;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"nothing left", [](JournalTest&) {}, RecoveryEnd::kNothing, kOld, kOld, {"cnames", "cnames.bak"}},
      {"a write in place cut short",
       [](JournalTest& t) {
         // The marker holds the digest of the backup's 36 bytes, and then the file is cut to 28.
         // The backup still matches the marker, so its bytes go back over the file and the marker
         // leaves the listing.
         t.mark(JournalRole::kBackup);
         write_bytes(t.board / "cnames", kCut);
       },
       RecoveryEnd::kPutBack,
       kOld,
       kOld,
       {"cnames", "cnames.bak"}},
      {"a write in place cut short after it grew the file",
       [](JournalTest& t) {
         // The file now has 84 bytes against the backup's 36. Copying those over it without
         // cutting the rest would leave a tail of 48, which the comparison of whole contents
         // catches.
         t.mark(JournalRole::kBackup);
         write_bytes(t.board / "cnames", kNew + kNew);
       },
       RecoveryEnd::kPutBack,
       kOld,
       kOld,
       {"cnames", "cnames.bak"}},
      {"a marker made, no byte changed yet",
       [](JournalTest& t) { t.mark(JournalRole::kBackup); },
       RecoveryEnd::kMarkerDropped,
       kOld,
       kOld,
       {"cnames", "cnames.bak"}},
      {"the backup changed since its marker",
       [](JournalTest& t) {
         // The marker vouches for kOld, while the backup ends up with 16 other bytes. They must
         // not go over the file, so the cut file, the altered backup and the marker stay as they
         // are.
         t.mark(JournalRole::kBackup);
         write_bytes(t.board / "cnames", kCut);
         write_bytes(t.board / "cnames.bak", "someone's edit\r\n");
       },
       RecoveryEnd::kJournalMismatch,
       kCut,
       "someone's edit\r\n",
       {".cnames.conftrade-unfinished", "cnames", "cnames.bak"}},
      {"the backup gone since its marker",
       [](JournalTest& t) {
         // mark() reads the backup, so it has to run before the removal. The file was not touched
         // and still holds kOld, yet the end is a mismatch and the marker stays, because its
         // journal is missing.
         t.mark(JournalRole::kBackup);
         fs::remove(t.board / "cnames.bak");
       },
       RecoveryEnd::kJournalMismatch,
       kOld,
       std::nullopt,
       {".cnames.conftrade-unfinished", "cnames"}},
      {"a marker naming a file not of this program",
       [](JournalTest& t) {
         write_bytes(t.board / "secret", kNew);
         // The size given is the true size of secret, 42 bytes, so it is no ground for refusal.
         // The path is: a marker names its journal by a word such as "backup".
         write_bytes(t.marker(), "conftrade unfinished write\njournal " + t.path("secret") + "\nsize " +
                                     std::to_string(kNew.size()) + "\nchecksum 1\n");
         write_bytes(t.board / "cnames", kCut);
       },
       RecoveryEnd::kMarkerUntrusted,
       kCut,
       kOld,
       {".cnames.conftrade-unfinished", "cnames", "cnames.bak", "secret"}},
      {"a marker in another form",
       [](JournalTest& t) { write_bytes(t.board / ".cnames.conftrade-unfinished", t.backup() + "\n"); },
       RecoveryEnd::kMarkerUntrusted,
       kOld,
       kOld,
       {".cnames.conftrade-unfinished", "cnames", "cnames.bak"}},
      {"a link at the marker's name",
       [](JournalTest& t) {
         // Behind the link stands a marker the program wrote, and the backup matches it. The link
         // alone sets this row apart from the first cut-short one, which ends in kPutBack.
         t.mark(JournalRole::kBackup);
         fs::rename(t.marker(), t.board / "real-marker");
         fs::create_symlink(t.board / "real-marker", t.marker());
         write_bytes(t.board / "cnames", kCut);
       },
       RecoveryEnd::kMarkerUntrusted,
       kCut,
       kOld,
       {".cnames.conftrade-unfinished", "cnames", "cnames.bak", "real-marker"}},
      {"a marker of another user",
       [](JournalTest& t) {
         // Only the owner changes; the marker's content is as the program wrote it. The file stays
         // cut although a matching backup is at hand.
         t.mark(JournalRole::kBackup);
         ASSERT_EQ(::chown(t.marker().c_str(), kNobody, kNobody), 0);
         write_bytes(t.board / "cnames", kCut);
       },
       RecoveryEnd::kMarkerUntrusted,
       kCut,
       kOld,
       {".cnames.conftrade-unfinished", "cnames", "cnames.bak"},
       true},
      {"a link at the backup's name",
       [](JournalTest& t) {
         // The digest is taken after the link is made, through the backup's usual name, so the row
         // turns on the link and not on the content.
         fs::rename(t.board / "cnames.bak", t.board / "elsewhere");
         fs::create_symlink(t.board / "elsewhere", t.board / "cnames.bak");
         t.mark(JournalRole::kBackup);
         write_bytes(t.board / "cnames", kCut);
       },
       RecoveryEnd::kJournalUntrusted,
       kCut,
       kOld,
       {".cnames.conftrade-unfinished", "cnames", "cnames.bak", "elsewhere"}},
      {"a backup of another user",
       [](JournalTest& t) {
         t.mark(JournalRole::kBackup);
         ASSERT_EQ(::chown(t.backup().c_str(), kNobody, kNobody), 0);
         write_bytes(t.board / "cnames", kCut);
       },
       RecoveryEnd::kJournalUntrusted,
       kCut,
       kOld,
       {".cnames.conftrade-unfinished", "cnames", "cnames.bak"},
       true},
      {"the backup's name still a second name of the file",
       [](JournalTest& t) {
         // Both names now lead to one inode, so a write in place to cnames would change the backup
         // with it. Bytes and names look the same before and after recovery; the end value is what
         // tells that a copy was made.
         fs::remove(t.board / "cnames.bak");
         fs::create_hard_link(t.board / "cnames", t.board / "cnames.bak");
       },
       // A copy takes the name: the backup is still the file as it was.
       RecoveryEnd::kSecondNameCopied,
       kOld,
       kOld,
       {"cnames", "cnames.bak"}},
      {"a restore cut short before the file changed",
       [](JournalTest& t) { fs::create_hard_link(t.board / "cnames", t.replaced()); },
       RecoveryEnd::kRestoreUndone,
       kOld,
       kOld,
       {"cnames", "cnames.bak"}},
      {"a restore cut short once the file held the backup's bytes",
       [](JournalTest& t) { write_bytes(t.replaced(), kNew); },
       RecoveryEnd::kRestoreFinished,
       kOld,
       kNew,
       {"cnames", "cnames.bak"}},
      {"a restore's kept file, and a file that is neither",
       [](JournalTest& t) {
         // The file is neither the backup's kOld nor the kept file's kNew, and there is no marker
         // to say which is wanted. In the row before, the file equalled the backup, which showed
         // that the restore had got its bytes across.
         write_bytes(t.replaced(), kNew);
         write_bytes(t.board / "cnames", kCut);
       },
       RecoveryEnd::kRestoreUnclear,
       kCut,
       kOld,
       {".cnames.bak.conftrade-replaced", "cnames", "cnames.bak"}},
      {"a restore in place cut short",
       [](JournalTest& t) {
         // The same three contents as in the row before, now with a marker for the kept file. That
         // settles it: kNew goes back into cnames and the kept file's name disappears. The kept
         // file is written first because mark() takes its digest from it.
         write_bytes(t.replaced(), kNew);
         t.mark(JournalRole::kReplaced);
         write_bytes(t.board / "cnames", kCut);
       },
       RecoveryEnd::kPutBack,
       kNew,
       kOld,
       {"cnames", "cnames.bak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && !is_root()) {
      continue;
    }
    // The rows share one directory. fs::remove takes away a link and not its target, and fails on
    // a directory that is not empty, so a row may leave files and links but no filled directory.
    for (const std::string& name : directory_names(board.path())) {
      fs::remove(board / name);
    }
    write_bytes(board / "cnames", kOld);
    write_bytes(board / "cnames.bak", kOld);
    c.arrange(*this);
    const std::string file_before = read_bytes(board / "cnames");
    const Recovery recovery = recover(host, file(), backup(), /*locked=*/true);
    EXPECT_EQ(recovery.end, c.end);
    EXPECT_EQ(read_bytes(board / "cnames"), c.file_after ? *c.file_after : file_before);
    if (c.backup_after) {
      EXPECT_EQ(read_bytes(board / "cnames.bak"), *c.backup_after);
    } else {
      EXPECT_FALSE(fs::exists(board / "cnames.bak"));
    }
    EXPECT_EQ(directory_names(board.path()), c.names_after);
    if (recovery.refused()) {
      // What refuses a run leaves the file as it found it.
      EXPECT_EQ(read_bytes(board / "cnames"), file_before);
    }
  }
}

TEST_F(JournalTest, PuttingBackKeepsTheFilesOwnInodeAndItsOtherNames) {
  write_bytes(board / "cnames", kOld);
  write_bytes(board / "cnames.bak", kOld);
  // A third name on the same inode shows how the bytes were put back: had a new file been renamed
  // over cnames, this name would still lead to the 84 bytes of the failed write.
  fs::create_hard_link(board / "cnames", board / "other");
  const ino_t inode = inode_of(file());
  mark(JournalRole::kBackup);
  write_bytes(board / "cnames", kNew + kNew);  // in place: the same inode
  EXPECT_EQ(recover(host, file(), backup(), true).end, RecoveryEnd::kPutBack);
  EXPECT_EQ(inode_of(file()), inode);
  EXPECT_EQ(read_bytes(board / "other"), kOld);
  EXPECT_EQ(fs::file_size(board / "cnames"), kOld.size());
}

TEST_F(JournalTest, ABoardReachedByAnotherPathIsStillPutBack) {
  // The save ran through one path to the folder (a bind mount in a
  // container, say) and the next run reaches it through another.
  write_bytes(board / "cnames", kOld);
  write_bytes(board / "cnames.bak", kOld);
  testing::ScratchDirectory elsewhere;
  const fs::path alias = elsewhere / "board";
  fs::create_directory_symlink(board.path(), alias);
  const std::string alias_file = (alias / "cnames").string();
  // The digest and the marker are both made through the alias, while recover() below gets the
  // direct paths. Both lead to one folder, so the marker is found under its usual name.
  Descriptor opened(host, host.open((alias / "cnames.bak").string(), OpenMode::kRead));
  ContentDigest digest;
  ASSERT_TRUE(digest_of(host, opened.get(), digest).ok());
  ASSERT_TRUE(write_marker(host, alias_file, JournalRole::kBackup, digest).ok());
  EXPECT_EQ(read_bytes(marker()).find(alias.string()), std::string::npos) << "the marker holds a path";
  write_bytes(board / "cnames", kCut);
  const Recovery recovery = recover(host, file(), backup(), true);
  EXPECT_EQ(recovery.end, RecoveryEnd::kPutBack);
  // The journal's path is the one this run was given, not the one the save used.
  EXPECT_EQ(recovery.journal, backup());
  EXPECT_EQ(read_bytes(board / "cnames"), kOld);
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(JournalTest, ARefusedMarkerSaysWhichCheckItFailed) {
  struct Case {
    const char* label;
    std::string text;  // what stands at the marker's name
    MarkerFault fault;
  };
  // The size in the tail is that of kOld, 36 bytes, so the backup's size gives no row a second
  // reason to fail.
  const std::string heading = "conftrade unfinished write\n";
  const std::string tail = "size 36\nchecksum 1f\n";
  const Case cases[] = {
      {"cut before its last line", heading + "journal backup\nsize 36\nchecks", MarkerFault::kCut},
      {"an escape sequence", heading + "journal backup\x1b]0;owned\x07\n" + tail, MarkerFault::kStrangeBytes},
      {"bytes beyond ASCII",
       heading +
           "journal b\xc3\xa4"
           "ckup\n" +
           tail,
       MarkerFault::kStrangeBytes},
      {"another heading", "conftrade unfinished save\njournal backup\n" + tail, MarkerFault::kBadHeading},
      {"an absolute path", heading + "journal " + backup() + "\n" + tail, MarkerFault::kBadJournal},
      {"a size that is no number", heading + "journal backup\nsize 3x\nchecksum 1f\n", MarkerFault::kBadSize},
      {"a checksum that is not hexadecimal", heading + "journal backup\nsize 36\nchecksum 1g\n",
       MarkerFault::kBadChecksum},
      {"text after its last line", heading + "journal backup\n" + tail + "more\n", MarkerFault::kExtraText},
      {"longer than any marker", heading + std::string(9000, 'x') + "\n" + tail, MarkerFault::kOversized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_bytes(board / "cnames", kCut);
    write_bytes(board / "cnames.bak", kOld);
    write_bytes(marker(), c.text);
    const Recovery recovery = recover(host, file(), backup(), true);
    EXPECT_EQ(recovery.end, RecoveryEnd::kMarkerUntrusted);
    // The end is the same for each row, so the fault is what tells them apart. The marker is still
    // there afterwards, and the next row writes over it.
    EXPECT_EQ(recovery.marker_fault, c.fault);
    EXPECT_EQ(read_bytes(board / "cnames"), kCut);
    EXPECT_TRUE(fs::exists(marker()));
  }
  fs::remove(marker());
  // The link leads to a regular file, so kNotRegular here means that the name itself was judged
  // and not what it leads to.
  fs::create_symlink(board / "cnames.bak", marker());
  EXPECT_EQ(recover(host, file(), backup(), true).marker_fault, MarkerFault::kNotRegular);
  fs::remove(marker());
  fs::create_directory(marker());
  EXPECT_EQ(recover(host, file(), backup(), true).marker_fault, MarkerFault::kNotRegular);
}

TEST_F(JournalTest, RemovingTheMarkerTellsAFailedRemovalFromAFailedFlush) {
  struct Case {
    const char* label;
    testing::FileCall call;
    bool gone;
  };
  const Case cases[] = {
      {"the removal fails", testing::FileCall::kRemove, false},
      {"the folder's flush fails", testing::FileCall::kSync, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_bytes(board / "cnames", kOld);
    write_bytes(board / "cnames.bak", kOld);
    mark(JournalRole::kBackup);
    testing::FaultyFileSystem faulty(host);
    faulty.fail(c.call, 1, EIO);
    // Starts as the wrong answer, so a call that never sets it fails the row.
    bool gone = !c.gone;
    // Both failures give EIO, and the error alone cannot tell them apart. After a failed flush the
    // name is already gone, though the removal might not outlast a crash.
    EXPECT_EQ(remove_marker(faulty, file(), &gone).error, EIO);
    EXPECT_EQ(gone, c.gone);
    EXPECT_EQ(fs::exists(marker()), !c.gone);
    (void)remove_marker(host, file());
  }
}

TEST_F(JournalTest, WithoutTheLockNothingIsMendedAndAMarkerIsRefused) {
  write_bytes(board / "cnames", kOld);
  write_bytes(board / "cnames.bak", kOld);
  mark(JournalRole::kBackup);
  // This state is put back in the table above; only the missing lock makes the difference.
  write_bytes(board / "cnames", kCut);
  EXPECT_EQ(recover(host, file(), backup(), /*locked=*/false).end, RecoveryEnd::kNotLocked);
  // What is left is seen without the lock, and without changing anything.
  EXPECT_TRUE(left_unfinished(host, file(), backup()));
  EXPECT_EQ(read_bytes(board / "cnames"), kCut);
  EXPECT_TRUE(fs::exists(marker()));
}

TEST_F(JournalTest, AFileReachedThroughALinkAtTheBackupsNameIsNeverRemoved) {
  // The file's only name is the backup's; a link there leads to it.
  write_bytes(board / "cnames.bak", kOld);
  fs::create_symlink("cnames.bak", board / "cnames");
  // The backup's path is passed as the file too, so both names share an inode as in the
  // second-name row above. Dropping one of them to make a copy would remove the only name the
  // content has.
  EXPECT_EQ(recover(host, backup(), backup(), true).end, RecoveryEnd::kNothing);
  EXPECT_EQ(read_bytes(board / "cnames.bak"), kOld);
}

// The comparison that lets a save that changes nothing write nothing reads
// in pieces that grow: a difference or an end on either side of a piece's
// edge must still be seen.
TEST_F(JournalTest, SameBytesSeesEveryDifferenceWhereverItFalls) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t other_size;
    std::optional<std::size_t> differs_at;
    bool same;
  };
  // The sizes lie on and beside the edges: 4096 ends the first piece, and 12'288 is 4096 + 8192,
  // an edge if the second piece is twice the first.
  const std::vector<Case> cases = {
      {"both empty", 0, 0, std::nullopt, true},
      {"one byte more", 0, 1, std::nullopt, false},
      {"the same, one byte short of the first piece", 4095, 4095, std::nullopt, true},
      {"the same, exactly the first piece", 4096, 4096, std::nullopt, true},
      {"the same, many pieces", 300'000, 300'000, std::nullopt, true},
      {"first byte", 300'000, 300'000, 0, false},
      {"last byte of the first piece", 300'000, 300'000, 4095, false},
      {"first byte of the second piece", 300'000, 300'000, 4096, false},
      {"last byte", 300'000, 300'000, 299'999, false},
      {"one file ends at a piece's edge, the other goes on", 12'288, 12'289, std::nullopt, false},
      {"one file ends one short of a piece's edge", 12'287, 12'288, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string left(c.size, 'a');
    // The pattern repeats every 23 bytes, and 4096 leaves a remainder of 2, so the second piece
    // starts at 'c' and not at 'a'. Comparing the wrong pieces would show. The letters stop at
    // 'w', so neither 'z' nor '#' occurs in the pattern.
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = static_cast<char>('a' + i % 23);
    }
    std::string right = left;
    // The other file is at least as long in each row, so this only adds bytes. The reversed call
    // below covers the shorter file coming second.
    right.resize(c.other_size, 'z');
    if (c.differs_at) {
      right[*c.differs_at] = '#';
    }
    write_bytes(path("left"), left);
    write_bytes(path("right"), right);
    Descriptor a(host, host.open(path("left"), OpenMode::kRead));
    Descriptor b(host, host.open(path("right"), OpenMode::kRead));
    bool same = !c.same;
    ASSERT_TRUE(same_bytes(host, a.get(), b.get(), same).ok());
    EXPECT_EQ(same, c.same);
    bool reversed = !c.same;
    // The same two descriptors are used again, so the answer must not depend on where the first
    // comparison left their read positions.
    ASSERT_TRUE(same_bytes(host, b.get(), a.get(), reversed).ok());
    EXPECT_EQ(reversed, c.same);
  }
}

}  // namespace
}  // namespace conftrade::platform
