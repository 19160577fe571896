#include "platform/safe_save.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "platform/dos_paths.h"
#include "platform/new_file.h"
#include "platform/signal_watch.h"
#include "platform/write_all.h"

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

std::string backup_name_beside(HostFileSystem& host, const std::string& directory, const std::string& file_name) {
  std::string wanted = file_name + std::string(kBackupSuffix);
  FileStatus status;
  if (host.status(join_host_path(directory, wanted), status, /*follow_links=*/false).ok()) {
    return wanted;  // the exact spelling is there: no other can come first
  }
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
  return in_capitals(file_name) ? file_name + capitals_of(kBackupSuffix) : wanted;
}

SafeSave::SafeSave(HostFileSystem& host, std::string target, std::string backup)
    : host_(host), target_(std::move(target)), backup_(std::move(backup)) {}

SafeSave::~SafeSave() { abandon(); }

ReplacementResult SafeSave::lock() {
  if (!lock_.valid()) {
    const SysResult opened = host_.open_directory(host_directory_of(target_));
    if (!opened.ok()) {
      return failed(opened, ReplacementStage::kOpening);
    }
    Descriptor folder(host_, opened);
    const SysResult locked = host_.lock(folder.get());
    if (!locked.ok() && !locks_unsupported(locked.error)) {
      return failed(locked, ReplacementStage::kOpening);
    }
    lock_ = std::move(folder);
    locked_ = locked.ok();
  }
  if (locked_) {
    remove_leftovers(host_, {target_, backup_, replaced_file_of(backup_)});
  }
  return {};
}

Recovery SafeSave::recover() { return platform::recover(host_, target_, backup_, locked_); }

SaveCheck SafeSave::check_can_save() {
  const SysResult looking = host_.open(target_, OpenMode::kRead);
  if (!looking.ok()) {
    return {SaveBarrier::kNotWritable, looking.error, false};
  }
  const Descriptor file(host_, looking);
  WriteBarriers barriers;
  const SysResult asked = host_.write_barriers(file.get(), barriers);
  if (!asked.ok()) {
    return {SaveBarrier::kNotWritable, asked.error, false};
  }
  if (SaveCheck found = barrier_of(barriers, false); !found.ok()) {
    return found;
  }
  // The backup is renamed over, and neither attribute lets that happen. A
  // link at its name is not followed: it is replaced.
  const SysResult backup_open = host_.open(backup_, OpenMode::kReadNotFollowing);
  if (backup_open.ok()) {
    const Descriptor backup(host_, backup_open);
    WriteBarriers backup_barriers;
    if (host_.write_barriers(backup.get(), backup_barriers).ok()) {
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
  (void)Descriptor(host_, writing);
  if (SaveCheck found = probe_folder_of(target_, false); !found.ok()) {
    return found;
  }
  // A file reached through a symbolic link has its backup beside the link,
  // in a folder of its own.
  if (host_directory_of(backup_) != host_directory_of(target_)) {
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
  abandon();
  content_stale_ = false;
  kernel_copy_refused_ = false;
  copied_since_check_ = kStatusCheckStep;  // the first piece asks
  const SysResult opened = host_.open(target_, OpenMode::kReadWrite);
  if (opened.error == ENOENT && loaded_) {
    return changed();  // the file loaded is gone
  }
  if (!opened.ok()) {
    return failed(opened, ReplacementStage::kOpening);
  }
  original_ = Descriptor(host_, opened);
  FileStatus status;
  const SysResult described = host_.descriptor_status(original_.get(), status);
  if (!described.ok() || !status.is_regular) {
    abandon();
    return described.ok() ? ReplacementResult{EISDIR, ReplacementStage::kOpening}
                          : failed(described, ReplacementStage::kDescribing);
  }
  content_ = std::make_unique<Replacement>(host_, target_, backup_);
  const ReplacementResult created = content_->create();
  if (!created.ok()) {
    abandon();
  }
  return created;
}

void SafeSave::loaded(const FileStatus& identity, StatusTrust trust) {
  loaded_ = identity;
  checks_content_ = trust != StatusTrust::kShowsEveryChange;
  loaded_content_.reset();  // a load begins: its bytes are yet to be read
}

int SafeSave::content_descriptor() const { return content_ ? content_->descriptor() : -1; }

bool SafeSave::unchanged_since_load() {
  // The descriptor was opened by name at begin(): only while it is the file
  // loaded, unchanged, do its bytes stand for the caller's. The commit checks
  // the same again after the copy (step 2).
  FileStatus status;
  return loaded_ && host_.descriptor_status(original_.get(), status).ok() && same_file_unchanged(*loaded_, status);
}

bool SafeSave::still_unchanged(long long copying) {
  // Asked before the first piece and then once every kStatusCheckStep bytes: a file
  // whose every other line the rules change comes in many short runs, and a
  // status a run would cost as much as the copy. What changes between two
  // asks is found at the latest by the commit's own check (step 2).
  if (copied_since_check_ >= kStatusCheckStep) {
    if (!unchanged_since_load()) {
      return false;
    }
    copied_since_check_ = 0;
  }
  copied_since_check_ += copying;
  return true;
}

SaveResult SafeSave::check_content() {
  if (!checks_content_) {
    return {};
  }
  // Step 1 is over, and nothing of the file or the backup has changed: a
  // status that cannot show every change is no proof of step 2, the bytes are.
  ContentDigest now;
  if (loaded_content_) {
    if (const SysResult read = digest_of(host_, original_.get(), now); !read.ok()) {
      return {read.error, ReplacementStage::kWriting, SaveState::kUntouched, SaveConcern::kFile};
    }
  }
  // Without a digest the load never read the file to its end: nothing tells
  // a change then.
  if (!loaded_content_ || now != *loaded_content_) {
    return {ESTALE, ReplacementStage::kChanged, SaveState::kUntouched, SaveConcern::kFile};
  }
  return {};
}

SysResult SafeSave::stale(long long copied) {
  // The content now lacks bytes the caller counted on: no commit of it.
  content_stale_ = true;
  return {copied, ESTALE};
}

SysResult SafeSave::copy_from_file(long long offset, long long length) {
  if (!content_ || !original_.valid()) {
    return {0, EBADF};
  }
  if (!still_unchanged(length)) {
    return stale(0);
  }
  long long copied = 0;
  while (copied < length && !kernel_copy_refused_) {
    const SysResult step = host_.copy_range(original_.get(), offset + copied, length - copied, content_->descriptor());
    if (!step.ok() && step.error == EOPNOTSUPP) {
      kernel_copy_refused_ = true;  // not between these two files: read and written from here on
      break;
    }
    if (!step.ok()) {
      return {copied, step.error};
    }
    if (step.value == 0) {
      return stale(copied);  // the file is shorter than it was loaded
    }
    copied += step.value;
  }
  while (copied < length) {
    const SysResult piece = read_and_write(offset + copied, std::min<long long>(length - copied, kCopyPiece));
    copied += piece.value;
    if (!piece.ok()) {
      return {copied, piece.error};
    }
  }
  return {copied, 0};
}

SysResult SafeSave::read_and_write(long long offset, long long length) {
  if (!copy_buffer_) {
    copy_buffer_ = std::make_unique_for_overwrite<std::byte[]>(kCopyPiece);
  }
  if (!still_unchanged(0)) {
    return stale(0);
  }
  const auto piece = static_cast<std::size_t>(length);
  if (const SysResult sought = host_.seek(original_.get(), offset); !sought.ok()) {
    return {0, sought.error};
  }
  std::size_t got = 0;
  if (const SysResult read = read_all(host_, original_.get(), std::span(copy_buffer_.get(), piece), got); !read.ok()) {
    return {0, read.error};
  }
  if (got < piece) {
    return stale(0);  // the file is shorter than it was loaded
  }
  if (const SysResult written = write_all(host_, content_->descriptor(), std::span(copy_buffer_.get(), piece));
      !written.ok()) {
    return {0, written.error};
  }
  return {length, 0};
}

SaveResult SafeSave::commit(SavePurpose purpose, const std::function<bool()>& may_go_on, const EmergencyWords& words) {
  if (!content_ || !original_.valid()) {
    return {EBADF, ReplacementStage::kWriting, SaveState::kUntouched, SaveConcern::kFile};
  }
  if (!loaded_ || content_stale_) {
    // Nothing was loaded that the file could be checked against, or the
    // file was found changed while bytes were copied from it.
    return {ESTALE, ReplacementStage::kChanged, SaveState::kUntouched, SaveConcern::kFile};
  }
  if (SaveResult checked = check_content(); !checked.ok()) {
    return checked;
  }
  FileStatus earlier;
  const bool had_backup = host_.status(backup_, earlier, /*follow_links=*/false).ok();
  SaveResult result = content_->commit(std::move(original_), *loaded_, purpose, may_go_on, words);
  backup_made_ = backup_made_ || content_->backup_made();
  if (!result.ok() && purpose == SavePurpose::kSave && content_->backup_made() &&
      (result.state == SaveState::kUntouched || result.state == SaveState::kPutBack)) {
    // Steps 5 and 9 name the backup before the file changes: the file stayed
    // as it was, and the backup now holds it.
    result.backup = had_backup ? BackupChange::kReplaced : BackupChange::kMade;
  }
  if (result.state == SaveState::kUntouched && content_->identity_after()) {
    loaded_ = content_->identity_after();
  }
  content_.reset();
  if (result.ok()) {
    (void)set_emergency_words(words.done);
  } else if (result.state == SaveState::kUntouched || result.state == SaveState::kPutBack) {
    clear_emergency_words();
  }
  if ((result.state == SaveState::kSaved || result.ok()) && !result.unchanged) {
    FileStatus now;
    loaded_ = host_.status(target_, now).ok() ? std::optional<FileStatus>(now) : std::nullopt;
    // The file's bytes are the content's now, of which no digest was kept: a
    // later save of it is refused until it is loaded again.
    loaded_content_.reset();
  }
  return result;
}

void SafeSave::abandon() noexcept {
  if (content_) {
    content_->abandon();
    content_.reset();
  }
  original_.reset();
}

}  // namespace conftrade::platform
