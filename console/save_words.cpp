#include "console/save_words.h"

#include <cerrno>
#include <cstring>

#include "console/file_errors.h"
#include "platform/dos_paths.h"

namespace conftrade::console {
namespace {

constexpr std::string_view kLookInstead = "; conftrade --list shows the conferences without changing anything";

Failure described(int error_number, const SaveWords& words, Cause cause, int error, std::string detail) {
  return Failure(error_number, FailureContext{.dos_name = words.dos_name,
                                              .host_path = words.host_path,
                                              .detail = std::move(detail),
                                              .cause = cause,
                                              .host_error = error});
}

// What a file holding the exchanges could not be made sure of, and what
// follows from it.
struct AfterSave {
  std::string what;
  std::string follows;
};

AfterSave after_save(const platform::SaveResult& result, const SaveWords& words) {
  switch (result.concern) {
    case platform::SaveConcern::kFolder:
      return {"its folder could not be synced", "after a power cut the old file may come back"};
    case platform::SaveConcern::kMarker:
      return {"the marker " + platform::unfinished_marker_of(words.host_path) + " could not be removed",
              "the file is whole: remove the marker before the next run"};
    case platform::SaveConcern::kClosing:
      return {"its close reported an error", "compare it with the backup " + words.backup_path};
    case platform::SaveConcern::kBackup:
      return {"the file it replaced could not be kept as the backup " + words.backup_path,
              "the backup still holds what was put back"};
    case platform::SaveConcern::kFile:
      break;
  }
  return {"it could not be flushed to the disk", "after a power cut the old file may come back"};
}

}  // namespace

std::string errno_words(int error) {
  std::string words = std::strerror(error);
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') {
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  }
  return words;
}

Failure save_failure(const platform::SaveResult& result, const SaveWords& words) {
  const std::string name = platform::host_base_name(words.host_path);
  const std::string cause = errno_words(result.error);
  switch (result.state) {
    case platform::SaveState::kSaved: {
      const AfterSave after = after_save(result, words);
      return described(transfer_error(result.error), words, Cause::kSavedNotMadeSure, result.error,
                       name + " was saved, but " + after.what + ": " + cause + "; " + after.follows);
    }
    case platform::SaveState::kPutBack:
      return described(transfer_error(result.error), words, Cause::kPutBack, result.error,
                       name + " could not be saved: " + cause + "; its old bytes were put back from the backup " +
                           words.backup_path + ", so it is as it was loaded");
    case platform::SaveState::kDamaged:
      return described(transfer_error(result.error), words, Cause::kDamagedBySave, result.error,
                       name + " is damaged: writing into it failed (" + cause +
                           ") and its old bytes could not be put back; restore it from " + words.backup_path +
                           " with conftrade --restore");
    case platform::SaveState::kUntouched:
      break;
  }
  if (result.concern == platform::SaveConcern::kBackup) {
    if (result.stage == platform::ReplacementStage::kChanged) {
      return described(
          kPermissionDenied, words, Cause::kChangedSinceLoad, 0,
          "the backup " + words.backup_path +
              " was changed, replaced or removed by another program while it was made, so nothing was saved");
    }
    return described(replacement_failure({result.error, result.stage}).error_number(), words, Cause::kBackupFailed,
                     result.error, "the backup " + words.backup_path + " could not be made: " + cause);
  }
  if (result.stage == platform::ReplacementStage::kChanged) {
    return refusal(kPermissionDenied, Cause::kChangedSinceLoad,
                   "the file was changed, replaced or removed by another program since it was loaded; it "
                   "was left as it is");
  }
  return replacement_failure({result.error, result.stage});
}

Failure check_failure(const platform::SaveCheck& check, std::string_view dos_name, const std::string& host_path) {
  const SaveWords words{std::string(dos_name), host_path, {}};
  const std::string look = std::string(kLookInstead);
  switch (check.barrier) {
    case platform::SaveBarrier::kNotWritable:
      return described(open_error(check.error, OpenKind::kExisting), words, host_cause(check.error), check.error,
                       "it does not open for writing, so no exchange could be saved" + look);
    case platform::SaveBarrier::kFolderTakesNoFile:
      return described(open_error(check.error, OpenKind::kCreate), words, host_cause(check.error), check.error,
                       "its folder takes no new file, so neither the backup nor the save could be made" + look);
    case platform::SaveBarrier::kReadOnlyFileSystem:
      return described(kPathFileAccessError, words, Cause::kReadOnlyFileSystem, EROFS,
                       "it is on a file system mounted read-only, so no exchange could be saved" + look);
    case platform::SaveBarrier::kImmutable:
      return described(kPathFileAccessError, words, Cause::kNotPermitted, EPERM,
                       "it has the immutable attribute, so no exchange could be saved" + look);
    case platform::SaveBarrier::kAppendOnly:
      return described(kPathFileAccessError, words, Cause::kNotPermitted, EPERM,
                       "it has the append-only attribute, so no exchange could be saved" + look);
    case platform::SaveBarrier::kNone:
      break;
  }
  return host_failure(kPathFileAccessError, check.error);
}

std::string unfinished_words(const std::string& marker, const std::string& restore_from) {
  return "the marker " + marker + " stands; restore it from " +
         (restore_from.empty() ? std::string("its backup") : restore_from) + " with conftrade --restore";
}

}  // namespace conftrade::console
