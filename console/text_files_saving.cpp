// The text files' output: the run's claim on the file it may save, with the
// mending of what a cut-short save left, the checks before the main screen,
// the save's lines and its commit.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include "console/failure.h"
#include "console/file_errors.h"
#include "console/open_file.h"
#include "console/save_words.h"
#include "console/text_files.h"
#include "platform/descriptor.h"
#include "platform/journal.h"
#include "platform/write_all.h"

namespace conftrade::console {

using platform::FileStatus;
using platform::SysResult;

void TextFiles::begin_save(std::string_view name) {
  std::string target;
  try {
    const platform::DosName dos_name = resolve_name_only(name);
    target = host_path_of(dos_name);
    refuse_if_open_elsewhere(target);
    // The file a symbolic link points to is the one replaced; the link stays.
    target = follow_links(target);
    if (!save_ || target != save_->target()) {
      throw Failure(kBadFileNameOrNumber);
    }
    if (saving_) {
      throw Failure(kFileAlreadyOpen);  // one save at a time, committed or dropped first
    }
    const platform::ReplacementResult begun = save_->begin();
    if (!begun.ok()) {
      throw save_failure({begun.error, begun.stage}, {std::string(name), target, save_->backup()}, purpose_);
    }
    auto lines = std::make_unique<SaveLines>();
    lines->descriptor = save_->content_descriptor();
    lines->dos_name = std::string(name);
    lines->host_path = target;
    saving_ = std::move(lines);
    last_save_unchanged_ = false;
  } catch (const Failure& failure) {
    throw about(failure, name, target);
  }
}

std::pair<std::string, std::string> TextFiles::save_paths_of(std::string_view name, std::string_view backup_name) {
  const std::string host_path = host_path_of(resolve_name_only(name));
  std::string target = follow_links(host_path);
  try {
    // The backup's name keeps to the name rules as the DOS name gives it;
    // on the host it stands beside the name the board gives the file.
    (void)resolve_name_only(backup_name);
  } catch (const Failure& failure) {
    throw about(failure, backup_name, {});
  }
  const std::string directory = platform::host_directory_of(host_path);
  return {std::move(target),
          platform::join_host_path(
              directory, platform::backup_name_beside(host_, directory, platform::host_base_name(host_path)))};
}

void TextFiles::claim_for_saving(std::string_view name, std::string_view backup_name, platform::SavePurpose purpose) {
  std::string target;
  try {
    auto [file, backup_path] = save_paths_of(name, backup_name);
    target = std::move(file);
    if (!save_ || save_->target() != target) {
      auto save = std::make_unique<platform::SafeSave>(host_, target, backup_path);
      const platform::ReplacementResult locked = save->lock();
      if (!locked.ok()) {
        if (locked.error == EWOULDBLOCK || locked.error == EAGAIN) {
          throw refusal(kPermissionDenied, Cause::kAnotherRun);
        }
        throw transfer_failure(locked.error);
      }
      save_ = std::move(save);
      save_dos_name_ = std::string(name);
      // Under the lock, before anything is read: what a cut-short save or
      // restore left is put right, or the run goes no further.
      const platform::Recovery recovery = save_->recover();
      if (recovery.refused()) {
        throw recovery_failure(recovery, {std::string(name), target, save_->backup()});
      }
      if (recovery.mended()) {
        recovered_ = recovery;
      }
    }
    save_dos_name_ = std::string(name);
    backup_dos_name_ = std::string(backup_name);
    purpose_ = purpose;
  } catch (const Failure& failure) {
    throw about(failure, name, target);
  }
}

void TextFiles::mend_if_unfinished(std::string_view name, std::string_view backup_name) {
  std::string target;
  std::string backup_path;
  try {
    std::tie(target, backup_path) = save_paths_of(name, backup_name);
  } catch (const Failure& failure) {
    throw about(failure, name, target);
  }
  // Only what there is to mend calls for the lock: a run that only looks
  // leaves a run that saves alone.
  if (platform::left_unfinished(host_, target, backup_path)) {
    claim_for_saving(name, backup_name);
  }
}

void TextFiles::open_backup_for_input(int channel) {
  if (!save_) {
    throw Failure(kBadFileMode);
  }
  const std::string& path = save_->backup();
  try {
    (void)resolve_file_name(backup_dos_name_, channel, [this](int c) { return is_open(c); });
    const SysResult opened = host_.open(path, platform::OpenMode::kReadNotFollowing);
    if (opened.error == ELOOP) {
      throw refusal(kPathFileAccessError, Cause::kUntrustedName,
                    "a symbolic link stands at the backup's name; it was not followed, and nothing was restored");
    }
    if (!opened.ok()) {
      throw open_failure(opened.error, OpenKind::kInput);
    }
    platform::Descriptor descriptor(host_, opened);
    FileStatus status;
    FileStatus file;
    const SysResult described = host_.descriptor_status(descriptor.get(), status);
    if (!described.ok() || !host_.status(save_->target(), file).ok()) {
      throw host_failure(kPathFileAccessError, described.ok() ? EIO : described.error);
    }
    if (!platform::trusted_status(status, file.owner)) {
      throw refusal(kPathFileAccessError, Cause::kUntrustedName,
                    status.is_regular ? "the backup is owned by neither the file's owner nor root; nothing was "
                                        "restored from it"
                                      : "the backup is not a regular file; nothing was restored from it");
    }
    auto open = std::make_unique<InputFile>();
    InputFile& input = *open;
    input.descriptor = std::move(descriptor);
    input.dos_name = backup_dos_name_;
    input.host_path = path;
    input.identity = status;
    input.size_at_open = status.size;
    channels_[static_cast<std::size_t>(channel)] = std::move(open);
  } catch (const Failure& failure) {
    throw about(failure, backup_dos_name_, path);
  }
}

void TextFiles::check_saving(int channel) {
  InputFile& source = input_file(channel);
  if (!save_) {
    throw about(Failure(kBadFileMode), source.dos_name, source.host_path);
  }
  const std::string& backup_path = save_->backup();
  try {
    FileStatus existing;
    const SysResult looked = host_.status(backup_path, existing, /*follow_links=*/false);
    if (looked.ok()) {
      // The backup's name leads to the very file it is to copy: replacing
      // it would put the copy where the file is, and the save would then
      // overwrite the only copy of the old lines.
      if (existing.device == source.identity.device && existing.inode == source.identity.inode) {
        throw refusal(kFileAlreadyOpen, Cause::kBackupIsTheFile);
      }
      if (existing.is_directory) {
        throw host_failure(kPathFileAccessError, EISDIR);
      }
    } else if (looked.error != ENOENT) {
      throw open_failure(looked.error, OpenKind::kExisting);
    }
  } catch (const Failure& failure) {
    throw about(failure, backup_dos_name_, backup_path);
  }
  const platform::SaveCheck check = save_->check_can_save();
  if (!check.ok()) {
    throw check_failure(check, check.on_backup ? backup_dos_name_ : save_dos_name_,
                        check.on_backup ? backup_path : save_->target(), purpose_);
  }
}

std::string TextFiles::backup_host_path() const { return save_ ? save_->backup() : std::string(); }
std::string TextFiles::claimed_host_path() const { return save_ ? save_->target() : std::string(); }
std::string TextFiles::last_backup_path() const {
  return save_ && save_->backup_made() ? save_->backup() : std::string();
}

void TextFiles::store_buffer(SaveLines& lines) {
  store_bytes(lines, std::span<const std::byte>(lines.buffer.data(), lines.length));
  lines.length = 0;
}

void TextFiles::store_bytes(SaveLines& lines, std::span<const std::byte> pending) {
  if (terminated()) {
    // What was not yet stored is dropped with the save.
    return;
  }
  lines.stored_unsent += pending.size();
  const SysResult written = platform::write_all(host_, lines.descriptor, pending);
  if (!written.ok()) {
    throw transfer_failure(written.error);
  }
  if (lines.stored_unsent >= kWritebackStep) {
    // The disk takes the bytes while more are written, so that the sync
    // at the end has less to wait for.
    host_.start_writeback(lines.descriptor);
    lines.stored_unsent = 0;
  }
}

void TextFiles::store_pending(SaveLines& lines) {
  store_buffer(lines);
  store_loaded(lines);
}

void TextFiles::store_loaded(SaveLines& lines) {
  std::uint64_t offset = std::exchange(lines.loaded_offset, 0);
  std::uint64_t left = std::exchange(lines.loaded_length, 0);
  // A writeback step at a time, as written bytes are: the disk takes each
  // step while the next is copied.
  while (left > 0 && !terminated()) {
    const auto step = std::min<std::uint64_t>(left, kWritebackStep);
    const SysResult copied = save_->copy_from_file(static_cast<long long>(offset), static_cast<long long>(step));
    if (!copied.ok() && copied.error != ESTALE) {
      throw transfer_failure(copied.error);
    }
    if (!copied.ok()) {
      // The file is no longer the one loaded: the commit refuses the save,
      // and nothing more is taken from it.
      return;
    }
    lines.stored_unsent += static_cast<std::size_t>(copied.value);
    offset += step;
    left -= step;
    store_bytes(lines, {});  // asks the disk to take the step
  }
}

void TextFiles::save_line(std::string_view text) { save_pieces({text, kLineEnd}); }

void TextFiles::save_whole_lines(std::string_view lines) { save_pieces({lines}); }

void TextFiles::save_loaded_range(std::uint64_t offset, std::uint64_t length) {
  if (!saving_) {
    throw Failure(kBadFileNameOrNumber);
  }
  SaveLines& pending = *saving_;
  try {
    if (pending.loaded_length > 0 && pending.loaded_offset + pending.loaded_length == offset) {
      pending.loaded_length += length;
      return;
    }
    store_pending(pending);
    pending.loaded_offset = offset;
    pending.loaded_length = length;
  } catch (const Failure& failure) {
    const Failure described = about(failure, pending.dos_name, pending.host_path);
    abandon_save();
    throw described;
  }
}

void TextFiles::save_pieces(std::initializer_list<std::string_view> pieces) {
  if (!saving_) {
    throw Failure(kBadFileNameOrNumber);
  }
  SaveLines& lines = *saving_;
  try {
    if (lines.loaded_length > 0) {
      store_loaded(lines);
    }
    for (std::string_view piece : pieces) {
      while (!piece.empty()) {
        if (lines.length == lines.buffer.size()) {
          store_buffer(lines);
        }
        const std::size_t room = std::min(piece.size(), lines.buffer.size() - lines.length);
        std::memcpy(lines.buffer.data() + lines.length, piece.data(), room);
        lines.length += room;
        piece.remove_prefix(room);
      }
    }
  } catch (const Failure& failure) {
    // The file is as it was; the new file goes.
    const Failure described = about(failure, lines.dos_name, lines.host_path);
    abandon_save();
    throw described;
  }
}

TextFiles::SaveOutcome TextFiles::commit_save() {
  if (!saving_) {
    throw Failure(kBadFileNameOrNumber);
  }
  SaveLines& lines = *saving_;
  try {
    store_pending(lines);
    if (terminated_) {
      abandon_save();
      return SaveOutcome::kStopped;
    }
    const std::string journal =
        purpose_ == platform::SavePurpose::kSave ? save_->backup() : platform::replaced_file_of(save_->backup());
    const platform::EmergencyWords words =
        emergency_wording_ ? emergency_wording_(lines.host_path, journal) : platform::EmergencyWords{};
    const platform::SaveResult result = save_->commit(
        // The points of return: before anything is made, and the last one
        // before the first name or byte changes.
        purpose_, [this] { return !terminated(); }, words);
    if (result.stage == platform::ReplacementStage::kStopped) {
      abandon_save();
      return SaveOutcome::kStopped;
    }
    if (!result.ok()) {
      throw save_failure(result, {lines.dos_name, lines.host_path, save_->backup()}, purpose_);
    }
    last_save_unchanged_ = result.unchanged;
    saving_.reset();
    return result.unchanged ? SaveOutcome::kUnchanged : SaveOutcome::kWritten;
  } catch (const Failure& failure) {
    const Failure described = about(failure, lines.dos_name, lines.host_path);
    abandon_save();
    throw described;
  }
}

void TextFiles::abandon_save() noexcept {
  if (saving_ && save_) {
    save_->abandon();
  }
  saving_.reset();
}

}  // namespace conftrade::console
