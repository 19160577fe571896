#include "platform/replacement_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/dos_paths.h"
#include "platform/signal_watch.h"

namespace conftrade::platform {
namespace {

constexpr std::string_view kHiddenMarker = ".conftrade-";
constexpr std::string_view kUnfinishedSuffix = "unfinished";
// Names tried for a hidden file; leftovers are removed under the lock, so
// only files of runs going on at once (none: they are locked out) or names
// that could not be removed take any.
constexpr int kNameAttempts = 1000;
// Owner and group for "keep what the file has".
constexpr unsigned kKeep = static_cast<unsigned>(-1);
constexpr unsigned kOwnerPermissions = 0700;
constexpr unsigned kSpecialBits = 07000;

ReplacementResult failed(const SysResult& result, ReplacementStage stage) { return {result.error, stage}; }
ReplacementResult writing_failure(const SysResult& result) { return failed(result, ReplacementStage::kWriting); }
ReplacementResult changed() { return {ESTALE, ReplacementStage::kChanged}; }

bool refused(int error) { return error == EPERM || error == EACCES; }
// fchown says EPERM when the process may not give the file away.
bool owner_refused(int error) { return error == EPERM; }
bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

bool is_number(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}


}  // namespace

SysResult write_all(HostFileSystem& host, int descriptor, std::string_view text) {
  std::span<const std::byte> pending(reinterpret_cast<const std::byte*>(text.data()), text.size());
  while (!pending.empty()) {
    const SysResult written = host.write(descriptor, pending);
    if (!written.ok()) {
      return written;
    }
    if (written.value <= 0) {
      return {0, ENOSPC};
    }
    pending = pending.subspan(static_cast<std::size_t>(written.value));
  }
  return {};
}

std::string leftover_stem_of(const std::string& target) {
  // Built step by step: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + name.
  std::string hidden = ".";
  hidden += host_base_name(target);
  hidden += kHiddenMarker;
  return join_host_path(host_directory_of(target), hidden);
}

std::string unfinished_marker_of(const std::string& target) {
  return leftover_stem_of(target) + std::string(kUnfinishedSuffix);
}

void remove_leftovers(HostFileSystem& host, const std::string& target) noexcept {
  try {
    const std::string stem = leftover_stem_of(target);
    const std::string prefix = host_base_name(stem);
    std::vector<std::string> names;
    if (!host.list_directory(host_directory_of(target), names).ok()) {
      return;
    }
    for (const std::string& name : names) {
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          is_number(std::string_view(name).substr(prefix.size()))) {
        (void)host.remove(join_host_path(host_directory_of(target), name));
      }
    }
  } catch (...) {
    // Out of memory for the names: they stay for the next run.
  }
}

bool find_unfinished(HostFileSystem& host, const std::string& target, std::string& restore_from) {
  const std::string marker = unfinished_marker_of(target);
  FileStatus status;
  if (!host.status(marker, status, /*follow_links=*/false).ok()) {
    return false;
  }
  restore_from.clear();
  const SysResult opened = host.open(marker, OpenMode::kRead);
  if (opened.ok()) {
    const int descriptor = static_cast<int>(opened.value);
    std::array<std::byte, 4096> buffer;
    const SysResult read = host.read(descriptor, buffer);
    if (read.ok()) {
      restore_from.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(read.value));
      while (!restore_from.empty() && (restore_from.back() == '\n' || restore_from.back() == '\r')) {
        restore_from.pop_back();
      }
    }
    (void)host.close(descriptor);
  }
  return true;
}

bool same_file_unchanged(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns &&
         a.changed_ns == b.changed_ns;
}

bool sync_failed(const SysResult& result) {
  return !result.ok() && result.error != EINVAL && result.error != ENOTSUP && result.error != EOPNOTSUPP;
}

SysResult copy_whole(HostFileSystem& host, int from, int to, long long from_offset) {
  for (;;) {
    const SysResult copied = host.copy(from, from_offset, to);
    if (!copied.ok() || copied.value == 0) {
      return copied;
    }
    from_offset += copied.value;
  }
}

ReplacementFile::ReplacementFile(HostFileSystem& host, std::string target)
    : host_(host), target_(std::move(target)), directory_(host_directory_of(target_)) {}

ReplacementFile::~ReplacementFile() { abandon(); }

ReplacementResult ReplacementFile::create(unsigned permissions) {
  const SysResult unnamed = host_.open(directory_, OpenMode::kCreateUnnamed, permissions);
  if (unnamed.ok()) {
    descriptor_ = static_cast<int>(unnamed.value);
    unnamed_ = true;
    return {};
  }
  if (unnamed.error != EOPNOTSUPP && unnamed.error != ENOTSUP && unnamed.error != EISDIR &&
      unnamed.error != EINVAL) {
    return failed(unnamed, ReplacementStage::kCreating);
  }
  const std::string stem = leftover_stem_of(target_);
  for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
    std::string path = stem + std::to_string(attempt);
    const SysResult created = host_.open(path, OpenMode::kCreate, permissions);
    if (created.ok()) {
      descriptor_ = static_cast<int>(created.value);
      temporary_path_ = std::move(path);
      // A signal that ends the process takes it away with the run.
      (void)set_unfinished_file(temporary_path_);
      return {};
    }
    if (created.error != EEXIST) {
      return failed(created, ReplacementStage::kCreating);
    }
  }
  return {EEXIST, ReplacementStage::kCreating};
}

ReplacementResult ReplacementFile::take_over(int from, const FileStatus& from_status, Carried& carried) {
  ReplacementResult result = take_owner_and_mode(from_status, carried);
  if (!result.ok()) {
    return result;
  }
  std::vector<std::string> names;
  const SysResult listed = host_.list_attributes(from, names);
  if (!listed.ok()) {
    return writing_failure(listed);
  }
  result = take_attributes(from, names, carried);
  if (!result.ok()) {
    return result;
  }
  // What the new file got from elsewhere and the old one lacks (an access
  // list from the directory's default one) goes, or it would differ.
  return drop_attributes_not_in(names, carried);
}

ReplacementResult ReplacementFile::take_owner_and_mode(const FileStatus& from_status, Carried& carried) {
  // The owner first: a change of owner clears the set-id bits the mode then
  // gives back.
  SysResult owned = host_.set_owner(descriptor_, from_status.owner, from_status.group);
  if (owner_refused(owned.error)) {
    carried.owner = false;
    owned = host_.set_owner(descriptor_, kKeep, from_status.group);
    if (owner_refused(owned.error)) {
      carried.group = false;
      owned = {};
    }
  }
  if (!owned.ok()) {
    return writing_failure(owned);
  }
  // Set-id bits only go with the owner and group they name.
  const unsigned mode = carried.owner && carried.group ? from_status.mode : from_status.mode & ~kSpecialBits;
  const SysResult moded = host_.set_mode(descriptor_, mode);
  if (!moded.ok()) {
    return writing_failure(moded);
  }
  return {};
}

ReplacementResult ReplacementFile::take_attributes(int from, const std::vector<std::string>& names,
                                                   Carried& carried) {
  for (const std::string& name : names) {
    std::string value;
    const SysResult got = host_.get_attribute(from, name, value);
    if (got.error == ENODATA) {
      continue;  // removed since the list was made
    }
    if (refused(got.error)) {
      carried.attributes = false;
      continue;
    }
    if (!got.ok()) {
      return writing_failure(got);
    }
    const SysResult set = host_.set_attribute(descriptor_, name, value);
    if (refused(set.error) || unsupported(set.error)) {
      carried.attributes = false;
    } else if (!set.ok()) {
      return writing_failure(set);
    }
  }
  return {};
}

ReplacementResult ReplacementFile::drop_attributes_not_in(const std::vector<std::string>& names, Carried& carried) {
  std::vector<std::string> own;
  const SysResult own_listed = host_.list_attributes(descriptor_, own);
  if (!own_listed.ok()) {
    return writing_failure(own_listed);
  }
  for (const std::string& name : own) {
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      continue;
    }
    const SysResult removed = host_.remove_attribute(descriptor_, name);
    if (refused(removed.error) || unsupported(removed.error)) {
      carried.attributes = false;
    } else if (!removed.ok() && removed.error != ENODATA) {
      return writing_failure(removed);
    }
  }
  return {};
}

ReplacementResult ReplacementFile::sync_directory() {
  const SysResult opened = host_.open_directory(directory_);
  if (!opened.ok()) {
    return writing_failure(opened);
  }
  const int descriptor = static_cast<int>(opened.value);
  const SysResult synced = host_.sync(descriptor);
  (void)host_.close(descriptor);
  if (sync_failed(synced)) {
    return writing_failure(synced);
  }
  return {};
}

ReplacementResult ReplacementFile::rename_into_place() {
  if (unnamed_ && temporary_path_.empty()) {
    // Named only now, the moment before the rename: a run killed earlier
    // leaves nothing behind.
    const std::string stem = leftover_stem_of(target_);
    for (int attempt = 1; attempt <= kNameAttempts && temporary_path_.empty(); ++attempt) {
      std::string path = stem + std::to_string(attempt);
      const SysResult linked = host_.link(descriptor_, path);
      if (linked.ok()) {
        temporary_path_ = std::move(path);
        (void)set_unfinished_file(temporary_path_);
      } else if (linked.error != EEXIST) {
        return writing_failure(linked);
      }
    }
    if (temporary_path_.empty()) {
      return {EEXIST, ReplacementStage::kCreating};
    }
  }
  // Closed before the rename, so that a close that reports a lost write
  // still stops it.
  const int descriptor = descriptor_;
  descriptor_ = -1;
  const SysResult closed = host_.close(descriptor);
  if (!closed.ok()) {
    return writing_failure(closed);
  }
  // From the rename on, the name is the real file's.
  clear_unfinished_file();
  const SysResult renamed = host_.rename(temporary_path_, target_);
  if (!renamed.ok()) {
    (void)set_unfinished_file(temporary_path_);
    return writing_failure(renamed);
  }
  temporary_path_.clear();
  return {};
}

ReplacementResult ReplacementFile::copy_in_place(int& original, const std::string& restore_from) {
  // The new content: the open new file, or, once it was closed for a rename
  // that could not be made, the same file under its hidden name.
  int source = descriptor_;
  if (source < 0) {
    const SysResult reopened = host_.open(temporary_path_, OpenMode::kRead);
    if (!reopened.ok()) {
      return failed(reopened, ReplacementStage::kOpening);
    }
    source = descriptor_ = static_cast<int>(reopened.value);
  }
  FileStatus written;
  const SysResult described = host_.descriptor_status(source, written);
  if (!described.ok()) {
    return failed(described, ReplacementStage::kDescribing);
  }
  const std::string marker = unfinished_marker_of(target_);
  const SysResult made = host_.open(marker, OpenMode::kCreate, 0600);
  if (!made.ok()) {
    return failed(made, made.error == EEXIST ? ReplacementStage::kWriting : ReplacementStage::kCreating);
  }
  const int marker_descriptor = static_cast<int>(made.value);
  SysResult step = write_all(host_, marker_descriptor, restore_from + "\n");
  if (step.ok()) {
    step = host_.sync(marker_descriptor);
    if (!sync_failed(step)) {
      step = {};
    }
  }
  const SysResult marker_closed = host_.close(marker_descriptor);
  if (step.ok()) {
    step = marker_closed;
  }
  ReplacementResult result = step.ok() ? sync_directory() : writing_failure(step);
  if (!result.ok()) {
    (void)host_.remove(marker);
    return result;
  }

  step = copy_whole(host_, source, original);
  if (step.ok()) {
    step = host_.truncate(original, written.size);
  }
  if (step.ok()) {
    step = host_.sync(original);
    if (!sync_failed(step)) {
      step = {};
    }
  }
  // Its close can still tell of a write that did not reach the disk.
  const SysResult closed = host_.close(original);
  original = -1;
  if (step.ok()) {
    step = closed;
  }
  if (!step.ok()) {
    // The marker stays: the target may hold a mix of old and new.
    return writing_failure(step);
  }
  const SysResult removed = host_.remove(marker);
  if (!removed.ok()) {
    return writing_failure(removed);
  }
  return sync_directory();
}

ReplacementResult ReplacementFile::commit(int original, const FileStatus* expected,
                                          const std::function<bool()>& before_replacing,
                                          const std::string& restore_from) {
  // Closed here unless the in-place copy, which writes into it, closes it.
  struct Closer {
    ReplacementFile& file;
    int& descriptor;
    ~Closer() { file.close_quietly(descriptor); }
  } original_file{*this, original};

  bool in_place = false;
  if (original >= 0) {
    const ReplacementResult result = take_over_original(original, expected, in_place);
    if (!result.ok()) {
      return result;
    }
  } else if (expected != nullptr) {
    return changed();
  }

  const SysResult synced = host_.sync(descriptor_);
  if (sync_failed(synced)) {
    return writing_failure(synced);
  }
  if (before_replacing && !before_replacing()) {
    return {.error = ECANCELED, .stage = ReplacementStage::kStopped};
  }
  if (expected != nullptr) {
    const ReplacementResult unchanged = require_target_unchanged(*expected);
    if (!unchanged.ok()) {
      return unchanged;
    }
  }
  if (!in_place) {
    const ReplacementResult renamed = rename_into_place();
    if (renamed.ok()) {
      return sync_directory();
    }
    // A target that is a mount point of its own, or on another file system
    // than its directory: nothing can be renamed over it.
    if ((renamed.error != EBUSY && renamed.error != EXDEV) || temporary_path_.empty()) {
      return renamed;
    }
  }
  return copy_in_place(original, restore_from);
}

ReplacementResult ReplacementFile::take_over_original(int original, const FileStatus* expected, bool& in_place) {
  FileStatus status;
  const SysResult described = host_.descriptor_status(original, status);
  if (!described.ok()) {
    return failed(described, ReplacementStage::kDescribing);
  }
  if (expected != nullptr && !same_file_unchanged(*expected, status)) {
    return changed();
  }
  Carried carried;
  const ReplacementResult result = take_over(original, status, carried);
  if (!result.ok()) {
    return result;
  }
  in_place = !carried.owner || !carried.group || !carried.attributes || status.links > 1;
  return {};
}

ReplacementResult ReplacementFile::require_target_unchanged(const FileStatus& expected) {
  // The name may lead to another file by now.
  FileStatus now;
  const SysResult looked = host_.status(target_, now);
  if (looked.error == ENOENT || (looked.ok() && !same_file_unchanged(expected, now))) {
    return changed();
  }
  if (!looked.ok()) {
    return failed(looked, ReplacementStage::kOpening);
  }
  return {};
}

ReplacementResult ReplacementFile::commit_copy_of(int source, const FileStatus& source_status) {
  Carried carried;
  ReplacementResult result = take_over(source, source_status, carried);
  if (!result.ok()) {
    return result;
  }
  if (!carried.group || !carried.attributes) {
    const SysResult narrowed = host_.set_mode(descriptor_, source_status.mode & kOwnerPermissions);
    if (!narrowed.ok()) {
      return writing_failure(narrowed);
    }
  }
  FileStatus made;
  const SysResult described = host_.descriptor_status(descriptor_, made);
  if (!described.ok()) {
    return failed(described, ReplacementStage::kDescribing);
  }
  device_ = made.device;
  inode_ = made.inode;
  result = rename_into_place();
  durable_ = !result.ok();
  return result;
}

ReplacementResult ReplacementFile::make_durable() {
  if (durable_) {
    return {};
  }
  const SysResult opened = host_.open(target_, OpenMode::kRead);
  if (opened.error == ENOENT) {
    return changed();
  }
  if (!opened.ok()) {
    return failed(opened, ReplacementStage::kOpening);
  }
  int descriptor = static_cast<int>(opened.value);
  FileStatus status;
  const SysResult described = host_.descriptor_status(descriptor, status);
  ReplacementResult result;
  if (!described.ok()) {
    result = failed(described, ReplacementStage::kDescribing);
  } else if (status.device != device_ || status.inode != inode_) {
    result = changed();
  } else {
    const SysResult synced = host_.sync(descriptor);
    if (sync_failed(synced)) {
      result = writing_failure(synced);
    }
  }
  close_quietly(descriptor);
  if (result.ok()) {
    result = sync_directory();
  }
  durable_ = result.ok();
  return result;
}

void ReplacementFile::close_quietly(int& descriptor) noexcept {
  if (descriptor >= 0) {
    (void)host_.close(descriptor);
    descriptor = -1;
  }
}

void ReplacementFile::abandon() noexcept {
  close_quietly(descriptor_);
  if (!temporary_path_.empty()) {
    (void)host_.remove(temporary_path_);
    temporary_path_.clear();
    clear_unfinished_file();
  }
}

}  // namespace conftrade::platform
