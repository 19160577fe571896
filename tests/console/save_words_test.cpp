// The words of a save or restore that did not end well, and of what a
// cut-short one left: what each must say, whatever its exact wording.

#include "console/save_words.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace conftrade::console {
namespace {

using platform::RecoveryEnd;
using platform::SaveConcern;
using platform::SavePurpose;
using platform::SaveResult;
using platform::SaveState;

const SaveWords kWords{"cnames", "/srv/pcb/cnames", "/srv/pcb/cnames.bak"};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SaveWords, EachStateSaysWhatTheFileHoldsAndNeverSpeaksOfExchangesForARestore) {
  struct Case {
    const char* label;
    SaveState state;
    SaveConcern concern;
    std::vector<std::string> must_say;
  };
  const Case cases[] = {
      {"saved, the folder not synced", SaveState::kSaved, SaveConcern::kFolder, {"power cut"}},
      {"saved, the marker not removed",
       SaveState::kSaved,
       SaveConcern::kMarker,
       {".cnames.conftrade-unfinished", "the next run puts the file back"}},
      // The marker went; only the flush of its folder failed.
      {"saved, the marker removed but its folder not synced",
       SaveState::kSaved,
       SaveConcern::kMarkerFlush,
       {".cnames.conftrade-unfinished, which was removed", "power cut", "may come back"}},
      {"saved, the close reported an error", SaveState::kSaved, SaveConcern::kClosing, {"/srv/pcb/cnames.bak"}},
      // A restore's last step: the file it replaced takes the backup's name.
      {"saved, the file replaced not kept as the backup",
       SaveState::kSaved,
       SaveConcern::kBackup,
       {"could not be kept as the backup /srv/pcb/cnames.bak", "/srv/pcb/.cnames.bak.conftrade-replaced"}},
      {"restored, the file's own attributes not given back",
       SaveState::kSaved,
       SaveConcern::kOwnAttributes,
       {"keeps the backup's owner"}},
      {"the old bytes put back", SaveState::kPutBack, SaveConcern::kFile, {"put back", "as it was"}},
      {"damaged, the marker stands",
       SaveState::kDamaged,
       SaveConcern::kFile,
       {".cnames.conftrade-unfinished", "the next run puts them back"}},
      {"the backup not made", SaveState::kUntouched, SaveConcern::kBackup, {"could not", "input/output error"}},
  };
  for (const Case& c : cases) {
    for (const SavePurpose purpose : {SavePurpose::kSave, SavePurpose::kRestore}) {
      SCOPED_TRACE(std::string(c.label) + (purpose == SavePurpose::kRestore ? ", a restore" : ", a save"));
      const Failure failure =
          save_failure({EIO, platform::ReplacementStage::kWriting, c.state, c.concern}, kWords, purpose);
      const std::string& detail = failure.context().detail;
      for (const std::string& part : c.must_say) {
        EXPECT_TRUE(has(detail, part)) << detail;
      }
      EXPECT_FALSE(has(detail, "--restore")) << "a restore is never what a save's failure needs now: " << detail;
      if (purpose == SavePurpose::kRestore) {
        EXPECT_FALSE(has(detail, "exchange")) << detail;
        EXPECT_FALSE(has(detail, "was saved")) << detail;
        if (c.state == SaveState::kSaved) {
          EXPECT_EQ(failure.context().cause, Cause::kRestoredNotMadeSure);
        }
      } else if (c.state == SaveState::kSaved) {
        EXPECT_EQ(failure.context().cause, Cause::kSavedNotMadeSure);
      }
    }
  }
}

TEST(SaveWords, AFullDiskWhereNoRoomCouldBeSetAsideSaysSoAndNotMakeRoom) {
  for (const SaveState state : {SaveState::kPutBack, SaveState::kUntouched}) {
    SaveResult result{ENOSPC, platform::ReplacementStage::kWriting, state, SaveConcern::kFile};
    result.room_not_reserved = true;
    const Failure failure = save_failure(result, kWords, SavePurpose::kSave);
    SCOPED_TRACE(failure.context().detail);
    EXPECT_TRUE(has(failure.context().detail, "cannot set room aside"));
    EXPECT_FALSE(has(failure.context().detail, "make room"));
  }
}

TEST(SaveWords, ARestoreThatCouldNotHappenSpeaksOfTheRestoreNotOfSavesOrExchanges) {
  using platform::SaveBarrier;
  const SaveBarrier barriers[] = {SaveBarrier::kNotWritable, SaveBarrier::kFolderTakesNoFile,
                                  SaveBarrier::kReadOnlyFileSystem, SaveBarrier::kImmutable, SaveBarrier::kAppendOnly};
  for (const SaveBarrier barrier : barriers) {
    const platform::SaveCheck check{barrier, EIO, false};
    const std::string save = check_failure(check, "cnames", "/srv/pcb/cnames", SavePurpose::kSave).context().detail;
    const std::string restore =
        check_failure(check, "cnames", "/srv/pcb/cnames", SavePurpose::kRestore).context().detail;
    SCOPED_TRACE(save + " / " + restore);
    EXPECT_TRUE(has(save, "exchange") || has(save, "save"));
    EXPECT_TRUE(has(restore, "--restore could not"));
    EXPECT_FALSE(has(restore, "exchange"));
    EXPECT_FALSE(has(restore, "save"));
  }
  // A restore that failed on the way: its cause says nothing was restored.
  struct Case {
    const char* label;
    SaveState state;
    SaveConcern concern;
  };
  const Case cases[] = {
      {"the file it replaces not kept", SaveState::kUntouched, SaveConcern::kBackup},
      {"the old bytes put back", SaveState::kPutBack, SaveConcern::kFile},
      {"a failure with the file as it was", SaveState::kUntouched, SaveConcern::kFile},
  };
  for (const auto& [label, state, concern] : cases) {
    SCOPED_TRACE(label);
    const Failure failure =
        save_failure({EIO, platform::ReplacementStage::kWriting, state, concern}, kWords, SavePurpose::kRestore);
    const std::string& detail = failure.context().detail;
    EXPECT_FALSE(has(detail, "saved")) << detail;
    if (concern == SaveConcern::kFile && state == SaveState::kUntouched) {
      EXPECT_TRUE(has(detail, "nothing was restored")) << detail;
    } else {
      EXPECT_EQ(failure.context().cause, Cause::kNotRestored) << detail;
    }
  }
}

TEST(SaveWords, AFailureAfterTheBackupTookItsNameSaysWhatTheBackupNowHolds) {
  struct Case {
    SaveState state;
    platform::BackupChange backup;
    std::vector<std::string> must_say;
  };
  const Case cases[] = {
      {SaveState::kPutBack,
       platform::BackupChange::kReplaced,
       {"as it was", "/srv/pcb/cnames.bak now holds it as it is", "the earlier backup was replaced"}},
      {SaveState::kUntouched,
       platform::BackupChange::kReplaced,
       {"nothing was saved", "/srv/pcb/cnames.bak now holds it as it is", "the earlier backup was replaced"}},
      {SaveState::kUntouched, platform::BackupChange::kMade, {"/srv/pcb/cnames.bak now holds it as it is"}},
  };
  for (const Case& c : cases) {
    SaveResult result{EIO, platform::ReplacementStage::kWriting, c.state, SaveConcern::kFile};
    result.backup = c.backup;
    const Failure failure = save_failure(result, kWords, SavePurpose::kSave);
    const std::string& detail = failure.context().detail;
    SCOPED_TRACE(detail);
    for (const std::string& part : c.must_say) {
      EXPECT_TRUE(has(detail, part)) << part;
    }
    if (c.backup == platform::BackupChange::kMade) {
      EXPECT_FALSE(has(detail, "earlier backup"));
    }
  }
  // Where the backup was left alone, the words do not speak of it.
  const Failure alone = save_failure(
      {EIO, platform::ReplacementStage::kWriting, SaveState::kPutBack, SaveConcern::kFile}, kWords, SavePurpose::kSave);
  EXPECT_FALSE(has(alone.context().detail, "now holds"));
}

TEST(SaveWords, EachRefusalOfWhatACutShortSaveLeftNamesTheFilesAndNeverARestore) {
  struct Case {
    RecoveryEnd end;
    Cause cause;
    std::vector<std::string> must_say;
  };
  const std::string journal = "/srv/pcb/cnames.bak";
  const Case cases[] = {
      {RecoveryEnd::kNotLocked, Cause::kUnfinishedUnlocked, {"cannot lock", "/srv/pcb/cnames", journal}},
      {RecoveryEnd::kJournalUntrusted, Cause::kUntrustedName, {journal, "nothing was put back"}},
      {RecoveryEnd::kJournalMismatch,
       Cause::kJournalMismatch,
       {journal, ".cnames.conftrade-unfinished", "compare", "remove the marker"}},
      {RecoveryEnd::kRestoreUnclear, Cause::kRestoreUnclear, {".cnames.bak.conftrade-replaced", "compare"}},
      {RecoveryEnd::kFailed, Cause::kRecoveryFailed, {journal, "input/output error", "tries again"}},
  };
  for (const Case& c : cases) {
    const Failure failure = recovery_failure({c.end, EIO, journal}, kWords);
    const std::string& detail = failure.context().detail;
    SCOPED_TRACE(detail);
    EXPECT_EQ(failure.context().cause, c.cause);
    for (const std::string& part : c.must_say) {
      EXPECT_TRUE(has(detail, part)) << part;
    }
    EXPECT_FALSE(has(detail, "--restore"));
  }
}

TEST(SaveWords, ARefusedMarkerIsWordedByTheCheckItFailed) {
  using platform::MarkerFault;
  struct Case {
    MarkerFault fault;
    Cause cause;
    std::vector<std::string> must_say;
    std::vector<std::string> must_not_say;
  };
  const std::vector<std::string> guesses = {"another user", "planted", "not owned", "a link"};
  const Case cases[] = {
      {MarkerFault::kNotRegular, Cause::kUntrustedName, {"a link or not a regular file", "not followed"}, {}},
      {MarkerFault::kForeignOwner, Cause::kUntrustedName, {"owned by neither"}, {"a link"}},
      {MarkerFault::kUnreadable, Cause::kRecoveryFailed, {"could not be read", "input/output error"}, guesses},
      {MarkerFault::kCut, Cause::kMarkerNotOurs, {"ends before its last line", "compare"}, guesses},
      {MarkerFault::kStrangeBytes, Cause::kMarkerNotOurs, {"escape sequence"}, guesses},
      {MarkerFault::kBadChecksum, Cause::kMarkerNotOurs, {"checksum"}, guesses},
      {MarkerFault::kBadJournal, Cause::kMarkerNotOurs, {"names neither"}, guesses},
  };
  for (const Case& c : cases) {
    platform::Recovery refused{RecoveryEnd::kMarkerUntrusted, EIO, {}};
    refused.marker_fault = c.fault;
    const Failure failure = recovery_failure(refused, kWords);
    const std::string& detail = failure.context().detail;
    SCOPED_TRACE(detail);
    EXPECT_EQ(failure.context().cause, c.cause);
    EXPECT_TRUE(has(detail, ".cnames.conftrade-unfinished"));
    for (const std::string& part : c.must_say) {
      EXPECT_TRUE(has(detail, part)) << part;
    }
    for (const std::string& part : c.must_not_say) {
      EXPECT_FALSE(has(detail, part)) << part;
    }
    EXPECT_FALSE(has(detail, "--restore"));
  }
}

}  // namespace
}  // namespace conftrade::console
