/*
 * Guards one file through a save: a lock on its folder, a trial of whether it can be written, a
 * new file to hold the content, and a commit that hands everything to ReplacementFile. The working
 * order is lock(), loaded(), begin(), writing to content_descriptor(), then commit(), which
 * refuses when no identity was loaded. An open descriptor of the target and the new content are
 * held from begin() until commit() or abandon() gives them up, while the folder lock lasts as long
 * as the object. Failures come back as an errno with a stage or a barrier.
 */
#include "platform/safe_save.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/dos_paths.h"
#include "platform/new_file.h"
#include "platform/safe_text.h"
#include "platform/signal_watch.h"

namespace conftrade::platform {
namespace {

constexpr std::string_view kBackupSuffix = ".bak";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal is given no end for `b` and would read past a
// shorter one. Only A to Z are folded; other bytes must match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A name written in capitals: it has letters and none of them is small.
bool in_capitals(std::string_view name) {
  const bool has_capital = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  const bool has_small = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return has_capital && !has_small;
}

std::string capitals_of(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return dos_upper(c); });
  return out;
}

// With these errors lock() carries on unlocked; any other, such as EWOULDBLOCK from a lock held
// elsewhere, makes it fail.
bool locks_unsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == EBADF ||
         error == ENOSYS;
}

// The first match wins, so an immutable file on a read-only file system is reported as read-only.
SaveCheck barrier_of(const WriteBarriers& barriers, bool on_backup) {
  if (barriers.read_only_file_system) {
    return {SaveBarrier::kReadOnlyFileSystem, EROFS, on_backup};
  }
  if (barriers.immutable) {
    return {SaveBarrier::kImmutable, EPERM, on_backup};
  }
  if (barriers.append_only) {
    return {SaveBarrier::kAppendOnly, EPERM, on_backup};
  }
  return {};
}

}  // namespace

// For CNAMES, `wanted` is CNAMES.bak; if the folder holds only cnames.bak and Cnames.Bak, the sort
// puts Cnames.Bak first and it is returned. A folder that cannot be listed is treated like one
// without a match.
std::string backup_name_beside(HostFileSystem& host, const std::string& directory, const std::string& file_name) {
  std::string wanted = file_name + std::string(kBackupSuffix);
  std::vector<std::string> names;
  if (host.list_directory(directory, names).ok()) {
    // Of several spellings, the exact one, else the first in byte order, as
    // the DOS names are looked up.
    std::sort(names.begin(), names.end());
    if (std::find(names.begin(), names.end(), wanted) != names.end()) {
      return wanted;
    }
    for (const std::string& name : names) {
      if (same_ignoring_case(name, wanted)) {
        return name;
      }
    }
  }
  // A name without letters, such as 123, does not count as capitals and gets the small suffix:
  // 123.bak.
  return in_capitals(file_name) ? file_name + capitals_of(kBackupSuffix) : wanted;
}

SafeSave::SafeSave(HostFileSystem& host, std::string target, std::string backup)
    : host_(host), target_(std::move(target)), backup_(std::move(backup)) {}

SafeSave::~SafeSave() {
  // The new content goes before the lock does, so another run cannot get the lock while this one's
  // unfinished file is still there.
  abandon();
  if (lock_descriptor_ >= 0) {
    (void)host_.close(lock_descriptor_);
  }
}

ReplacementResult SafeSave::lock() {
  if (lock_descriptor_ < 0) {
    const SysResult opened = host_.open_directory(host_directory_of(target_));
    if (!opened.ok()) {
      return failed(opened, ReplacementStage::kOpening);
    }
    const int descriptor = static_cast<int>(opened.value);
    const SysResult locked = host_.lock(descriptor);
    if (!locked.ok() && !locks_unsupported(locked.error)) {
      (void)host_.close(descriptor);
      return failed(locked, ReplacementStage::kOpening);
    }
    // Kept even when the file system cannot lock, so a second call neither opens the folder nor
    // tries the lock again; `locked_` tells the two cases apart.
    lock_descriptor_ = descriptor;
    locked_ = locked.ok();
  }
  // Without the lock, what looks like a leftover could be the new file of a run still at work, so
  // nothing is removed.
  if (locked_) {
    remove_leftovers(host_, target_);
    remove_leftovers(host_, backup_);
  }
  return {};
}

SaveCheck SafeSave::check_can_save() {
  // Opened for reading first, so that the attributes can be asked for and named as the barrier
  // before the open for writing fails with a bare errno.
  const SysResult looking = host_.open(target_, OpenMode::kRead);
  if (!looking.ok()) {
    return {SaveBarrier::kNotWritable, looking.error, false};
  }
  WriteBarriers barriers;
  const SysResult asked = host_.write_barriers(static_cast<int>(looking.value), barriers);
  (void)host_.close(static_cast<int>(looking.value));
  if (!asked.ok()) {
    return {SaveBarrier::kNotWritable, asked.error, false};
  }
  if (SaveCheck found = barrier_of(barriers, false); !found.ok()) {
    return found;
  }
  // The backup is renamed over, and neither attribute lets that happen.
  const SysResult backup_open = host_.open(backup_, OpenMode::kRead);
  // A backup that does not open, as when there is none yet, or whose attributes cannot be read is
  // no barrier here.
  if (backup_open.ok()) {
    WriteBarriers backup_barriers;
    const SysResult backup_asked = host_.write_barriers(static_cast<int>(backup_open.value), backup_barriers);
    (void)host_.close(static_cast<int>(backup_open.value));
    if (backup_asked.ok()) {
      if (SaveCheck found = barrier_of(backup_barriers, true); !found.ok()) {
        return found;
      }
    }
  }
  const SysResult writing = host_.open(target_, OpenMode::kWrite);
  if (!writing.ok()) {
    return {writing.error == EROFS ? SaveBarrier::kReadOnlyFileSystem : SaveBarrier::kNotWritable, writing.error,
            false};
  }
  (void)host_.close(static_cast<int>(writing.value));
  if (SaveCheck found = probe_folder_of(target_, false); !found.ok()) {
    return found;
  }
  // A file reached through a symbolic link has its backup beside the link,
  // in a folder of its own.
  if (std::filesystem::path(backup_).parent_path() != std::filesystem::path(target_).parent_path()) {
    return probe_folder_of(backup_, true);
  }
  return {};
}

SaveCheck SafeSave::probe_folder_of(const std::string& path, bool on_backup) {
  NewFile probe(host_, path);
  const ReplacementResult made = probe.create();
  probe.abandon();
  if (!made.ok()) {
    return {made.error == EROFS ? SaveBarrier::kReadOnlyFileSystem : SaveBarrier::kFolderTakesNoFile, made.error,
            on_backup};
  }
  return {};
}

ReplacementResult SafeSave::begin() {
  // Drops what an earlier begin() left, so calling it twice leaks no descriptor.
  abandon();
  const SysResult opened = host_.open(target_, OpenMode::kReadWrite);
  if (opened.error == ENOENT && loaded_) {
    return changed();  // the file loaded is gone
  }
  if (!opened.ok()) {
    return failed(opened, ReplacementStage::kOpening);
  }
  original_ = static_cast<int>(opened.value);
  FileStatus status;
  const SysResult described = host_.descriptor_status(original_, status);
  // The status is taken from the open descriptor, so it describes the very file that was opened.
  // Anything but a regular file is refused with EISDIR, whether or not it is a folder.
  if (!described.ok() || !status.is_regular) {
    abandon();
    return described.ok() ? ReplacementResult{EISDIR, ReplacementStage::kOpening}
                          : failed(described, ReplacementStage::kDescribing);
  }
  content_ = std::make_unique<ReplacementFile>(host_, target_);
  const ReplacementResult created = content_->create();
  if (!created.ok()) {
    abandon();
  }
  return created;
}

int SafeSave::content_descriptor() const { return content_ ? content_->descriptor() : -1; }

SaveResult SafeSave::commit(const std::function<bool()>& before_replacing, bool marker_stands, bool backup_last) {
  if (!content_ || original_ < 0) {
    return {EBADF, ReplacementStage::kWriting, SaveState::kUntouched, SaveConcern::kFile};
  }
  // This return and the one above leave the content and the descriptor as they are, until
  // abandon(), begin() or the destructor drops them.
  if (!loaded_) {
    // Nothing was loaded that the file could be checked against.
    return {ESTALE, ReplacementStage::kChanged, SaveState::kUntouched, SaveConcern::kFile};
  }
  BackupCopy backup(host_, backup_);
  const int original = original_;
  // Cleared before the call, or a later abandon() would close the same number again, which might
  // by then belong to another open file.
  original_ = -1;  // the commit closes it
  const std::string file = safe_text(target_, locale_charset());
  const std::string copy = safe_text(backup_, locale_charset());
  const EmergencyWords words{
      "conftrade: ended during the save; " + file + " was left as it was\n",
      "conftrade: ended while " + file + " was written in place; it may be incomplete: restore it from " + copy +
          " with conftrade --restore\n",
      "conftrade: ended after the save; " + file + " holds the exchanges, but may not all be on the disk yet\n"};
  const SaveResult result =
      content_->commit(original, *loaded_, backup, before_replacing, marker_stands, backup_last, words);
  content_.reset();
  backup_made_ = backup_made_ || backup.made();
  // After kDamaged, or kSaved with an error, neither branch runs, so the words last set during the
  // commit stay in force.
  if (result.ok()) {
    (void)set_emergency_words("conftrade: ended after " + file + " was saved\n");
  } else if (result.state == SaveState::kUntouched || result.state == SaveState::kPutBack) {
    clear_emergency_words();
  }
  if (result.state == SaveState::kSaved || result.ok()) {
    FileStatus now;
    // The path may now lead to a new file, which the old identity would not match. If its status
    // cannot be read, the identity is emptied and the next commit() ends with ESTALE until
    // loaded() is called again.
    loaded_ = host_.status(target_, now).ok() ? std::optional<FileStatus>(now) : std::nullopt;
  }
  return result;
}

// Safe to repeat: each part is reset once released, so a second call finds nothing to do.
void SafeSave::abandon() noexcept {
  if (content_) {
    content_->abandon();
    content_.reset();
  }
  if (original_ >= 0) {
    (void)host_.close(original_);
    original_ = -1;
  }
}

}  // namespace conftrade::platform
