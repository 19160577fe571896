#include "platform/new_file.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/dos_paths.h"
#include "platform/signal_watch.h"

namespace conftrade::platform {
namespace {

constexpr std::string_view kHiddenMarker = ".conftrade-";
// Names tried for a hidden file; leftovers are removed under the lock, so
// only files of runs going on at once (none: they are locked out) or names
// that could not be removed take any.
constexpr int kNameAttempts = 1000;
// Owner and group for "keep what the file has".
constexpr unsigned kKeep = static_cast<unsigned>(-1);
// Private to the process until it is given what it stands for.
constexpr unsigned kPrivatePermissions = 0600;
constexpr unsigned kOwnerPermissions = 0700;
constexpr unsigned kSpecialBits = 07000;

bool refused(int error) { return error == EPERM || error == EACCES; }
// fchown says EPERM when the process may not give the file away.
bool owner_refused(int error) { return error == EPERM; }
bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }
bool unnamed_unsupported(int error) {
  return error == EOPNOTSUPP || error == ENOTSUP || error == EISDIR || error == EINVAL;
}

bool is_number(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string leftover_stem_of(const std::string& target) {
  // Built step by step: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + name.
  std::string hidden = ".";
  hidden += host_base_name(target);
  hidden += kHiddenMarker;
  return join_host_path(host_directory_of(target), hidden);
}

void remove_leftovers(HostFileSystem& host, std::initializer_list<std::string> targets) noexcept {
  try {
    struct Beside {
      std::string directory;
      std::string prefix;  // of the hidden names in it
      bool listed = false;
    };
    std::vector<Beside> all;
    for (const std::string& target : targets) {
      all.push_back({host_directory_of(target), host_base_name(leftover_stem_of(target))});
    }
    for (Beside& first : all) {
      if (first.listed) {
        continue;
      }
      for (Beside& beside : all) {
        beside.listed = beside.listed || beside.directory == first.directory;
      }
      std::vector<std::string> names;
      if (!host.list_directory(first.directory, names).ok()) {
        continue;
      }
      // Every target in this folder, from the one listing.
      for (const std::string& name : names) {
        for (Beside& beside : all) {
          if (beside.directory == first.directory && name.size() > beside.prefix.size() &&
              name.compare(0, beside.prefix.size(), beside.prefix) == 0 &&
              is_number(std::string_view(name).substr(beside.prefix.size()))) {
            (void)host.remove(join_host_path(first.directory, name));
            break;
          }
        }
      }
    }
  } catch (...) {
    // Out of memory for the names: they stay for the next run.
  }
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

SysResult sync_directory(HostFileSystem& host, const std::string& directory) {
  const SysResult opened = host.open_directory(directory);
  if (!opened.ok()) {
    return opened;
  }
  const Descriptor folder(host, opened);
  const SysResult synced = host.sync(folder.get());
  return sync_failed(synced) ? synced : SysResult{};
}

NewFile::NewFile(HostFileSystem& host, std::string target)
    : host_(host), target_(std::move(target)), directory_(host_directory_of(target_)) {}

NewFile::~NewFile() { abandon(); }

ReplacementResult NewFile::create() {
  const SysResult unnamed = host_.open(directory_, OpenMode::kCreateUnnamed, kPrivatePermissions);
  if (unnamed.ok()) {
    descriptor_ = Descriptor(host_, unnamed);
    unnamed_ = true;
    return {};
  }
  if (!unnamed_unsupported(unnamed.error)) {
    return failed(unnamed, ReplacementStage::kCreating);
  }
  const std::string stem = leftover_stem_of(target_);
  for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
    std::string path = stem + std::to_string(attempt);
    const SysResult created = host_.open(path, OpenMode::kCreate, kPrivatePermissions);
    if (created.ok()) {
      descriptor_ = Descriptor(host_, created);
      hidden_path_ = std::move(path);
      // A signal that ends the process takes it away with the run.
      (void)set_unfinished_file(hidden_path_);
      return {};
    }
    if (created.error != EEXIST) {
      return failed(created, ReplacementStage::kCreating);
    }
  }
  return {EEXIST, ReplacementStage::kCreating};
}

ReplacementResult NewFile::take_over(int from, const FileStatus& from_status, bool narrow_if_partial,
                                     Carried& carried) {
  // The owner first: a change of owner clears set-id bits.
  SysResult owned = host_.set_owner(descriptor_.get(), from_status.owner, from_status.group);
  if (owner_refused(owned.error)) {
    carried.owner = false;
    owned = host_.set_owner(descriptor_.get(), kKeep, from_status.group);
    if (owner_refused(owned.error)) {
      carried.group = false;
      owned = {};
    }
  }
  if (!owned.ok()) {
    return writing_failure(owned);
  }
  std::vector<std::string> names;
  const SysResult listed = host_.list_attributes(from, names);
  if (!listed.ok()) {
    return writing_failure(listed);
  }
  ReplacementResult result = take_attributes(from, names, carried);
  if (!result.ok()) {
    return result;
  }
  // What the new file got from elsewhere and the old one lacks (an access
  // list from the directory's default one) goes, or it would differ.
  result = drop_attributes_not_in(names, carried);
  if (!result.ok()) {
    return result;
  }
  // The mode last: until now the file was private, whatever an access list
  // given on the way would have opened.
  unsigned mode = carried.owner && carried.group ? from_status.mode : from_status.mode & ~kSpecialBits;
  if (narrow_if_partial && (!carried.group || !carried.attributes)) {
    mode &= kOwnerPermissions;
  }
  const SysResult moded = host_.set_mode(descriptor_.get(), mode);
  return moded.ok() ? ReplacementResult{} : writing_failure(moded);
}

ReplacementResult NewFile::take_attributes(int from, const std::vector<std::string>& names, Carried& carried) {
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
    const SysResult set = host_.set_attribute(descriptor_.get(), name, value);
    if (refused(set.error) || unsupported(set.error)) {
      carried.attributes = false;
    } else if (!set.ok()) {
      return writing_failure(set);
    }
  }
  return {};
}

ReplacementResult NewFile::drop_attributes_not_in(const std::vector<std::string>& names, Carried& carried) {
  std::vector<std::string> own;
  const SysResult own_listed = host_.list_attributes(descriptor_.get(), own);
  if (!own_listed.ok()) {
    return writing_failure(own_listed);
  }
  for (const std::string& name : own) {
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      continue;
    }
    const SysResult removed = host_.remove_attribute(descriptor_.get(), name);
    if (refused(removed.error) || unsupported(removed.error)) {
      carried.attributes = false;
    } else if (!removed.ok() && removed.error != ENODATA) {
      return writing_failure(removed);
    }
  }
  return {};
}

ReplacementResult NewFile::give_name() {
  // Named only now, the moment before the rename: a run killed earlier
  // leaves nothing behind.
  const std::string stem = leftover_stem_of(target_);
  for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
    std::string path = stem + std::to_string(attempt);
    const SysResult linked = host_.link(descriptor_.get(), path);
    if (linked.ok()) {
      hidden_path_ = std::move(path);
      (void)set_unfinished_file(hidden_path_);
      return {};
    }
    if (linked.error != EEXIST) {
      return writing_failure(linked);
    }
  }
  return {EEXIST, ReplacementStage::kCreating};
}

ReplacementResult NewFile::rename_into_place() {
  if (unnamed_ && hidden_path_.empty()) {
    const ReplacementResult named = give_name();
    if (!named.ok()) {
      return named;
    }
  }
  // From the rename on, the name is the real file's.
  clear_unfinished_file();
  const SysResult renamed = host_.rename(hidden_path_, target_);
  if (!renamed.ok()) {
    (void)set_unfinished_file(hidden_path_);
    return writing_failure(renamed);
  }
  hidden_path_.clear();
  renamed_ = true;
  return {};
}

SysResult NewFile::close() { return descriptor_.close(); }

void NewFile::abandon() noexcept {
  descriptor_.reset();
  if (!hidden_path_.empty()) {
    (void)host_.remove(hidden_path_);
    hidden_path_.clear();
    clear_unfinished_file();
  }
}

}  // namespace conftrade::platform
