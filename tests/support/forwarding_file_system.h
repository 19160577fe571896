/*
 * Passes every file call straight through to a PosixFileSystem held by value, so the calls act on
 * the machine's own files and descriptors. A test derives from the class, overrides the calls it
 * wants to change and leaves the rest as they are. Arguments and results go through untouched, and
 * the class adds no state between calls.
 */
#pragma once
// A HostFileSystem for tests that makes the real file calls, for a test to
// derive from and change only the calls it is about.

#include <string>
#include <vector>

#include "platform/host_file_system.h"
#include "platform/posix_file_system.h"

namespace conftrade::testing {

// Code that holds a platform::HostFileSystem reference reaches a test's override first, through
// virtual dispatch. The override either answers by itself or goes on to real_; control never comes
// back from real_ to the derived class.
class ForwardingFileSystem : public platform::HostFileSystem {
 public:
  using SysResult = platform::SysResult;

  // No default is given for `permissions`, and default arguments follow the static type of the
  // object, so a call made through this class has to pass all three arguments.
  SysResult open(const std::string& p, platform::OpenMode m, unsigned permissions) override {
    return real_.open(p, m, permissions);
  }
  SysResult read(int d, std::span<std::byte> b) override { return real_.read(d, b); }
  SysResult write(int d, std::span<const std::byte> b) override { return real_.write(d, b); }
  SysResult truncate(int d, long long n) override { return real_.truncate(d, n); }
  SysResult seek(int d, long long n) override { return real_.seek(d, n); }
  SysResult reserve(int d, long long n) override { return real_.reserve(d, n); }
  SysResult write_barriers(int d, platform::WriteBarriers& b) override { return real_.write_barriers(d, b); }
  SysResult sync(int d) override { return real_.sync(d); }
  SysResult close(int d) override { return real_.close(d); }
  SysResult open_directory(const std::string& p) override { return real_.open_directory(p); }
  SysResult rename(const std::string& f, const std::string& t) override { return real_.rename(f, t); }
  SysResult exchange(const std::string& a, const std::string& b) override { return real_.exchange(a, b); }
  SysResult remove(const std::string& p) override { return real_.remove(p); }
  SysResult status(const std::string& p, platform::FileStatus& s, bool f) override { return real_.status(p, s, f); }
  SysResult descriptor_status(int d, platform::FileStatus& s) override { return real_.descriptor_status(d, s); }
  SysResult set_mode(int d, unsigned m) override { return real_.set_mode(d, m); }
  SysResult set_owner(int d, unsigned o, unsigned g) override { return real_.set_owner(d, o, g); }
  SysResult read_link(const std::string& p, std::string& t) override { return real_.read_link(p, t); }
  SysResult list_directory(const std::string& p, std::vector<std::string>& n) override {
    return real_.list_directory(p, n);
  }
  SysResult link(int d, const std::string& p) override { return real_.link(d, p); }
  SysResult copy(int f, long long o, int t) override { return real_.copy(f, o, t); }
  SysResult copy_range(int f, long long o, long long n, int t) override { return real_.copy_range(f, o, n, t); }
  SysResult list_attributes(int d, std::vector<std::string>& n) override { return real_.list_attributes(d, n); }
  SysResult get_attribute(int d, const std::string& n, std::string& v) override { return real_.get_attribute(d, n, v); }
  SysResult set_attribute(int d, const std::string& n, const std::string& v) override {
    return real_.set_attribute(d, n, v);
  }
  SysResult remove_attribute(int d, const std::string& n) override { return real_.remove_attribute(d, n); }
  SysResult lock(int d) override { return real_.lock(d); }
  SysResult file_system_type(int d, unsigned long long& t) override { return real_.file_system_type(d, t); }
  std::string current_directory() override { return real_.current_directory(); }

 protected:
  // Protected, so that an override can still make the true call before or after its own work.
  // Calling real_ skips the overrides of the derived class, which also keeps an override from
  // calling itself.
  platform::PosixFileSystem real_;
};

}  // namespace conftrade::testing
