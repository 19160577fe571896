#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace conftrade::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::ScratchDirectory;
using testing::write_bytes;

std::span<const std::byte> bytes_of(const std::string& text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

class PosixFileSystemTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  PosixFileSystem host;
  std::string path(const std::string& name) const { return (scratch / name).string(); }
};

TEST_F(PosixFileSystemTest, OpenModesCreateOnlyNewFilesAndNeverCut) {
  write_bytes(scratch / "old", "0123456789");
  EXPECT_EQ(host.open(path("old"), OpenMode::kCreate).error, EEXIST);
  EXPECT_EQ(host.open(path("missing"), OpenMode::kRead).error, ENOENT);
  EXPECT_EQ(host.open(path("missing"), OpenMode::kWrite).error, ENOENT);
  EXPECT_EQ(host.open(path("no/such"), OpenMode::kCreate).error, ENOENT);

  const SysResult writing = host.open(path("old"), OpenMode::kWrite);
  ASSERT_TRUE(writing.ok());
  const int descriptor = static_cast<int>(writing.value);
  EXPECT_EQ(host.write(descriptor, bytes_of("ab")).value, 2);
  EXPECT_TRUE(host.sync(descriptor).ok());
  EXPECT_EQ(read_bytes(scratch / "old"), "ab23456789");
  EXPECT_TRUE(host.truncate(descriptor, 0).ok());
  EXPECT_TRUE(host.close(descriptor).ok());
  EXPECT_EQ(read_bytes(scratch / "old"), "");

  const SysResult created = host.open(path("new"), OpenMode::kCreate, 0600);
  ASSERT_TRUE(created.ok());
  FileStatus status;
  ASSERT_TRUE(host.descriptor_status(static_cast<int>(created.value), status).ok());
  EXPECT_TRUE(status.is_regular);
  EXPECT_EQ(status.mode & 0777, 0600U);
  EXPECT_TRUE(host.close(static_cast<int>(created.value)).ok());
}

TEST_F(PosixFileSystemTest, ReadsWhatIsThereThenNothing) {
  write_bytes(scratch / "in", "hello");
  const SysResult opened = host.open(path("in"), OpenMode::kRead);
  ASSERT_TRUE(opened.ok());
  std::array<std::byte, 16> buffer{};
  EXPECT_EQ(host.read(static_cast<int>(opened.value), buffer).value, 5);
  EXPECT_EQ(host.read(static_cast<int>(opened.value), buffer).value, 0);
  EXPECT_TRUE(host.close(static_cast<int>(opened.value)).ok());
}

TEST_F(PosixFileSystemTest, StatusTellsFilesLinksAndIdentity) {
  write_bytes(scratch / "file", "abc");
  fs::create_directory(scratch / "dir");
  fs::create_symlink("file", scratch / "link");
  FileStatus file;
  FileStatus through_link;
  FileStatus link;
  FileStatus directory;
  ASSERT_TRUE(host.status(path("file"), file).ok());
  ASSERT_TRUE(host.status(path("link"), through_link).ok());
  ASSERT_TRUE(host.status(path("link"), link, /*follow_links=*/false).ok());
  ASSERT_TRUE(host.status(path("dir"), directory).ok());
  EXPECT_TRUE(file.is_regular);
  EXPECT_EQ(file.size, 3);
  EXPECT_EQ(through_link.inode, file.inode);
  EXPECT_EQ(through_link.device, file.device);
  EXPECT_TRUE(link.is_symbolic_link);
  EXPECT_NE(link.inode, file.inode);
  EXPECT_TRUE(directory.is_directory);
  EXPECT_EQ(host.status(path("file/x"), file).error, ENOTDIR);

  std::string target;
  ASSERT_TRUE(host.read_link(path("link"), target).ok());
  EXPECT_EQ(target, "file");
  EXPECT_EQ(host.read_link(path("file"), target).error, EINVAL);
}

TEST_F(PosixFileSystemTest, ListsRenamesAndRemoves) {
  write_bytes(scratch / "a", "new");
  write_bytes(scratch / "b", "old");
  std::vector<std::string> names;
  ASSERT_TRUE(host.list_directory(scratch.path().string(), names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(host.rename(path("a"), path("b")).ok());
  EXPECT_EQ(read_bytes(scratch / "b"), "new");
  EXPECT_FALSE(fs::exists(scratch / "a"));
  EXPECT_TRUE(host.remove(path("b")).ok());
  EXPECT_EQ(host.remove(path("b")).error, ENOENT);
  EXPECT_EQ(host.list_directory(path("none"), names).error, ENOENT);

  const SysResult directory = host.open_directory(scratch.path().string());
  ASSERT_TRUE(directory.ok());
  EXPECT_TRUE(host.sync(static_cast<int>(directory.value)).ok());
  EXPECT_TRUE(host.close(static_cast<int>(directory.value)).ok());
}

TEST_F(PosixFileSystemTest, GivesModeAndOwnerToAnOpenFile) {
  write_bytes(scratch / "f", "");
  const SysResult opened = host.open(path("f"), OpenMode::kWrite);
  ASSERT_TRUE(opened.ok());
  FileStatus before;
  ASSERT_TRUE(host.descriptor_status(static_cast<int>(opened.value), before).ok());
  EXPECT_TRUE(host.set_owner_and_mode(static_cast<int>(opened.value), before.owner, before.group, 0604).ok());
  EXPECT_TRUE(host.close(static_cast<int>(opened.value)).ok());
  struct stat after {};
  ASSERT_EQ(::stat(path("f").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0604U);
}

TEST_F(PosixFileSystemTest, APipeWithoutWriterDoesNotBlockTheOpen) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const SysResult reading = host.open(path("pipe"), OpenMode::kRead);
  ASSERT_TRUE(reading.ok());
  EXPECT_TRUE(host.close(static_cast<int>(reading.value)).ok());
  EXPECT_EQ(host.open(path("pipe"), OpenMode::kWrite).error, ENXIO);
}

TEST_F(PosixFileSystemTest, CurrentDirectoryIsAbsolute) {
  testing::WorkingDirectory inside(scratch.path());
  EXPECT_EQ(host.current_directory(), fs::canonical(scratch.path()).string());
}

}  // namespace
}  // namespace conftrade::platform
