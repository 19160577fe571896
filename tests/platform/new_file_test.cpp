/*
 * Takes a NewFile through create, take_over and abandon on real files in a scratch directory, once
 * without a name and once under a hidden one. The file system handed to it forwards the calls to
 * the real one and notes, on the way, the permissions of creations and the order of owner,
 * attribute and mode calls. The test compares those notes with the mode read from the open
 * descriptor before and after take_over.
 */
#include "platform/new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/scratch_directory.h"

namespace conftrade::platform {
namespace {

// The real file calls, with the order in which the new file is given its
// owner, attributes and mode.
class OrderingFileSystem final : public testing::ForwardingFileSystem {
 public:
  std::vector<std::string> given;  // "owner", "attribute", "mode"
  std::vector<unsigned> created_with;
  bool without_unnamed_files = false;  // as a file system without O_TMPFILE

  SysResult open(const std::string& path, OpenMode mode, unsigned permissions) override {
    // Refusing the nameless open sends create down its hidden-name path, so one host exercises
    // both ways.
    if (without_unnamed_files && mode == OpenMode::kCreateUnnamed) {
      return {0, EOPNOTSUPP};
    }
    // Only creations are noted; the source's kRead open, with permissions 0, leaves no entry.
    if (mode == OpenMode::kCreate || mode == OpenMode::kCreateUnnamed) {
      created_with.push_back(permissions);
    }
    return real_.open(path, mode, permissions);
  }
  SysResult set_owner(int descriptor, unsigned owner, unsigned group) override {
    given.emplace_back("owner");
    return real_.set_owner(descriptor, owner, group);
  }
  SysResult set_attribute(int descriptor, const std::string& name, const std::string& value) override {
    given.emplace_back("attribute");
    return real_.set_attribute(descriptor, name, value);
  }
  SysResult remove_attribute(int descriptor, const std::string& name) override {
    // A removal counts as an attribute step like a setting, since both have to come before the
    // mode.
    given.emplace_back("attribute");
    return real_.remove_attribute(descriptor, name);
  }
  SysResult set_mode(int descriptor, unsigned mode) override {
    given.emplace_back("mode");
    return real_.set_mode(descriptor, mode);
  }
};

unsigned mode_of(int descriptor) {
  struct stat host {};
  EXPECT_EQ(::fstat(descriptor, &host), 0);
  // The mask drops the file type bits: 0100600 for a regular file becomes 0600.
  return static_cast<unsigned>(host.st_mode & 07777);
}

// Never more open than at the end: made private, given the file's owner and
// attributes (access lists among them), and its mode last.
TEST(NewFileTest, IsPrivateUntilItsModeComesLast) {
  testing::ScratchDirectory scratch;
  testing::write_bytes(scratch / "cnames", "lines\r\n");
  ASSERT_EQ(::chmod((scratch / "cnames").c_str(), 0644), 0);
  // A scratch file system without user attributes makes this false, which only drops the attribute
  // expectation below.
  const bool attributes = ::setxattr((scratch / "cnames").c_str(), "user.board", "main", 4, 0) == 0;
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "without a name" : "under a hidden name");
    OrderingFileSystem host;
    host.without_unnamed_files = !unnamed;
    NewFile file(host, (scratch / "cnames").string());
    ASSERT_TRUE(file.create().ok());
    EXPECT_EQ(file.hidden_path().empty(), unnamed);
    EXPECT_EQ(host.created_with.back(), 0600U);
    EXPECT_EQ(mode_of(file.descriptor()), 0600U);
    const SysResult source = host.open((scratch / "cnames").string(), OpenMode::kRead, 0);
    ASSERT_TRUE(source.ok());
    FileStatus status;
    ASSERT_TRUE(host.descriptor_status(static_cast<int>(source.value), status).ok());
    NewFile::Carried carried;
    ASSERT_TRUE(file.take_over(static_cast<int>(source.value), status, false, carried).ok());
    (void)host.close(static_cast<int>(source.value));
    ASSERT_FALSE(host.given.empty());
    EXPECT_EQ(host.given.back(), "mode");
    // Mode last and given once together mean that no owner or attribute call came after a mode
    // call.
    EXPECT_EQ(std::count(host.given.begin(), host.given.end(), "mode"), 1);
    EXPECT_EQ(host.given.front(), "owner");
    if (attributes) {
      EXPECT_NE(std::find(host.given.begin(), host.given.end(), "attribute"), host.given.end());
    }
    EXPECT_EQ(mode_of(file.descriptor()), 0644U);
    file.abandon();
  }
  // After abandon in both rounds, no hidden name is left beside the source.
  EXPECT_EQ(testing::directory_names(scratch.path()), std::vector<std::string>{"cnames"});
}

}  // namespace
}  // namespace conftrade::platform
