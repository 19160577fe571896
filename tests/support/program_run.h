#pragma once
// What the whole-program tests share: the run's outcome told briefly, a file
// system that keeps a trace of the calls made through it, a keyboard that can
// act between two keys, and looks at the process's descriptors and at a
// directory. Header only: it is used by
// the program's own tests, which link the whole program.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/error_words.h"
#include "app/program.h"
#include "app/run_end.h"
#include "console/console.h"
#include "console/failure.h"
#include "platform/host_file_system.h"
#include "platform/keyboard.h"
#include "support/fake_host.h"
#include "support/faulty_file_system.h"
#include "support/scratch_directory.h"

namespace conftrade::testing {

// How a run ended, in the terms the tests check.
struct RunOutcome {
  int exit_status = 0;
  app::RunEnd end = app::RunEnd::kLeft;
  // The error number that reached the error trap; nullopt when the run ended
  // without a failure.
  std::optional<int> trapped_error_number;
  // What the failure's words add: what was found, what state the file is in.
  std::string detail;
  // The whole words for the failure, as the line after the run gives them.
  std::string words;
};

// The whole program run on console, told as a RunOutcome.
inline RunOutcome run_program_with_outcome(console::Console& console) {
  const app::RunResult result = app::run_program(console);
  RunOutcome outcome;
  outcome.exit_status = result.exit_status();
  outcome.end = result.end;
  if (result.failure) {
    outcome.trapped_error_number = result.failure->error_number();
    outcome.detail = result.failure->context().detail;
    outcome.words = app::failure_words(*result.failure, {});
  }
  return outcome;
}

// One call as it reached the file system.
struct TracedCall {
  testing::FileCall call = testing::FileCall::kOpen;
  std::optional<platform::OpenMode> mode;  // opens of files only
  bool on_directory = false;               // open_directory
  bool on_descriptor = false;              // descriptor_status
  // The descriptor the call works on came from an open of a new file just
  // before it (descriptor_status right after a create).
  bool right_after_create = false;
  // close: something was written to the descriptor.
  bool descriptor_written = false;
  std::string path;
};

// Forwards every call to another file system and keeps a trace of them.
class TracingFileSystem final : public platform::HostFileSystem {
 public:
  explicit TracingFileSystem(platform::HostFileSystem& real) : real_(real) {}

  [[nodiscard]] const std::vector<TracedCall>& trace() const { return trace_; }

  platform::SysResult open(const std::string& path, platform::OpenMode mode, unsigned permissions = 0666) override {
    TracedCall& traced = add(testing::FileCall::kOpen, path);
    traced.mode = mode;
    const platform::SysResult result = real_.open(path, mode, permissions);
    if (result.ok()) {
      written_[static_cast<int>(result.value)] = false;
      if (mode == platform::OpenMode::kCreate || mode == platform::OpenMode::kCreateUnnamed) {
        created_ = static_cast<int>(result.value);
      }
    }
    return result;
  }
  platform::SysResult read(int descriptor, std::span<std::byte> buffer) override {
    add(testing::FileCall::kRead, {});
    return real_.read(descriptor, buffer);
  }
  platform::SysResult write(int descriptor, std::span<const std::byte> data) override {
    add(testing::FileCall::kWrite, {});
    written_[descriptor] = true;
    return real_.write(descriptor, data);
  }
  platform::SysResult truncate(int descriptor, long long length) override {
    add(testing::FileCall::kTruncate, {});
    written_[descriptor] = true;
    return real_.truncate(descriptor, length);
  }
  platform::SysResult seek(int descriptor, long long offset) override {
    add(testing::FileCall::kSeek, {});
    return real_.seek(descriptor, offset);
  }
  platform::SysResult reserve(int descriptor, long long length) override {
    add(testing::FileCall::kReserve, {});
    written_[descriptor] = true;
    return real_.reserve(descriptor, length);
  }
  platform::SysResult write_barriers(int descriptor, platform::WriteBarriers& barriers) override {
    add(testing::FileCall::kBarriers, {});
    return real_.write_barriers(descriptor, barriers);
  }
  platform::SysResult sync(int descriptor) override {
    add(testing::FileCall::kSync, {});
    return real_.sync(descriptor);
  }
  platform::SysResult close(int descriptor) override {
    TracedCall& traced = add(testing::FileCall::kClose, {});
    traced.descriptor_written = written_[descriptor];
    written_.erase(descriptor);
    return real_.close(descriptor);
  }
  platform::SysResult open_directory(const std::string& path) override {
    add(testing::FileCall::kOpen, path).on_directory = true;
    const platform::SysResult result = real_.open_directory(path);
    if (result.ok()) {
      written_[static_cast<int>(result.value)] = false;
    }
    return result;
  }
  platform::SysResult rename(const std::string& from, const std::string& to) override {
    add(testing::FileCall::kRename, to);
    return real_.rename(from, to);
  }
  platform::SysResult remove(const std::string& path) override {
    add(testing::FileCall::kRemove, path);
    return real_.remove(path);
  }
  platform::SysResult status(const std::string& path, platform::FileStatus& status, bool follow_links = true) override {
    add(testing::FileCall::kStatus, path);
    return real_.status(path, status, follow_links);
  }
  platform::SysResult descriptor_status(int descriptor, platform::FileStatus& status) override {
    const bool after_create =
        created_ == descriptor && !trace_.empty() && trace_.back().call == testing::FileCall::kOpen;
    TracedCall& traced = add(testing::FileCall::kStatus, {});
    traced.on_descriptor = true;
    traced.right_after_create = after_create;
    return real_.descriptor_status(descriptor, status);
  }
  platform::SysResult set_mode(int descriptor, unsigned mode) override {
    add(testing::FileCall::kSetMode, {});
    return real_.set_mode(descriptor, mode);
  }
  platform::SysResult set_owner(int descriptor, unsigned owner, unsigned group) override {
    add(testing::FileCall::kSetOwner, {});
    return real_.set_owner(descriptor, owner, group);
  }
  platform::SysResult link(int descriptor, const std::string& path) override {
    add(testing::FileCall::kLink, path);
    return real_.link(descriptor, path);
  }
  platform::SysResult copy(int from, long long from_offset, int to) override {
    add(testing::FileCall::kCopy, {});
    written_[to] = true;
    return real_.copy(from, from_offset, to);
  }
  platform::SysResult copy_range(int from, long long from_offset, long long length, int to) override {
    add(testing::FileCall::kCopy, {});
    written_[to] = true;
    return real_.copy_range(from, from_offset, length, to);
  }
  platform::SysResult list_attributes(int descriptor, std::vector<std::string>& names) override {
    add(testing::FileCall::kReadAttributes, {});
    return real_.list_attributes(descriptor, names);
  }
  platform::SysResult get_attribute(int descriptor, const std::string& name, std::string& value) override {
    add(testing::FileCall::kReadAttributes, name);
    return real_.get_attribute(descriptor, name, value);
  }
  platform::SysResult set_attribute(int descriptor, const std::string& name, const std::string& value) override {
    add(testing::FileCall::kWriteAttribute, name);
    return real_.set_attribute(descriptor, name, value);
  }
  platform::SysResult remove_attribute(int descriptor, const std::string& name) override {
    add(testing::FileCall::kWriteAttribute, name);
    return real_.remove_attribute(descriptor, name);
  }
  platform::SysResult lock(int descriptor) override {
    add(testing::FileCall::kLock, {});
    return real_.lock(descriptor);
  }
  platform::SysResult file_system_type(int descriptor, unsigned long long& type) override {
    return real_.file_system_type(descriptor, type);
  }
  platform::SysResult read_link(const std::string& path, std::string& target) override {
    add(testing::FileCall::kReadLink, path);
    return real_.read_link(path, target);
  }
  platform::SysResult list_directory(const std::string& path, std::vector<std::string>& names) override {
    add(testing::FileCall::kListDirectory, path);
    return real_.list_directory(path, names);
  }
  std::string current_directory() override { return real_.current_directory(); }

 private:
  TracedCall& add(testing::FileCall call, const std::string& path) {
    if (call != testing::FileCall::kStatus) {
      created_ = -1;
    }
    trace_.push_back({call, std::nullopt, false, false, false, false, path});
    return trace_.back();
  }

  platform::HostFileSystem& real_;
  std::vector<TracedCall> trace_;
  std::map<int, bool> written_;
  int created_ = -1;
};

// A keyboard that plays back a script of keys and, before handing out key k
// (from 0), calls a hook with k: the program is then waiting for that key.
class HookedKeyboard final : public platform::Keyboard {
 public:
  platform::InputEvent read_event() override {
    if (before_key) {
      before_key(keys_.keys_read());
    }
    return keys_.read_event();
  }
  void type(std::string_view text) { keys_.type(text); }

  std::function<void(int key_index)> before_key;

 private:
  ScriptedKeyboard keys_;
};

// The descriptors this process has open now.
inline int open_descriptor_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace conftrade::testing
