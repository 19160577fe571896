// The runs without a screen on a real board: --list, --swap and its
// dry run, --restore, the refused pairs and what each writes.

#include "app/batch_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/error_words.h"
#include "console/failure.h"
#include "console/text_files.h"
#include "platform/descriptor.h"
#include "platform/journal.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/faulty_file_system.h"
#include "support/scratch_directory.h"

namespace conftrade::app {
namespace {

// Builds the bytes a test expects, apart from the code under test. The pairs are applied in the
// order given, each to the result of the one before, and an empty list gives the untouched sample.
// The default of 1320 lines is 40 blocks of 33; a test that writes a shorter board must pass the
// same count here.
std::string sample_file_with(const std::vector<conference::ConferencePair>& exchanges, int lines = 1320) {
  std::vector<std::string> file = tools::sample_conference_lines(lines);
  for (const conference::ConferencePair& pair : exchanges) {
    tools::exchange_blocks_in(file, pair.from_conf, pair.to_conf);
  }
  return tools::dos_text(file);
}

// A board and the text files of a run without a screen.
struct BatchRig {
  // The members are built before this body runs, so the scratch directory is there to take the
  // board.
  explicit BatchRig(const tools::SampleBoardOptions& options = {}) { tools::write_sample_board(board.path(), options); }

  // The command line carries no board path, so the run has to start with the board as its current
  // directory. Output is added to the same stream on each call; a test that runs twice must empty
  // it in between to see the second run alone.
  RunResult run(const CommandLine& line) {
    testing::WorkingDirectory cwd(board.path());
    return run_batch(files, line, out);
  }

  [[nodiscard]] std::string conference_file() const { return testing::read_bytes(board / "cnames"); }
  [[nodiscard]] bool has_backup() const { return std::filesystem::exists(board / "cnames.bak"); }

  testing::ScratchDirectory board;
  // The order of these members matters: host refers to posix and files to host, so each must be
  // built before the one that uses it and outlive it.
  platform::PosixFileSystem posix;
  testing::FaultyFileSystem host{posix};
  console::TextFiles files{host};
  std::ostringstream out;
};

TEST(BatchRun, ListPrintsEveryConferenceAndTouchesNothing) {
  BatchRig rig;
  const RunResult result = rig.run({Mode::kList, {}, false, {}});
  // kLeft is the end of a run that saved nothing, here and for dry runs; kSaved is the end of one
  // that wrote.
  EXPECT_EQ(result.end, app::RunEnd::kLeft);
  std::string expected;
  for (int n = 1; n <= 39; ++n) {
    expected += std::to_string(n) + "\t" + tools::sample_conference_name(n) + "\n";
  }
  EXPECT_EQ(rig.out.str(), expected);
  EXPECT_EQ(rig.conference_file(), sample_file_with({}));
  EXPECT_FALSE(rig.has_backup());
}

// A short file: the list holds the conferences whose blocks it holds whole,
// and the note names the rest.
TEST(BatchRun, ListShowsOnlyWhatTheFileHolds) {
  struct Case {
    const char* label;
    int lines;
    int listed;
    std::string note;
  };
  // Block 0 comes before conference 1, so a file of 31 blocks (1023 lines) holds conferences 1 to
  // 30. Twenty more lines begin block 31 without filling it, and the list still ends at 30. With
  // 39 blocks only conference 39 is left out, which brings the singular wording; 40 blocks hold
  // all 39 and leave the note empty.
  const Case cases[] = {
      {"31 blocks", 31 * 33, 30,
       "conferences 31 to 39 lie beyond the end of the conference file (1023 lines) and are not listed"},
      {"a block cut short", 31 * 33 + 20, 30,
       "conferences 31 to 39 lie beyond the end of the conference file (1043 lines) and are not listed"},
      {"all but the last", 39 * 33, 38,
       "conference 39 lies beyond the end of the conference file (1287 lines) and is not listed"},
      {"every block", 40 * 33, 39, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tools::SampleBoardOptions options;
    options.conference_lines = c.lines;
    BatchRig rig(options);
    const RunResult result = rig.run({Mode::kList, {}, false, {}});
    EXPECT_EQ(result.end, app::RunEnd::kLeft);
    std::string expected;
    for (int n = 1; n <= c.listed; ++n) {
      expected += std::to_string(n) + "\t" + tools::sample_conference_name(n) + "\n";
    }
    EXPECT_EQ(rig.out.str(), expected);
    EXPECT_EQ(result.note, c.note);
  }
}

// A pair no file could make good is refused before pcboard.dat is looked for.
TEST(BatchRun, APairIsCheckedBeforeAnyFile) {
  // The directory is empty and no BatchRig is used, as that would write a board. Had the run
  // looked for its files first, it would have ended with a failure; the empty failure at the end
  // shows that the pair was refused before that.
  testing::ScratchDirectory nowhere;
  testing::WorkingDirectory cwd(nowhere.path());
  platform::PosixFileSystem host;
  console::TextFiles files{host};
  std::ostringstream out;
  // 40 is out of range whatever the file's length. A pair such as 5 and 34 can only be judged once
  // the line count is known.
  const RunResult result = run_batch(files, {Mode::kSwap, {{40, 1}}, false, {}}, out);
  EXPECT_EQ(result.end, app::RunEnd::kPairRefused);
  EXPECT_EQ(result.refusal, "--swap 40 1: 40 is not a conference (1 to 39); nothing was written");
  EXPECT_FALSE(result.failure.has_value());
}

// Control bytes of a name reach the output as their glyphs, never as controls.
TEST(BatchRun, ListShowsControlBytesAsGlyphs) {
  BatchRig rig;
  std::vector<std::string> lines = tools::sample_conference_lines();
  lines[33] = "Evil\x1b[2J\x07\x9b";  // conference 1's name line
  testing::write_bytes(rig.board / "cnames", tools::dos_text(lines));
  (void)rig.run({Mode::kList, {}, false, {}});
  const std::string first_line = rig.out.str().substr(0, rig.out.str().find('\n'));
  EXPECT_EQ(first_line, "1\tEvil\u2190[2J\u2022\u00a2");
}

TEST(BatchRun, SwapExchangesInOrderAndSaves) {
  BatchRig rig;
  // The pairs share conference 12 so that their order shows. After 5 and 12 trade, place 12 holds
  // the old 5, which the second pair moves on to 20: places 5, 12 and 20 end with the old 12, 20
  // and 5. In the reverse order they would end with 20, 5 and 12.
  const RunResult result = rig.run({Mode::kSwap, {{5, 12}, {12, 20}}, false, {}});
  EXPECT_EQ(result.end, app::RunEnd::kSaved);
  EXPECT_EQ(result.exit_status(), 0);
  EXPECT_EQ(rig.conference_file(), sample_file_with({{5, 12}, {12, 20}}));
  // The backup holds the file as it was before the first pair, not the state between the two.
  EXPECT_EQ(testing::read_bytes(rig.board / "cnames.bak"), sample_file_with({}));
  // The backup's host path, as it stands on disk.
  EXPECT_EQ(rig.out.str(),
            "exchanged 5 and 12\nexchanged 12 and 20\nbackup: " + (rig.board / "cnames.bak").string() + "\n");
}

TEST(BatchRun, DryRunTellsTheNamesAndWritesNothing) {
  BatchRig rig;
  const RunResult result = rig.run({Mode::kSwap, {{5, 12}, {12, 20}}, true, {}});
  EXPECT_EQ(result.end, app::RunEnd::kLeft);
  // The second pair sees the table as the first left it.
  EXPECT_EQ(rig.out.str(), "would exchange 5 (" + tools::sample_conference_name(5) + ") and 12 (" +
                               tools::sample_conference_name(12) + ")\n" + "would exchange 12 (" +
                               tools::sample_conference_name(5) + ") and 20 (" + tools::sample_conference_name(20) +
                               ")\nnothing written (dry run)\n");
  EXPECT_EQ(rig.conference_file(), sample_file_with({}));
  EXPECT_FALSE(rig.has_backup());
}

// One refused pair refuses the whole run, even after good ones: no backup,
// no save, and the reason in words.
TEST(BatchRun, ARefusedPairRefusesTheRun) {
  struct Case {
    const char* label;
    std::vector<conference::ConferencePair> swaps;
    int lines;
    std::string refusal;
  };
  // The first case puts a good pair before the bad one, to show that the good one is neither saved
  // nor reported. In the last, 34 blocks are 1122 lines and end with conference 33, so 34 is
  // within 1 to 39 and is refused for the file's length alone.
  const Case cases[] = {
      {"above 39", {{5, 12}, {1, 40}}, 1320, "--swap 1 40: 40 is not a conference (1 to 39); nothing was written"},
      {"0", {{0, 5}}, 1320, "--swap 0 5: 0 is not a conference (1 to 39); nothing was written"},
      {"the same twice",
       {{7, 7}},
       1320,
       "--swap 7 7: a conference cannot trade places with itself; nothing was written"},
      {"beyond a short file",
       {{5, 34}},
       34 * 33,
       "--swap 5 34: conference 34 lies beyond the end of the conference file (1122 lines); nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tools::SampleBoardOptions options;
    options.conference_lines = c.lines;
    BatchRig rig(options);
    const RunResult result = rig.run({Mode::kSwap, c.swaps, false, {}});
    EXPECT_EQ(result.end, app::RunEnd::kPairRefused);
    EXPECT_EQ(result.exit_status(), 1);
    EXPECT_EQ(result.refusal, c.refusal);
    EXPECT_EQ(rig.conference_file(), sample_file_with({}, c.lines));
    EXPECT_FALSE(rig.has_backup());
    // Not even "exchanged 5 and 12" may appear for the good pair of the first case.
    EXPECT_EQ(rig.out.str(), "");
  }
}

TEST(BatchRun, TheBoardIsCheckedAsTheInteractiveRunChecksIt) {
  tools::SampleBoardOptions options;
  // The sample board is otherwise whole; the count of 40 alone makes the run end as aborted, and
  // the result hands the count back as text.
  options.conference_count = "40";
  BatchRig aborted(options);
  const RunResult result = aborted.run({Mode::kSwap, {{5, 12}}, false, {}});
  EXPECT_EQ(result.end, app::RunEnd::kAborted);
  EXPECT_EQ(result.conference_count, "40");
  EXPECT_FALSE(aborted.has_backup());

  BatchRig missing;
  // Only the conference file is removed. The board's pcboard.dat stays, so the error is about the
  // file it leads to.
  std::filesystem::remove(missing.board / "cnames");
  const RunResult failed = missing.run({Mode::kList, {}, false, {}});
  EXPECT_EQ(failed.end, app::RunEnd::kFailed);
  ASSERT_TRUE(failed.failure.has_value());
  EXPECT_EQ(failed.failure->error_number(), console::kFileNotFound);
  EXPECT_EQ(missing.out.str(), "");
}

// --restore puts the backup back with every protection of a save, and the
// file it replaces becomes the backup: a second restore undoes the first.
TEST(BatchRun, RestoreThereAndBack) {
  BatchRig rig;
  // This swap makes the backup that the restores below need. A fresh board has none.
  ASSERT_EQ(rig.run({Mode::kSwap, {{5, 12}}, false, {}}).end, app::RunEnd::kSaved);
  const std::string swapped = sample_file_with({{5, 12}});
  ASSERT_EQ(rig.conference_file(), swapped);

  // Drops the swap's own report, so that the comparison below sees the dry run's lines only.
  rig.out.str("");
  // The dry run compares the file with its backup and tells only the places whose names differ,
  // here 5 and 12. The first name on each line is the one there now, the second the one the backup
  // would bring.
  EXPECT_EQ(rig.run({Mode::kRestore, {}, true, {}}).end, app::RunEnd::kLeft);
  EXPECT_EQ(rig.out.str(), "would change 5 (" + tools::sample_conference_name(12) + ") to (" +
                               tools::sample_conference_name(5) + ")\nwould change 12 (" +
                               tools::sample_conference_name(5) + ") to (" + tools::sample_conference_name(12) +
                               ")\nnothing written (dry run)\n");
  EXPECT_EQ(rig.conference_file(), swapped) << "a dry run wrote";

  // The order of the two contents matters. The first restore brings back the untouched sample and
  // leaves the swapped file as the backup; the second finds that backup and brings the swapped
  // file back. After each pass the backup must hold the content that the file does not.
  for (const std::string& expected : {sample_file_with({}), swapped}) {
    const RunResult result = rig.run({Mode::kRestore, {}, false, {}});
    EXPECT_EQ(result.end, app::RunEnd::kSaved);
    EXPECT_EQ(result.exit_status(), 0);
    EXPECT_EQ(rig.conference_file(), expected);
    EXPECT_EQ(testing::read_bytes(rig.board / "cnames.bak"), expected == swapped ? sample_file_with({}) : swapped);
  }
  EXPECT_EQ(testing::directory_names(rig.board.path()),
            (std::vector<std::string>{"cnames", "cnames.bak", "pcboard.dat"}));
}

// The restore swaps the file and its backup in one step before anything
// else: whatever fails after it, each of the two contents has a name.
TEST(BatchRun, ARestoreThatFailsAfterItsSwapLeavesBothContents) {
  BatchRig rig;
  ASSERT_EQ(rig.run({Mode::kSwap, {{5, 12}}, false, {}}).end, app::RunEnd::kSaved);
  const std::string swapped = sample_file_with({{5, 12}});
  // After the swap, the fresh file with the file's own attributes cannot
  // take the file's name.
  rig.host.reset_counts();
  // The fault strikes one rename only, so whatever the run renames after it goes through to the
  // real file system.
  rig.host.fail_rename_onto((rig.board / "cnames").string(), EIO, /*once=*/true);
  const RunResult result = rig.run({Mode::kRestore, {}, false, {}});
  // Shows that the restore got as far as the rename and met the planted fault, and that the
  // failure checked below did not come from an earlier step.
  EXPECT_EQ(rig.host.faults_struck(), 1);
  EXPECT_EQ(result.end, app::RunEnd::kFailed);
  ASSERT_TRUE(result.failure.has_value());
  // The words are a restore's: no exchange was made, so none was saved.
  EXPECT_EQ(result.failure->context().cause, console::Cause::kRestoredNotMadeSure);
  EXPECT_NE(result.failure->context().detail.find("was restored"), std::string::npos)
      << result.failure->context().detail;
  const std::string words = app::failure_words(*result.failure, {});
  EXPECT_EQ(words.find("exchange"), std::string::npos) << words;
  // Though the run ended as failed, the two contents have already changed places: the file holds
  // the sample and the backup the swapped one.
  EXPECT_EQ(rig.conference_file(), sample_file_with({}));
  EXPECT_EQ(testing::read_bytes(rig.board / "cnames.bak"), swapped);
}

TEST(BatchRun, RestoreRefusesABackupItCannotPutBack) {
  struct Case {
    const char* label;
    std::optional<std::string> backup;  // none: no backup at all
    int error_number;
  };
  // The second backup ends one line with a bare line feed and the next with a carriage return and
  // line feed. It is there and can be read, so the error is the file mode and not a missing file.
  const Case cases[] = {
      {"no backup", std::nullopt, console::kFileNotFound},
      {"a backup the load would refuse", std::string("one\ntwo\r\n"), console::kBadFileMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BatchRig rig;
    // A fresh board has no backup, so a case without a value is arranged by writing nothing.
    if (c.backup) {
      testing::write_bytes(rig.board / "cnames.bak", *c.backup);
    }
    const RunResult result = rig.run({Mode::kRestore, {}, false, {}});
    EXPECT_EQ(result.end, app::RunEnd::kFailed);
    EXPECT_EQ(result.exit_status(), 1);
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->error_number(), c.error_number);
    EXPECT_EQ(rig.conference_file(), sample_file_with({}));
  }
}

// A write in place cut short leaves the file part written and its marker,
// which names the backup with its size and checksum. Every run that finds
// it, one that only looks too, puts the backup's bytes back under the lock,
// says so, and goes on; a marker whose backup does not match, or that is
// not one this program wrote, refuses every mode and changes nothing.
TEST(BatchRun, TheNextRunPutsBackAWriteInPlaceCutShort) {
  struct Case {
    const char* label;
    CommandLine line;
    app::RunEnd end;
    std::vector<conference::ConferencePair> saved;  // the exchanges the file holds after
  };
  // The recovery is the same in each case; only what follows it differs. The swap is applied to
  // the file already put back, so the file ends with just 1 and 2 exchanged. The restore finds a
  // backup equal to the file and so leaves the same bytes, yet it still ends as saved.
  const Case cases[] = {
      {"--list", {Mode::kList, {}, false, {}}, app::RunEnd::kLeft, {}},
      {"--swap --dry-run", {Mode::kSwap, {{1, 2}}, true, {}}, app::RunEnd::kLeft, {}},
      {"--swap", {Mode::kSwap, {{1, 2}}, false, {}}, app::RunEnd::kSaved, {{1, 2}}},
      {"--restore", {Mode::kRestore, {}, false, {}}, app::RunEnd::kSaved, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BatchRig rig;
    const std::string whole = rig.conference_file();
    testing::write_bytes(rig.board / "cnames.bak", whole);
    // Stands for a write that stopped halfway: the first half of the file, then 100 zero bytes.
    // The backup written above is then the one whole copy.
    testing::write_bytes(rig.board / "cnames", whole.substr(0, whole.size() / 2) + std::string(100, '\0'));
    platform::PosixFileSystem posix;
    // The digest is taken from the backup on disk, so the backup must be written before this and
    // left unchanged until the run. A marker whose digest did not match would be refused and
    // nothing put back.
    platform::Descriptor backup(posix, posix.open((rig.board / "cnames.bak").string(), platform::OpenMode::kRead));
    platform::ContentDigest digest;
    ASSERT_TRUE(platform::digest_of(posix, backup.get(), digest).ok());
    ASSERT_TRUE(
        platform::write_marker(posix, (rig.board / "cnames").string(), platform::JournalRole::kBackup, digest).ok());
    const RunResult result = rig.run(c.line);
    EXPECT_EQ(result.end, c.end) << (result.failure ? result.failure->context().detail : "");
    EXPECT_EQ(result.recovered.end, platform::RecoveryEnd::kPutBack);
    EXPECT_EQ(app::recovery_line(result),
              "conftrade: cnames: an earlier save was cut short; it was put back as it was before that save, from " +
                  (rig.board / "cnames.bak").string() + "\n");
    EXPECT_EQ(rig.conference_file(), sample_file_with(c.saved));
    // This holds for the real swap and restore too, which write a backup of their own: the file
    // they save over is the one just put back, equal to the whole content.
    EXPECT_EQ(testing::read_bytes(rig.board / "cnames.bak"), whole);
    // Just these three names: the marker is gone once the file is put back, so the next run has
    // nothing to recover.
    EXPECT_EQ(testing::directory_names(rig.board.path()),
              (std::vector<std::string>{"cnames", "cnames.bak", "pcboard.dat"}));
  }
}

TEST(BatchRun, AMarkerItCannotTrustRefusesEveryModeAndChangesNothing) {
  struct Case {
    const char* label;
    std::function<void(const std::filesystem::path& board, const std::string& whole)> arrange;
    console::Cause cause;
  };
  // Each case leaves something else at the marker's name, and each must be told apart by its own
  // cause.
  const Case cases[] = {
      {"the backup changed since the marker was written",
       [](const std::filesystem::path& board, const std::string& whole) {
         // Exchanging blocks only moves lines, so the backup of this test is as long as the whole
         // file and the size in the marker fits. Only the checksum, 42, can show that the backup
         // is not the one the marker means.
         platform::PosixFileSystem posix;
         ASSERT_TRUE(platform::write_marker(posix, (board / "cnames").string(), platform::JournalRole::kBackup,
                                            {static_cast<long long>(whole.size()), 42})
                         .ok());
       },
       console::Cause::kJournalMismatch},
      {"a marker of another form, naming a file of someone else's",
       [](const std::filesystem::path& board, const std::string&) {
         testing::write_bytes(board / ".cnames.conftrade-unfinished", "/root/secret\n");
       },
       console::Cause::kMarkerNotOurs},
      {"a link at the marker's name",
       [](const std::filesystem::path& board, const std::string&) {
         // The target is an ordinary file with a telling name, so the search for "secret" below
         // also catches a message that names where the link leads.
         testing::write_bytes(board / "secret", "a first line no one may read\n");
         std::filesystem::create_symlink(board / "secret", board / ".cnames.conftrade-unfinished");
       },
       console::Cause::kUntrustedName},
  };
  const CommandLine modes[] = {{Mode::kList, {}, false, {}},
                               {Mode::kSwap, {{1, 2}}, true, {}},
                               {Mode::kSwap, {{1, 2}}, false, {}},
                               {Mode::kRestore, {}, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BatchRig rig;
    const std::string whole = rig.conference_file();
    // The backup differs from the file by one exchange. If a run put it back in spite of the
    // marker, conferences 3 and 4 would trade places and the comparison with the whole file would
    // fail.
    testing::write_bytes(rig.board / "cnames.bak", sample_file_with({{3, 4}}));
    c.arrange(rig.board.path(), whole);
    // Taken after the case is arranged, so the list includes what the case added. All the modes
    // run on this one board, and each must leave the names as it found them, or the next would not
    // meet the same marker.
    const std::vector<std::string> names = testing::directory_names(rig.board.path());
    for (const CommandLine& line : modes) {
      // The mode times ten plus the dry run flag gives the two swap runs different traces; the
      // mode alone would not tell them apart.
      SCOPED_TRACE(static_cast<int>(line.mode) * 10 + static_cast<int>(line.dry_run));
      const RunResult result = rig.run(line);
      EXPECT_EQ(result.exit_status(), 1);
      ASSERT_TRUE(result.failure.has_value());
      EXPECT_EQ(result.failure->context().cause, c.cause) << result.failure->context().detail;
      const std::string words = app::failure_words(*result.failure, {});
      EXPECT_EQ(words.find("secret"), std::string::npos) << "text read from the marker was shown: " << words;
      // The words must not send the operator to --restore, since that mode is refused by the same
      // marker.
      EXPECT_EQ(words.find("--restore"), std::string::npos) << words;
      EXPECT_EQ(rig.conference_file(), whole);
      EXPECT_EQ(testing::read_bytes(rig.board / "cnames.bak"), sample_file_with({{3, 4}}));
      EXPECT_EQ(testing::directory_names(rig.board.path()), names);
    }
  }
}

// Without a backup in any case of letters, the backup takes its case from
// the file's name as it stands on disk; one that exists is reused.
TEST(BatchRun, TheBackupsNameFollowsTheFileOnDisk) {
  struct Case {
    const char* label;
    const char* on_disk;
    const char* earlier_backup;  // empty: none
    const char* backup;
  };
  // The first two cases have no backup yet, so its ending follows the letters of the file's name.
  // In the third, cnames.Bak already stands beside CNAMES and is used under its own spelling, with
  // no CNAMES.BAK made next to it.
  const Case cases[] = {
      {"a name in capitals", "CNAMES", "", "CNAMES.BAK"},
      {"a name in small letters", "cnames", "", "cnames.bak"},
      {"an earlier backup in other letters", "CNAMES", "cnames.Bak", "cnames.Bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BatchRig rig;
    // Only the file is renamed and pcboard.dat stays as written, so the run must find the file
    // whatever the case of its letters.
    std::filesystem::rename(rig.board / "cnames", rig.board / c.on_disk);
    if (*c.earlier_backup != '\0') {
      testing::write_bytes(rig.board / c.earlier_backup, "earlier\r\n");
    }
    ASSERT_EQ(rig.run({Mode::kSwap, {{1, 2}}, false, {}}).end, app::RunEnd::kSaved);
    // In the third case this also shows that the earlier backup's content was replaced by the file
    // as it was before the exchange.
    EXPECT_EQ(testing::read_bytes(rig.board / c.backup), sample_file_with({}));
    // The full list of names shows that one backup stands there, not two that differ only in their
    // letters.
    EXPECT_EQ(testing::directory_names(rig.board.path()),
              (std::vector<std::string>{c.on_disk, c.backup, "pcboard.dat"}));
    EXPECT_NE(rig.out.str().find("backup: " + (rig.board / c.backup).string() + "\n"), std::string::npos)
        << rig.out.str();
  }
}

}  // namespace
}  // namespace conftrade::app
