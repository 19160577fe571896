/*
 * Passes file calls on to a real file system and makes chosen ones fail, so that tests can reach
 * error paths. Each operation first goes through count, which numbers the call and looks for an
 * armed fault; a struck call returns the fault's error and, close excepted, does not reach the
 * real files. Counted faults are armed relative to the calls made so far, and some operations
 * share one kind and thus one counter. Renames can also fail by their target name, and can set off
 * an action once done.
 */
#include "support/faulty_file_system.h"

namespace conftrade::testing {

using platform::SysResult;

// nth counts from this moment, 1 being the next call: after 3 writes, nth 2 for kWrite strikes the
// fifth. Without a kind, calls of every kind count towards nth.
void FaultyFileSystem::fail(std::optional<FileCall> call, int nth, int error) {
  const int base = call ? counts_[index(*call)] : total_;
  faults_.push_back({call, base + nth, error, false});
}

// Strikes every call of the kind until heal; at_count is not looked at.
void FaultyFileSystem::fail_always(FileCall call, int error) { faults_.push_back({call, 0, error, true}); }

// Counted like fail. There is one such slot, so a second call replaces the first.
void FaultyFileSystem::shorten_write(int nth) { short_write_at_ = counts_[index(FileCall::kWrite)] + nth; }

// Disarms the faults but keeps the counters, struck_ and a pending after_rename_ action.
void FaultyFileSystem::heal() {
  faults_.clear();
  rename_faults_.clear();
  short_write_at_.reset();
}

void FaultyFileSystem::reset_counts() {
  // Armed faults keep their place relative to the calls still to come.
  for (Fault& fault : faults_) {
    // A fault due at write 5 with 3 writes made becomes 2. One already spent drops to 0 or below
    // and cannot match again, as counting restarts at 1.
    fault.at_count -= fault.call ? counts_[index(*fault.call)] : total_;
  }
  if (short_write_at_) {
    *short_write_at_ -= counts_[index(FileCall::kWrite)];
  }
  // Only now, as the steps above subtract the old counts.
  counts_.fill(0);
  total_ = 0;
}

// Counts the call and gives the error it must fail with, or 0 to let it through. Both counters go
// up first, so a refused call counts too. The first matching fault in arming order wins, and a
// call is struck once even if more match.
int FaultyFileSystem::count(FileCall call) {
  const int count_of_kind = ++counts_[index(call)];
  const int count_of_all = ++total_;
  for (const Fault& fault : faults_) {
    const bool kind_matches = !fault.call || *fault.call == call;
    if (!kind_matches) {
      continue;
    }
    if (fault.always || fault.at_count == (fault.call ? count_of_kind : count_of_all)) {
      ++struck_;
      return fault.error;
    }
  }
  return 0;
}

SysResult FaultyFileSystem::open(const std::string& path, platform::OpenMode mode, unsigned permissions) {
  if (const int error = count(FileCall::kOpen)) {
    return {0, error};
  }
  return real_.open(path, mode, permissions);
}

SysResult FaultyFileSystem::read(int descriptor, std::span<std::byte> buffer) {
  if (const int error = count(FileCall::kRead)) {
    return {0, error};
  }
  return real_.read(descriptor, buffer);
}

SysResult FaultyFileSystem::write(int descriptor, std::span<const std::byte> data) {
  if (const int error = count(FileCall::kWrite)) {
    return {0, error};
  }
  // count has already numbered this write, so the counter is its own number. Half of 7 bytes is 3;
  // a single byte would halve to an empty write, so it goes through whole.
  if (short_write_at_ && *short_write_at_ == counts_[index(FileCall::kWrite)] && data.size() > 1) {
    ++struck_;
    return real_.write(descriptor, data.first(data.size() / 2));
  }
  return real_.write(descriptor, data);
}

SysResult FaultyFileSystem::seek(int descriptor, long long offset) {
  if (const int error = count(FileCall::kSeek)) {
    return {0, error};
  }
  return real_.seek(descriptor, offset);
}

SysResult FaultyFileSystem::reserve(int descriptor, long long length) {
  if (const int error = count(FileCall::kReserve)) {
    return {0, error};
  }
  return real_.reserve(descriptor, length);
}

SysResult FaultyFileSystem::write_barriers(int descriptor, platform::WriteBarriers& barriers) {
  if (const int error = count(FileCall::kBarriers)) {
    return {0, error};
  }
  return real_.write_barriers(descriptor, barriers);
}

SysResult FaultyFileSystem::truncate(int descriptor, long long length) {
  if (const int error = count(FileCall::kTruncate)) {
    return {0, error};
  }
  return real_.truncate(descriptor, length);
}

SysResult FaultyFileSystem::sync(int descriptor) {
  if (const int error = count(FileCall::kSync)) {
    return {0, error};
  }
  return real_.sync(descriptor);
}

SysResult FaultyFileSystem::close(int descriptor) {
  // The real close is made even when struck, so the descriptor does not leak; only the result is
  // replaced.
  const int error = count(FileCall::kClose);
  const SysResult result = real_.close(descriptor);
  return error != 0 ? SysResult{0, error} : result;
}

// Shares kOpen with open, so directories count towards the nth open.
SysResult FaultyFileSystem::open_directory(const std::string& path) {
  if (const int error = count(FileCall::kOpen)) {
    return {0, error};
  }
  return real_.open_directory(path);
}

SysResult FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (const int error = count(FileCall::kRename)) {
    return {0, error};
  }
  for (auto fault = rename_faults_.begin(); fault != rename_faults_.end(); ++fault) {
    if (fault->to == to) {
      // Copied first, as erase ends the life of the fault it came from.
      const int error = fault->error;
      if (fault->once) {
        rename_faults_.erase(fault);
      }
      ++struck_;
      return {0, error};
    }
  }
  const SysResult renamed = real_.rename(from, to);
  if (renamed.ok() && after_rename_ && to == rename_target_) {
    // Moved out and cleared before it runs, so that a rename made by the action itself does not
    // set it off again, and an action it arms is not wiped.
    const std::function<void()> action = std::move(after_rename_);
    after_rename_ = nullptr;
    action();
  }
  return renamed;
}

// Counts as kRename, but the faults by target name and the after-rename action do not apply.
SysResult FaultyFileSystem::exchange(const std::string& a, const std::string& b) {
  if (const int error = count(FileCall::kRename)) {
    return {0, error};
  }
  return real_.exchange(a, b);
}

SysResult FaultyFileSystem::remove(const std::string& path) {
  if (const int error = count(FileCall::kRemove)) {
    return {0, error};
  }
  return real_.remove(path);
}

SysResult FaultyFileSystem::status(const std::string& path, platform::FileStatus& status, bool follow_links) {
  if (const int error = count(FileCall::kStatus)) {
    return {0, error};
  }
  return real_.status(path, status, follow_links);
}

SysResult FaultyFileSystem::descriptor_status(int descriptor, platform::FileStatus& status) {
  if (const int error = count(FileCall::kStatus)) {
    return {0, error};
  }
  return real_.descriptor_status(descriptor, status);
}

SysResult FaultyFileSystem::set_mode(int descriptor, unsigned mode) {
  if (const int error = count(FileCall::kSetMode)) {
    return {0, error};
  }
  return real_.set_mode(descriptor, mode);
}

SysResult FaultyFileSystem::set_owner(int descriptor, unsigned owner, unsigned group) {
  if (const int error = count(FileCall::kSetOwner)) {
    return {0, error};
  }
  return real_.set_owner(descriptor, owner, group);
}

SysResult FaultyFileSystem::read_link(const std::string& path, std::string& target) {
  if (const int error = count(FileCall::kReadLink)) {
    return {0, error};
  }
  return real_.read_link(path, target);
}

SysResult FaultyFileSystem::list_directory(const std::string& path, std::vector<std::string>& names) {
  if (const int error = count(FileCall::kListDirectory)) {
    return {0, error};
  }
  return real_.list_directory(path, names);
}

SysResult FaultyFileSystem::link(int descriptor, const std::string& path) {
  if (const int error = count(FileCall::kLink)) {
    return {0, error};
  }
  return real_.link(descriptor, path);
}

SysResult FaultyFileSystem::copy(int from, long long from_offset, int to) {
  if (const int error = count(FileCall::kCopy)) {
    return {0, error};
  }
  return real_.copy(from, from_offset, to);
}

SysResult FaultyFileSystem::copy_range(int from, long long from_offset, long long length, int to) {
  if (const int error = count(FileCall::kCopy)) {
    return {0, error};
  }
  return real_.copy_range(from, from_offset, length, to);
}

// Shares its kind with get_attribute: with one list before the gets, nth 2 strikes the first get.
SysResult FaultyFileSystem::list_attributes(int descriptor, std::vector<std::string>& names) {
  if (const int error = count(FileCall::kReadAttributes)) {
    return {0, error};
  }
  return real_.list_attributes(descriptor, names);
}

SysResult FaultyFileSystem::get_attribute(int descriptor, const std::string& name, std::string& value) {
  if (const int error = count(FileCall::kReadAttributes)) {
    return {0, error};
  }
  return real_.get_attribute(descriptor, name, value);
}

SysResult FaultyFileSystem::set_attribute(int descriptor, const std::string& name, const std::string& value) {
  if (const int error = count(FileCall::kWriteAttribute)) {
    return {0, error};
  }
  return real_.set_attribute(descriptor, name, value);
}

// Shares kWriteAttribute with set_attribute, so sets and removals are numbered together.
SysResult FaultyFileSystem::remove_attribute(int descriptor, const std::string& name) {
  if (const int error = count(FileCall::kWriteAttribute)) {
    return {0, error};
  }
  return real_.remove_attribute(descriptor, name);
}

SysResult FaultyFileSystem::lock(int descriptor) {
  if (const int error = count(FileCall::kLock)) {
    return {0, error};
  }
  return real_.lock(descriptor);
}

}  // namespace conftrade::testing
