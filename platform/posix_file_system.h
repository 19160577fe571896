#pragma once
// The host's own file calls behind the HostFileSystem seam. This is the one
// place of the program that calls open, read, write, fsync, rename and the
// like on files.

#include <string>
#include "platform/background_close.h"

#include "platform/host_file_system.h"

namespace conftrade::platform {

// The name by which the kernel reaches an open descriptor's file
// ("/proc/self/fd/N"): the one place that makes it.
[[nodiscard]] std::string descriptor_path(int descriptor);

// Calls interrupted by a signal are made again here, and nowhere else; a
// close is never repeated, because the descriptor is gone whatever close
// reports.
class PosixFileSystem final : public HostFileSystem {
 public:
  // Without the kernel's copy, copy reads and writes: what happens anyway
  // where the kernel cannot copy between the two files.
  explicit PosixFileSystem(bool kernel_copy = true) : kernel_copy_(kernel_copy) {}

  SysResult open(const std::string& path, OpenMode mode, unsigned permissions = 0666) override;
  SysResult read(int descriptor, std::span<std::byte> buffer) override;
  SysResult write(int descriptor, std::span<const std::byte> data) override;
  SysResult truncate(int descriptor, long long length) override;
  SysResult seek(int descriptor, long long offset) override;
  SysResult reserve(int descriptor, long long length) override;
  SysResult write_barriers(int descriptor, WriteBarriers& barriers) override;
  SysResult sync(int descriptor) override;
  SysResult close(int descriptor) override;
  SysResult open_directory(const std::string& path) override;
  SysResult rename(const std::string& from, const std::string& to) override;
  SysResult exchange(const std::string& a, const std::string& b) override;
  SysResult remove(const std::string& path) override;
  SysResult status(const std::string& path, FileStatus& status, bool follow_links = true) override;
  SysResult descriptor_status(int descriptor, FileStatus& status) override;
  SysResult set_mode(int descriptor, unsigned mode) override;
  SysResult set_owner(int descriptor, unsigned owner, unsigned group) override;
  SysResult read_link(const std::string& path, std::string& target) override;
  SysResult list_directory(const std::string& path, std::vector<std::string>& names) override;
  SysResult link(int descriptor, const std::string& path) override;
  SysResult copy(int from, long long from_offset, int to) override;
  SysResult copy_range(int from, long long from_offset, long long length, int to) override;
  SysResult list_attributes(int descriptor, std::vector<std::string>& names) override;
  SysResult get_attribute(int descriptor, const std::string& name, std::string& value) override;
  SysResult set_attribute(int descriptor, const std::string& name, const std::string& value) override;
  SysResult remove_attribute(int descriptor, const std::string& name) override;
  SysResult lock(int descriptor) override;
  SysResult file_system_type(int descriptor, unsigned long long& type) override;
  std::string current_directory() override;
  void start_writeback(int descriptor) override;
  int hold(const std::string& path) override;
  void release_later(int descriptor) override;

 private:
  bool kernel_copy_;
  // Gone before the object: every release is done by then.
  BackgroundClose releases_;
};

}  // namespace conftrade::platform
