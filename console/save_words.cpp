// The failure details of the save, its checks and its recovery: which file
// holds what, and what to do.

#include "console/save_words.h"

#include <cerrno>
#include <cstring>

#include "console/file_errors.h"
#include "platform/dos_paths.h"

namespace conftrade::console {
namespace {

// Opens with a semicolon because it is joined to the end of an unfinished sentence in
// check_failure.
constexpr std::string_view kLookInstead = "; conftrade --list shows the conferences without changing anything";

// `error_number` is the program's own number, while `error` is the host's errno, kept beside it; 0
// there means that no host error is reported.
Failure described(int error_number, const SaveWords& words, Cause cause, int error, std::string detail) {
  return Failure(error_number, FailureContext{.dos_name = words.dos_name,
                                              .host_path = words.host_path,
                                              .detail = std::move(detail),
                                              .cause = cause,
                                              .host_error = error});
}

// What a file holding the new content could not be made sure of, and what
// follows from it.
struct AfterSave {
  // Both are clauses without capital or full stop, since save_failure sets them into "NAME was
  // saved, but <what>: <errno words>; <follows>".
  std::string what;
  std::string follows;
};

AfterSave after_save(const platform::SaveResult& result, const SaveWords& words, bool restoring) {
  switch (result.concern) {
    case platform::SaveConcern::kFolder:
      return {"its folder could not be synced", "after a power cut the old file may come back"};
    case platform::SaveConcern::kMarker:
      return {"the marker " + platform::unfinished_marker_of(words.host_path) + " could not be removed",
              "the next run puts the file back as it was before, from " + words.backup_path +
                  ", unless the marker is removed first"};
    case platform::SaveConcern::kMarkerFlush:
      return {"the folder of the marker " + platform::unfinished_marker_of(words.host_path) +
                  ", which was removed, could not be synced",
              std::string("after a power cut the marker may come back, and the next run would then put the file "
                          "back as it was before the ") +
                  (restoring ? "restore" : "save") + ", from " +
                  (restoring ? platform::replaced_file_of(words.backup_path) : words.backup_path)};
    case platform::SaveConcern::kClosing:
      return {"its close reported an error", "compare it with the backup " + words.backup_path};
    case platform::SaveConcern::kBackup:
      return {"the file it replaced could not be kept as the backup " + words.backup_path,
              "it stands as " + platform::replaced_file_of(words.backup_path) + ", which the next run names " +
                  words.backup_path};
    case platform::SaveConcern::kOwnAttributes:
      return {"it keeps the backup's owner, mode and attributes, for the copy with its own could not take its name",
              "give it its own with chown and chmod"};
    case platform::SaveConcern::kFile:
      break;
  }
  return {"it could not be flushed to the disk", "after a power cut the old file may come back"};
}

// What one check found wrong with a marker it refused, in words that never
// repeat what the marker says.
std::string_view marker_fault_words(platform::MarkerFault fault) {
  using platform::MarkerFault;
  switch (fault) {
    case MarkerFault::kOversized:
      return "it is longer than any marker conftrade writes";
    case MarkerFault::kCut:
      return "it ends before its last line, as if cut short";
    case MarkerFault::kStrangeBytes:
      return "it holds control bytes (such as an escape sequence) or bytes beyond ASCII";
    case MarkerFault::kBadHeading:
      return "its first line is not the one conftrade writes";
    case MarkerFault::kBadJournal:
      return "it names neither the backup nor the file a restore replaced";
    case MarkerFault::kBadSize:
      return "its size is not a whole number";
    case MarkerFault::kBadChecksum:
      return "its checksum is not a hexadecimal number";
    case MarkerFault::kExtraText:
      return "text follows its last line";
    case MarkerFault::kNone:
    case MarkerFault::kNotRegular:
    case MarkerFault::kForeignOwner:
    case MarkerFault::kUnreadable:
      break;
  }
  return "it is not in the form conftrade writes";
}

Failure marker_refused(const platform::Recovery& recovery, const SaveWords& words) {
  const std::string marker = platform::unfinished_marker_of(words.host_path);
  const std::string& file = words.host_path;
  const std::string left = "; " + file + " and " + words.backup_path + " were left as they are";
  using platform::MarkerFault;
  switch (recovery.marker_fault) {
    case MarkerFault::kNotRegular:
      return described(kPathFileAccessError, words, Cause::kUntrustedName, 0,
                       "the marker " + marker + " is a link or not a regular file; it was not followed" + left +
                           "; remove it if you did not make it");
    case MarkerFault::kForeignOwner:
      return described(kPathFileAccessError, words, Cause::kUntrustedName, 0,
                       "the marker " + marker + " is owned by neither the file's owner nor root; it was not read" +
                           left + "; remove it if you did not make it");
    case MarkerFault::kUnreadable:
      return described(transfer_error(recovery.error), words, Cause::kRecoveryFailed, recovery.error,
                       "the marker " + marker + " could not be read: " + errno_words(recovery.error) + left +
                           "; the next run tries again once the cause is mended");
    default:
      break;
  }
  return described(kPathFileAccessError, words, Cause::kMarkerNotOurs, 0,
                   "the marker " + marker +
                       " is not one conftrade wrote: " + std::string(marker_fault_words(recovery.marker_fault)) +
                       "; nothing was put back from it" + left + "; compare " + file + " with " + words.backup_path +
                       ", keep the right one as " + file + ", then remove the marker");
}

}  // namespace

// Only a leading ASCII capital is lowered, so that the words fit mid-sentence: "Input/output
// error" becomes "input/output error", and capitals further on stay. Empty words are passed
// through.
std::string errno_words(int error) {
  std::string words = std::strerror(error);
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') {
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  }
  return words;
}

// A save or restore that left the file as it was (and the backup as
// `backup_now` says); `room` says why room was not known to be there.
Failure untouched_failure(const platform::SaveResult& result, const SaveWords& words, bool restoring,
                          const std::string& backup_now, const std::string& room) {
  const std::string name = platform::host_base_name(words.host_path);
  const std::string cause = errno_words(result.error);
  if (result.concern == platform::SaveConcern::kBackup) {
    if (result.stage == platform::ReplacementStage::kChanged) {
      return described(
          kPermissionDenied, words, Cause::kChangedSinceLoad, 0,
          "the backup " + words.backup_path +
              " was changed, replaced or removed by another program while it was made, so nothing was written");
    }
    return described(replacement_failure({result.error, result.stage}).error_number(), words,
                     restoring ? Cause::kNotRestored : Cause::kBackupFailed, result.error,
                     (restoring ? "the file it replaces could not be kept: "
                                : "the backup " + words.backup_path + " could not be made: ") +
                         cause);
  }
  if (result.stage == platform::ReplacementStage::kChanged) {
    return refusal(kPermissionDenied, Cause::kChangedSinceLoad,
                   "the file was changed, replaced or removed by another program since it was loaded; it "
                   "was left as it is");
  }
  Failure failure = replacement_failure({result.error, result.stage});
  if (!room.empty()) {
    // Room the file system cannot set aside is not made by making room.
    return described(failure.error_number(), words, restoring ? Cause::kNotRestored : Cause::kNoRoomSetAside,
                     result.error, name + " was left as it was" + backup_now + ": " + cause + room);
  }
  if (!backup_now.empty() || restoring) {
    return described(failure.error_number(), words, failure.context().cause, failure.context().host_error,
                     std::string(restoring ? "nothing was restored; " : "nothing was saved; ") + name +
                         " is as it was" + backup_now);
  }
  return failure;
}

Failure save_failure(const platform::SaveResult& result, const SaveWords& words, platform::SavePurpose purpose) {
  const std::string name = platform::host_base_name(words.host_path);
  const std::string cause = errno_words(result.error);
  const bool restoring = purpose == platform::SavePurpose::kRestore;
  // Where a write in place ran out of room the file system could not set aside.
  const std::string room = result.room_not_reserved
                               ? "; its file system cannot set room aside for a write in place, so it needs more "
                                 "room free than the write takes"
                               : "";
  // What a failure after the backup took its name left there.
  const std::string backup_now =
      result.backup == platform::BackupChange::kNone
          ? std::string()
          : ", and " + words.backup_path + " now holds it as it is" +
                (result.backup == platform::BackupChange::kReplaced ? ": the earlier backup was replaced" : "");
  switch (result.state) {
    case platform::SaveState::kSaved: {
      const AfterSave after = after_save(result, words, restoring);
      return described(transfer_error(result.error), words,
                       restoring ? Cause::kRestoredNotMadeSure : Cause::kSavedNotMadeSure, result.error,
                       name + (restoring ? " was restored" : " was saved") + ", but " + after.what + ": " + cause +
                           "; " + after.follows);
    }
    case platform::SaveState::kPutBack:
      return described(transfer_error(result.error), words, restoring ? Cause::kNotRestored : Cause::kPutBack,
                       result.error,
                       name + (restoring ? " could not be restored: " : " could not be saved: ") + cause +
                           "; its old bytes were put back, so it is as it was" + backup_now + room);
    case platform::SaveState::kDamaged:
      return described(transfer_error(result.error), words, Cause::kDamagedBySave, result.error,
                       name + " may be incomplete: writing into it failed (" + cause +
                           ") and its old bytes could not be put back; the marker " +
                           platform::unfinished_marker_of(words.host_path) +
                           " stands, and the next run puts them back by itself once the cause is mended");
    case platform::SaveState::kUntouched:
      break;
  }
  return untouched_failure(result, words, restoring, backup_now, room);
}

Failure check_failure(const platform::SaveCheck& check, std::string_view dos_name, const std::string& host_path,
                      platform::SavePurpose purpose) {
  const SaveWords words{std::string(dos_name), host_path, {}};
  const std::string look = std::string(kLookInstead);
  const bool restoring = purpose == platform::SavePurpose::kRestore;
  const std::string so = restoring ? ", so --restore could not put the backup back" : ", so no exchange could be saved";
  switch (check.barrier) {
    case platform::SaveBarrier::kNotWritable:
      return described(open_error(check.error, OpenKind::kExisting), words, host_cause(check.error), check.error,
                       "it does not open for writing" + so + look);
    case platform::SaveBarrier::kFolderTakesNoFile:
      return described(open_error(check.error, OpenKind::kCreate), words, host_cause(check.error), check.error,
                       restoring
                           ? "its folder takes no new file, so --restore could not put the backup back" + look
                           : "its folder takes no new file, so neither the backup nor the save could be made" + look);
    case platform::SaveBarrier::kReadOnlyFileSystem:
      return described(kPathFileAccessError, words, Cause::kReadOnlyFileSystem, EROFS,
                       "it is on a file system mounted read-only" + so + look);
    case platform::SaveBarrier::kImmutable:
      return described(kPathFileAccessError, words, Cause::kNotPermitted, EPERM,
                       "it has the immutable attribute" + so + look);
    case platform::SaveBarrier::kAppendOnly:
      return described(kPathFileAccessError, words, Cause::kNotPermitted, EPERM,
                       "it has the append-only attribute" + so + look);
    case platform::SaveBarrier::kNone:
      break;
  }
  return host_failure(kPathFileAccessError, check.error);
}

Failure recovery_failure(const platform::Recovery& recovery, const SaveWords& words) {
  const std::string marker = platform::unfinished_marker_of(words.host_path);
  const std::string replaced = platform::replaced_file_of(words.backup_path);
  const std::string& file = words.host_path;
  using platform::RecoveryEnd;
  switch (recovery.end) {
    case RecoveryEnd::kNotLocked:
      return described(kPathFileAccessError, words, Cause::kUnfinishedUnlocked, 0,
                       "the marker " + marker + " (or " + replaced +
                           ") stands, and its folder's file system cannot lock, so a save cut short cannot be "
                           "told from one going on; once no conftrade runs on the board, compare " +
                           file + " with " + recovery.journal + ", keep the right one as " + file +
                           ", then remove the marker");
    case RecoveryEnd::kMarkerUntrusted:
      return marker_refused(recovery, words);
    case RecoveryEnd::kJournalUntrusted:
      return described(kPathFileAccessError, words, Cause::kUntrustedName, 0,
                       recovery.journal +
                           " is a link, not a regular file, or not owned by the file's owner or root, so nothing "
                           "was put back from it; " +
                           file + " was left as it is; remove " + recovery.journal + " if you did not make it");
    case RecoveryEnd::kJournalMismatch:
      return described(kPathFileAccessError, words, Cause::kJournalMismatch, 0,
                       "an earlier save into it was cut short, and " + recovery.journal +
                           " is missing or no longer holds the bytes the marker " + marker + " records; " + file +
                           " may be incomplete; compare it with " + recovery.journal + ", keep the right one as " +
                           file + ", then remove the marker");
    case RecoveryEnd::kRestoreUnclear:
      return described(kPathFileAccessError, words, Cause::kRestoreUnclear, 0,
                       "an earlier restore was cut short: " + replaced + " holds the file it replaced, and " + file +
                           " holds neither that nor " + words.backup_path +
                           "; compare the three, keep the right "
                           "one as " +
                           file + ", then remove " + replaced);
    case RecoveryEnd::kFailed:
      return described(transfer_error(recovery.error), words, Cause::kRecoveryFailed, recovery.error,
                       "an earlier save into it was cut short, and putting it back from " + recovery.journal +
                           " failed: " + errno_words(recovery.error) + "; the marker " + marker +
                           " stays, and the next run tries again once the cause is mended");
    case RecoveryEnd::kNothing:
    case RecoveryEnd::kPutBack:
    case RecoveryEnd::kMarkerDropped:
    case RecoveryEnd::kSecondNameCopied:
    case RecoveryEnd::kRestoreFinished:
    case RecoveryEnd::kRestoreUndone:
      break;
  }
  return Failure(kPathFileAccessError);
}

}  // namespace conftrade::console
