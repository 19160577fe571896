#pragma once
// A HostFileSystem for tests that forwards every call to another one, counts
// the calls by kind, and makes chosen calls fail with a chosen errno.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_file_system.h"

namespace conftrade::testing {

// The kinds of host call the fake counts and fails. open_directory counts as
// an open, descriptor_status as a status, get_attribute with
// list_attributes, and remove_attribute with set_attribute.
enum class FileCall {
  kOpen,
  kRead,
  kWrite,
  kTruncate,
  kSeek,
  kReserve,
  kBarriers,
  kSync,
  kClose,
  kRename,
  kRemove,
  kStatus,
  kListDirectory,
  kSetMode,
  kReadLink,
  kSetOwner,
  kLink,
  kCopy,
  kReadAttributes,
  kWriteAttribute,
  kLock,
};
inline constexpr std::size_t kFileCallKinds = static_cast<std::size_t>(FileCall::kLock) + 1;

class FaultyFileSystem final : public platform::HostFileSystem {
 public:
  explicit FaultyFileSystem(platform::HostFileSystem& real) : real_(real) {}

  // The nth call (from 1, counted from now) of kind `call`, or of any kind
  // when `call` is nullopt, fails with `error` without being made. A failing
  // close is made all the same, since a close releases the descriptor
  // whatever it reports. Several faults may be armed at once.
  void fail(std::optional<FileCall> call, int nth, int error);
  // Every call of kind `call` from now on fails with `error`.
  void fail_always(FileCall call, int error);
  // The nth write (from 1, counted from now) stores only half of its bytes.
  void shorten_write(int nth);
  // Once a rename onto `to` has been made, `action` runs, once: another
  // program's doing at that moment.
  void after_rename_onto(std::string to, std::function<void()> action) {
    rename_target_ = std::move(to);
    after_rename_ = std::move(action);
  }
  // Every rename onto `to` (a host path) from now on fails with `error`, or
  // only the first with `once`: the fault named by what it does, not by its
  // place among the calls.
  void fail_rename_onto(std::string to, int error, bool once = false) {
    rename_faults_.push_back({std::move(to), error, once});
  }
  // Disarms every fault.
  void heal();

  [[nodiscard]] int calls(FileCall call) const { return counts_[index(call)]; }
  [[nodiscard]] int total_calls() const { return total_; }
  void reset_counts();
  // How many armed faults have struck.
  [[nodiscard]] int faults_struck() const { return struck_; }

  platform::SysResult open(const std::string& path, platform::OpenMode mode, unsigned permissions = 0666) override;
  platform::SysResult read(int descriptor, std::span<std::byte> buffer) override;
  platform::SysResult write(int descriptor, std::span<const std::byte> data) override;
  platform::SysResult truncate(int descriptor, long long length) override;
  platform::SysResult seek(int descriptor, long long offset) override;
  platform::SysResult reserve(int descriptor, long long length) override;
  platform::SysResult write_barriers(int descriptor, platform::WriteBarriers& barriers) override;
  platform::SysResult sync(int descriptor) override;
  platform::SysResult close(int descriptor) override;
  platform::SysResult open_directory(const std::string& path) override;
  platform::SysResult rename(const std::string& from, const std::string& to) override;
  // Counted and failed as a FileCall::kRename.
  platform::SysResult exchange(const std::string& a, const std::string& b) override;
  platform::SysResult remove(const std::string& path) override;
  platform::SysResult status(const std::string& path, platform::FileStatus& status, bool follow_links = true) override;
  platform::SysResult descriptor_status(int descriptor, platform::FileStatus& status) override;
  platform::SysResult set_mode(int descriptor, unsigned mode) override;
  platform::SysResult set_owner(int descriptor, unsigned owner, unsigned group) override;
  platform::SysResult read_link(const std::string& path, std::string& target) override;
  platform::SysResult list_directory(const std::string& path, std::vector<std::string>& names) override;
  platform::SysResult link(int descriptor, const std::string& path) override;
  platform::SysResult copy(int from, long long from_offset, int to) override;
  // Counted and failed as a FileCall::kCopy.
  platform::SysResult copy_range(int from, long long from_offset, long long length, int to) override;
  platform::SysResult list_attributes(int descriptor, std::vector<std::string>& names) override;
  platform::SysResult get_attribute(int descriptor, const std::string& name, std::string& value) override;
  platform::SysResult set_attribute(int descriptor, const std::string& name, const std::string& value) override;
  platform::SysResult remove_attribute(int descriptor, const std::string& name) override;
  platform::SysResult lock(int descriptor) override;
  // Neither counted nor failed: a look that changes nothing, and whose
  // failure only makes the save read the file once more.
  platform::SysResult file_system_type(int descriptor, unsigned long long& type) override {
    return real_.file_system_type(descriptor, type);
  }
  std::string current_directory() override { return real_.current_directory(); }

 private:
  struct RenameFault {
    std::string to;
    int error;
    bool once;
  };
  std::vector<RenameFault> rename_faults_;
  std::string rename_target_;
  std::function<void()> after_rename_;
  struct Fault {
    std::optional<FileCall> call;
    int at_count;  // the count of `call` (or the total) that fails
    int error;
    bool always;
  };

  static std::size_t index(FileCall call) { return static_cast<std::size_t>(call); }
  // Counts a call of kind `call`; the errno it is to fail with, or 0.
  int count(FileCall call);

  platform::HostFileSystem& real_;
  std::array<int, kFileCallKinds> counts_{};
  int total_ = 0;
  int struck_ = 0;
  std::vector<Fault> faults_;
  std::optional<int> short_write_at_;
};

}  // namespace conftrade::testing
