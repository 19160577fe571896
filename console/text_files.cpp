#include "console/text_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "console/failure.h"
#include "console/file_errors.h"
#include "console/file_names.h"
#include "console/line_rules.h"
#include "platform/memory_advice.h"

namespace conftrade::console {

using platform::FileStatus;
using platform::OpenMode;
using platform::SysResult;

namespace {

constexpr std::string_view kLineEnd = "\r\n";

constexpr unsigned kNewFilePermissions = 0666;
// A replacement or backup is private until it takes the original's mode.
constexpr unsigned kReplacementPermissions = 0600;
// As many links as the host itself follows before it gives up.
constexpr int kMaxLinksFollowed = 40;
// An existing file may vanish, or a new one appear, between two calls.
constexpr int kOpenAttempts = 3;

SysResult close_descriptor(platform::HostFileSystem& host, int descriptor) { return host.close(descriptor); }

// A name checked by the same rules as for an open, for a file that takes no
// channel (the lock's, the backup's).
platform::DosName resolve_name_only(std::string_view name) {
  return resolve_file_name(name, kFirstChannel, [](int) { return false; });
}

}  // namespace

enum class FileMode { kInput, kOutput, kReplacement };

struct TextFiles::OpenFile {
  FileMode mode = FileMode::kInput;
  int descriptor = -1;
  std::string dos_name;  // as the program gave it
  // Output: the file written. Replacement: the file to be replaced, its
  // symbolic links followed.
  std::string host_path;
  bool has_identity = false;
  FileStatus identity;  // the file's status when it was opened
  std::unique_ptr<platform::ReplacementFile> replacement;
  int original_descriptor = -1;  // replacement: the file replaced, open for writing
  bool checks_loaded = false;  // replacement: loaded is to be compared
  FileStatus loaded;
  std::string restore_from;
  std::array<std::byte, kFileBufferSize> buffer{};
  std::size_t position = 0;  // input: the next unread byte
  std::size_t length = 0;    // input: bytes read ahead; output: bytes pending
  bool at_end = false;
  bool empty_first = false;
  long long size_at_open = 0;  // input: the file's length when it was opened

  void set_identity(const FileStatus& status) {
    has_identity = true;
    identity = status;
  }
};

TextFiles::TextFiles(platform::HostFileSystem& host, platform::EnvironmentLookup environment)
    : host_(host), paths_(host, std::move(environment)) {}

TextFiles::~TextFiles() { close_all_files_at_exit(); }

void TextFiles::set_termination_check(TerminationCheck check) { termination_requested_ = std::move(check); }

bool TextFiles::terminated() {
  if (!terminated_ && termination_requested_ && termination_requested_()) {
    terminated_ = true;
  }
  return terminated_;
}

bool TextFiles::is_open(int channel) const {
  return channel >= kFirstChannel && channel <= kLastChannel && channels_[static_cast<std::size_t>(channel)];
}

TextFiles::OpenFile& TextFiles::open_file(int channel) {
  if (!is_open(channel)) {
    throw Failure(kBadFileNameOrNumber);
  }
  return *channels_[static_cast<std::size_t>(channel)];
}

std::string TextFiles::host_path_of(const platform::DosName& name) {
  platform::HostPath host_path = paths_.to_host_path(name);
  switch (host_path.problem) {
    case platform::HostPathProblem::kNone:
      return host_path.path;
    case platform::HostPathProblem::kAboveHostRoot:
      throw refusal(kBadFileName, Cause::kAboveRoot);
    case platform::HostPathProblem::kNoSuchDrive:
    case platform::HostPathProblem::kDirectoryMissing:
      break;
  }
  throw Failure(kPathNotFound);
}

void TextFiles::refuse_if_open_elsewhere(const std::string& host_path) {
  FileStatus status;
  const bool exists = host_.status(host_path, status).ok();
  for (const auto& file : channels_) {
    if (!file) {
      continue;
    }
    if (file->host_path == host_path || (exists && file->has_identity && file->identity.device == status.device &&
                                         file->identity.inode == status.inode)) {
      throw Failure(kFileAlreadyOpen);
    }
  }
}

// Opens the existing file for writing, not cutting it; -1 when there is no
// such file. Throws for a file that cannot be written.
int TextFiles::open_existing_for_writing(const std::string& host_path, FileStatus& status) {
  const SysResult opened = host_.open(host_path, OpenMode::kWrite);
  if (!opened.ok()) {
    if (opened.error == ENOENT) {
      return -1;
    }
    throw open_failure(opened.error, OpenKind::kExisting);
  }
  const int descriptor = static_cast<int>(opened.value);
  require_plain_file(descriptor, status);
  return descriptor;
}

void TextFiles::require_plain_file(int descriptor, FileStatus& status) {
  const SysResult described = host_.descriptor_status(descriptor, status);
  if (!described.ok() || !status.is_regular) {
    close_descriptor(host_, descriptor);
    // A directory is refused access; anything else that is not a plain file
    // (a pipe, a terminal) is a device.
    if (!described.ok()) {
      throw host_failure(kPathFileAccessError, described.error);
    }
    throw status.is_directory ? host_failure(kPathFileAccessError, EISDIR)
                              : refusal(kDeviceUnavailable, Cause::kNotAPlainFile);
  }
}

void TextFiles::open_for_input(std::string_view name, int channel) {
  std::string host_path;
  try {
    const platform::DosName dos_name = resolve_file_name(name, channel, [this](int c) { return is_open(c); });
    host_path = host_path_of(dos_name);

    const SysResult opened = host_.open(host_path, OpenMode::kRead);
    if (!opened.ok()) {
      throw open_failure(opened.error, OpenKind::kInput);
    }
    const int descriptor = static_cast<int>(opened.value);
    FileStatus status;
    require_plain_file(descriptor, status);
    auto file = std::make_unique<OpenFile>();
    file->mode = FileMode::kInput;
    file->descriptor = descriptor;
    file->dos_name = std::string(name);
    file->host_path = host_path;
    file->set_identity(status);
    file->size_at_open = status.size;
    channels_[static_cast<std::size_t>(channel)] = std::move(file);
  } catch (const Failure& failure) {
    throw about(failure, name, host_path);
  }
}

void TextFiles::open_for_output(std::string_view name, int channel) {
  std::string host_path;
  try {
    const platform::DosName dos_name = resolve_file_name(name, channel, [this](int c) { return is_open(c); });
    host_path = host_path_of(dos_name);
    refuse_if_open_elsewhere(host_path);

    FileStatus status;
    int descriptor = -1;
    bool existed = false;
    for (int attempt = 0; attempt < kOpenAttempts && descriptor < 0; ++attempt) {
      descriptor = open_existing_for_writing(host_path, status);
      if (descriptor >= 0) {
        existed = true;
        break;
      }
      const SysResult created = host_.open(host_path, OpenMode::kCreate, kNewFilePermissions);
      if (created.ok()) {
        descriptor = static_cast<int>(created.value);
        if (!host_.descriptor_status(descriptor, status).ok()) {
          status = {};
        }
      } else if (created.error != EEXIST) {
        throw open_failure(created.error, OpenKind::kCreate);
      }
    }
    if (descriptor < 0) {
      // A name that is there and not there in turn: a link to nowhere.
      throw host_failure(kPathFileAccessError, ENOENT);
    }
    auto file = std::make_unique<OpenFile>();
    file->mode = FileMode::kOutput;
    file->descriptor = descriptor;
    file->dos_name = std::string(name);
    file->host_path = host_path;
    file->set_identity(status);
    // The old content goes only when the new is stored: at the first store
    // or, with nothing written, at the close.
    file->empty_first = existed;
    channels_[static_cast<std::size_t>(channel)] = std::move(file);
  } catch (const Failure& failure) {
    throw about(failure, name, host_path);
  }
}

std::string TextFiles::follow_links(std::string target) {
  for (int links = 0;; ++links) {
    FileStatus link_status;
    const SysResult looked = host_.status(target, link_status, /*follow_links=*/false);
    if (!looked.ok() && looked.error != ENOENT) {
      // Not knowing whether this is a link, a save could put a plain file
      // in the link's place.
      throw open_failure(looked.error, OpenKind::kExisting);
    }
    if (!looked.ok() || !link_status.is_symbolic_link) {
      return target;
    }
    if (links == kMaxLinksFollowed) {
      throw host_failure(kPathFileAccessError, ELOOP);
    }
    std::string points_to;
    const SysResult read = host_.read_link(target, points_to);
    if (!read.ok()) {
      throw open_failure(read.error, OpenKind::kExisting);
    }
    target = platform::is_absolute_host_path(points_to)
                 ? points_to
                 : platform::join_host_path(platform::host_directory_of(target), points_to);
  }
}

void TextFiles::open_for_replacement(std::string_view name, int channel) {
  std::string target;
  try {
    const platform::DosName dos_name = resolve_file_name(name, channel, [this](int c) { return is_open(c); });
    target = host_path_of(dos_name);
    refuse_if_open_elsewhere(target);
    // The file a symbolic link points to is the one replaced; the link stays.
    target = follow_links(target);

    // Refused exactly where open_for_output would refuse: the existing file
    // must be one that could be opened for writing.
    // It stays open for the save: the attributes are read through it, and
    // where the new file cannot stand for it, the lines are written into it.
    FileStatus original;
    const int probe = open_existing_for_writing(target, original);
    const bool replaces_existing = probe >= 0;

    auto replacement = std::make_unique<platform::ReplacementFile>(host_, target);
    const platform::ReplacementResult created =
        replacement->create(replaces_existing ? kReplacementPermissions : kNewFilePermissions);
    if (!created.ok()) {
      if (replaces_existing) {
        close_descriptor(host_, probe);
      }
      throw replacement_failure(created);
    }
    auto file = std::make_unique<OpenFile>();
    file->mode = FileMode::kReplacement;
    file->descriptor = replacement->descriptor();
    file->dos_name = std::string(name);
    file->host_path = target;
    file->replacement = std::move(replacement);
    file->original_descriptor = probe;
    for (const Backup& backup : backups_) {
      if (backup.source_target == target) {
        file->checks_loaded = true;
        file->loaded = backup.source_status;
        file->restore_from = backup.file->target();
      }
    }
    if (replaces_existing) {
      file->set_identity(original);
    }
    channels_[static_cast<std::size_t>(channel)] = std::move(file);
  } catch (const Failure& failure) {
    throw about(failure, name, target);
  }
}

void TextFiles::lock_for_run(std::string_view name) {
  std::string target;
  try {
    target = follow_links(host_path_of(resolve_name_only(name)));
    if (run_lock_ < 0) {
      const SysResult opened = host_.open_directory(platform::host_directory_of(target));
      if (!opened.ok()) {
        throw transfer_failure(opened.error);
      }
      const int descriptor = static_cast<int>(opened.value);
      const SysResult locked = host_.lock(descriptor);
      if (!locked.ok() && !locks_unsupported(locked.error)) {
        close_descriptor(host_, descriptor);
        if (locked.error == EWOULDBLOCK || locked.error == EAGAIN) {
          throw refusal(kPermissionDenied, Cause::kAnotherRun);
        }
        throw transfer_failure(locked.error);
      }
      run_lock_ = descriptor;
      locked_ = locked.ok();
    }
    std::string restore_from;
    if (platform::find_unfinished(host_, target, restore_from)) {
      throw refusal(kPathFileAccessError, Cause::kUnfinishedSave,
                    "restore it from " + (restore_from.empty() ? std::string("its backup") : restore_from) +
                        ", then remove " + platform::unfinished_marker_of(target));
    }
    if (locked_) {
      platform::remove_leftovers(host_, target);
    }
  } catch (const Failure& failure) {
    throw about(failure, name, target);
  }
}

std::string TextFiles::back_up(int channel, std::string_view backup_name) {
  std::string backup_path;
  try {
    OpenFile& source = open_file(channel);
    if (source.mode != FileMode::kInput) {
      throw Failure(kBadFileMode);
    }
    backup_path = host_path_of(resolve_name_only(backup_name));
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
    if (locked_) {
      platform::remove_leftovers(host_, backup_path);
    }

    auto backup = std::make_unique<platform::ReplacementFile>(host_, backup_path);
    platform::ReplacementResult result = backup->create(kReplacementPermissions);
    if (!result.ok()) {
      throw replacement_failure(result);
    }
    const SysResult copied = platform::copy_whole(host_, source.descriptor, backup->descriptor());
    if (!copied.ok()) {
      throw transfer_failure(copied.error);
    }
    result = backup->commit_copy_of(source.descriptor, source.identity);
    if (!result.ok()) {
      throw replacement_failure(result);
    }
    // A file backed up again in the same run is guarded by its latest copy.
    std::string source_target = follow_links(source.host_path);
    std::erase_if(backups_, [&](const Backup& earlier) { return earlier.source_target == source_target; });
    backups_.push_back({std::string(backup_name), std::move(backup), std::move(source_target), source.identity});
    return backup_path;
  } catch (const Failure& failure) {
    throw about(failure, backup_name, backup_path);
  }
}

std::string TextFiles::last_backup_path() const {
  return backups_.empty() ? std::string() : backups_.back().file->target();
}

void TextFiles::make_backups_durable() {
  for (Backup& backup : backups_) {
    const platform::ReplacementResult result = backup.file->make_durable();
    if (result.stage == platform::ReplacementStage::kChanged) {
      throw about(refusal(kPermissionDenied, Cause::kChangedSinceLoad,
                          "the backup was removed or replaced by another program since it was made; nothing "
                          "was saved"),
                  backup.dos_name, backup.file->target());
    }
    if (!result.ok()) {
      throw about(replacement_failure(result), backup.dos_name, backup.file->target());
    }
  }
}

std::optional<std::byte> TextFiles::peek_byte(OpenFile& file) {
  if (!fill_buffer(file)) {
    return std::nullopt;
  }
  const std::byte next = file.buffer[file.position];
  if (next == std::byte{kCtrlZ}) {
    // The end of the file as DOS marks it; it stays unread.
    file.at_end = true;
    return std::nullopt;
  }
  return next;
}

bool TextFiles::fill_buffer(OpenFile& file) {
  if (file.at_end) {
    return false;
  }
  if (file.position == file.length) {
    if (terminated()) {
      return false;
    }
    const SysResult read = host_.read(file.descriptor, file.buffer);
    if (!read.ok()) {
      throw about(transfer_failure(read.error), file.dos_name, file.host_path);
    }
    file.position = 0;
    file.length = static_cast<std::size_t>(read.value);
    if (file.length == 0) {
      file.at_end = true;
      return false;
    }
  }
  return true;
}

std::string TextFiles::read_line(int channel) {
  OpenFile& file = open_file(channel);
  if (file.mode != FileMode::kInput) {
    throw about(Failure(kInputPastEndOfFile), file.dos_name, file.host_path);
  }
  // The rules take whole runs of the buffer; a line may go on over several
  // buffer loads, and a CR at the end of one waits for the next to see
  // whether a LF follows it.
  LineRules rules;
  std::string line;
  while (fill_buffer(file)) {
    const std::string_view unread(reinterpret_cast<const char*>(file.buffer.data()) + file.position,
                                  file.length - file.position);
    const LineRules::Taken taken = rules.take(unread, [&line](std::string_view run) { line += run; });
    file.position += taken.consumed;
    if (taken.step == LineRules::Step::kLineEnded) {
      break;
    }
    if (taken.step == LineRules::Step::kFileEnded) {
      file.at_end = true;
      break;
    }
  }
  if (!rules.started()) {
    if (terminated_) {
      return {};
    }
    throw about(refusal(kInputPastEndOfFile, Cause::kEndsBeforeLine), file.dos_name, file.host_path);
  }
  const std::string_view kept = trim_line(line);
  if (kept.size() != line.size()) {
    line = std::string(kept);
  }
  return line;
}

FileBytes TextFiles::read_remaining_bytes(int channel) {
  OpenFile& file = open_file(channel);
  if (file.mode != FileMode::kInput) {
    throw about(Failure(kBadFileMode), file.dos_name, file.host_path);
  }
  // Sized from the file's length once, with a byte to spare to notice a file
  // that grew since it was opened; such a file makes the block grow.
  const std::size_t buffered = file.length - file.position;
  FileBytes bytes;
  std::size_t capacity = buffered + static_cast<std::size_t>(std::max(file.size_at_open, 0LL)) + 1;
  bytes.data = std::make_unique_for_overwrite<char[]>(capacity);
  platform::advise_huge_pages(bytes.data.get(), capacity);
  std::memcpy(bytes.data.get(), file.buffer.data() + file.position, buffered);
  bytes.size = buffered;
  file.position = file.length;
  for (;;) {
    if (bytes.size == capacity) {
      const std::size_t larger = std::max(capacity * 2, capacity + kFileBufferSize);
      auto grown = std::make_unique_for_overwrite<char[]>(larger);
      std::memcpy(grown.get(), bytes.data.get(), bytes.size);
      bytes.data = std::move(grown);
      capacity = larger;
    }
    if (terminated()) {
      break;
    }
    const std::size_t piece = std::min(capacity - bytes.size, kBulkReadPiece);
    const std::span<std::byte> into(reinterpret_cast<std::byte*>(bytes.data.get()) + bytes.size, piece);
    const SysResult read = host_.read(file.descriptor, into);
    if (!read.ok()) {
      throw about(transfer_failure(read.error), file.dos_name, file.host_path);
    }
    if (read.value == 0) {
      break;
    }
    bytes.size += static_cast<std::size_t>(read.value);
  }
  file.at_end = true;
  return bytes;
}

bool TextFiles::at_end_of_file(int channel) {
  OpenFile& file = open_file(channel);
  if (file.mode != FileMode::kInput) {
    throw Failure(kBadFileMode);
  }
  return !peek_byte(file).has_value();
}

void TextFiles::store_buffer(OpenFile& file) {
  if (file.mode == FileMode::kReplacement && terminated()) {
    // What was not yet stored is dropped with the replacement.
    file.length = 0;
    return;
  }
  if (file.empty_first) {
    const SysResult cut = host_.truncate(file.descriptor, 0);
    if (!cut.ok()) {
      throw transfer_failure(cut.error);
    }
    file.empty_first = false;
  }
  std::span<const std::byte> pending(file.buffer.data(), file.length);
  while (!pending.empty()) {
    const SysResult written = host_.write(file.descriptor, pending);
    if (!written.ok()) {
      throw transfer_failure(written.error);
    }
    if (written.value <= 0) {
      throw host_failure(kDiskFull, ENOSPC);
    }
    // A write may store only part of what it was given (a signal came);
    // the rest is offered again, and a full disk then says so.
    pending = pending.subspan(static_cast<std::size_t>(written.value));
  }
  file.length = 0;
}

void TextFiles::write_line(int channel, std::string_view text) { write_pieces(channel, {text, kLineEnd}); }

void TextFiles::write_whole_lines(int channel, std::string_view lines) { write_pieces(channel, {lines}); }

void TextFiles::write_pieces(int channel, std::initializer_list<std::string_view> pieces) {
  OpenFile& file = open_file(channel);
  if (file.mode == FileMode::kInput) {
    throw Failure(kBadFileMode);
  }
  try {
    for (std::string_view piece : pieces) {
      while (!piece.empty()) {
        if (file.length == file.buffer.size()) {
          store_buffer(file);
        }
        const std::size_t room = std::min(piece.size(), file.buffer.size() - file.length);
        std::memcpy(file.buffer.data() + file.length, piece.data(), room);
        file.length += room;
        piece.remove_prefix(room);
      }
    }
  } catch (const Failure& failure) {
    // The file is closed holding what was stored before.
    const Failure described = about(failure, file.dos_name, file.host_path);
    abandon(file);
    channels_[static_cast<std::size_t>(channel)].reset();
    throw described;
  }
}

void TextFiles::finish(OpenFile& file) {
  if (file.mode == FileMode::kInput) {
    // Nothing was changed; a failing close loses nothing.
    close_descriptor(host_, file.descriptor);
    file.descriptor = -1;
    return;
  }
  try {
    // With nothing written, this still cuts an emptied file.
    store_buffer(file);
    if (file.mode == FileMode::kReplacement && terminated_) {
      abandon(file);
      return;
    }
    if (file.mode == FileMode::kOutput) {
      const SysResult synced = host_.sync(file.descriptor);
      if (platform::sync_failed(synced)) {
        throw transfer_failure(synced.error);
      }
      const int descriptor = file.descriptor;
      file.descriptor = -1;
      const SysResult closed = close_descriptor(host_, descriptor);
      if (!closed.ok()) {
        throw transfer_failure(closed.error);
      }
      return;
    }
    const int original = file.original_descriptor;
    file.original_descriptor = -1;  // the commit closes it
    const platform::ReplacementResult result = file.replacement->commit(
        original, file.checks_loaded ? &file.loaded : nullptr,
        [this] {
          // The last point of return: from here on the old file is changed.
          if (terminated()) {
            return false;
          }
          make_backups_durable();
          return true;
        },
        file.restore_from);
    if (result.stage == platform::ReplacementStage::kStopped) {
      abandon(file);
      return;
    }
    if (result.stage == platform::ReplacementStage::kChanged) {
      throw refusal(kPermissionDenied, Cause::kChangedSinceLoad,
                    "the file was changed, replaced or removed by another program since it was loaded; it "
                    "was left as it is");
    }
    if (!result.ok()) {
      throw replacement_failure(result);
    }
    file.replacement.reset();
    file.descriptor = -1;
    // The file is now the one this save wrote: a later save in the same run
    // compares with that.
    for (Backup& backup : backups_) {
      if (backup.source_target == file.host_path) {
        FileStatus now;
        backup.source_status = host_.status(file.host_path, now).ok() ? now : FileStatus{};
      }
    }
  } catch (const Failure& failure) {
    const Failure described = about(failure, file.dos_name, file.host_path);
    abandon(file);
    throw described;
  }
}

void TextFiles::abandon(OpenFile& file) noexcept {
  if (file.original_descriptor >= 0) {
    close_descriptor(host_, file.original_descriptor);
    file.original_descriptor = -1;
  }
  if (file.replacement) {
    file.replacement->abandon();
    file.replacement.reset();
    file.descriptor = -1;
  }
  if (file.descriptor >= 0) {
    close_descriptor(host_, file.descriptor);
    file.descriptor = -1;
  }
}

void TextFiles::close_all_files() {
  std::optional<Failure> first_failure;
  for (auto& slot : channels_) {
    if (!slot) {
      continue;
    }
    std::unique_ptr<OpenFile> file = std::move(slot);
    try {
      finish(*file);
    } catch (const Failure& failure) {
      if (!first_failure) {
        first_failure = failure;
      }
    }
  }
  if (first_failure) {
    throw *first_failure;
  }
}

void TextFiles::close_all_files_at_exit() noexcept {
  for (auto& slot : channels_) {
    if (!slot) {
      continue;
    }
    std::unique_ptr<OpenFile> file = std::move(slot);
    if (file->mode == FileMode::kReplacement) {
      abandon(*file);
      continue;
    }
    try {
      finish(*file);
    } catch (...) {
      // Nothing can be reported any more; finish has closed the file.
    }
  }
  // A backup not yet on the disk stays so: a run that saved nothing has
  // left the conference file as it was.
  backups_.clear();
  if (run_lock_ >= 0) {
    close_descriptor(host_, run_lock_);
    run_lock_ = -1;
    locked_ = false;
  }
}

}  // namespace conftrade::console
