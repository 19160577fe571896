#pragma once
// The host's own file calls behind the HostFileSystem seam. This is the one
// place of the program that calls open, read, write, fsync, rename and the
// like on files.

#include "platform/host_file_system.h"

namespace conftrade::platform {

// Calls interrupted by a signal are made again; a close is never repeated,
// because the descriptor is gone whatever close reports.
class PosixFileSystem final : public HostFileSystem {
 public:
  SysResult open(const std::string& path, OpenMode mode, unsigned permissions = 0666) override;
  SysResult read(int descriptor, std::span<std::byte> buffer) override;
  SysResult write(int descriptor, std::span<const std::byte> data) override;
  SysResult truncate(int descriptor, long long length) override;
  SysResult sync(int descriptor) override;
  SysResult close(int descriptor) override;
  SysResult open_directory(const std::string& path) override;
  SysResult rename(const std::string& from, const std::string& to) override;
  SysResult remove(const std::string& path) override;
  SysResult status(const std::string& path, FileStatus& status, bool follow_links = true) override;
  SysResult descriptor_status(int descriptor, FileStatus& status) override;
  SysResult set_owner_and_mode(int descriptor, unsigned owner, unsigned group, unsigned mode) override;
  SysResult read_link(const std::string& path, std::string& target) override;
  SysResult list_directory(const std::string& path, std::vector<std::string>& names) override;
  std::string current_directory() override;
};

}  // namespace conftrade::platform
