#pragma once
// Where a DOS-style file name lives on the host.
//
// The current drive is C. A name relative to the current directory of drive
// C lies under the process's working directory, whose own host spelling is
// kept. A name from the root of drive L lies under the host directory set in
// the environment variable CONFTRADE_DRIVE_L; drive C's root is "/" unless
// set. Each component of the name is looked up in its host directory: the
// exact spelling first, then a match that ignores ASCII case (of several such
// names, the first in byte order). A component not found keeps the spelling
// it was written with, so a new file is made under that spelling.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/host_file_system.h"

namespace conftrade::platform {

inline constexpr char kCurrentDrive = 'C';
inline constexpr char kDriveSeparator = ':';
inline constexpr char kDosSeparator = '\\';
inline constexpr std::string_view kDriveRootVariablePrefix = "CONFTRADE_DRIVE_";

// A file name in DOS form, already checked against the DOS name rules.
struct DosName {
  char drive = kCurrentDrive;  // upper case
  // True: the components follow on from the current directory of drive C.
  // False: they start at the drive's root.
  bool from_current_directory = false;
  // The ".." components that went above the current directory.
  int levels_above_current = 0;
  // Each component spelled as it was written (its letters not upper-cased).
  std::vector<std::string> components;

  // The name as DOS shows it, upper case with backslashes: "C:\PCB\CNAMES".
  // A name relative to the current directory is shown from the drive's root
  // as though the current directory were that root, since the host's working
  // directory is not a DOS path and does not count towards DOS's limits.
  [[nodiscard]] std::string full_name() const;
};

// DOS upper case: only a to z change.
[[nodiscard]] constexpr char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The name of the variable that holds drive `drive`'s host root.
[[nodiscard]] std::string drive_root_variable(char drive);

enum class HostPathProblem {
  kNone,
  kNoSuchDrive,       // a drive with no host root
  kAboveHostRoot,     // ".." went above the host's root directory
  kDirectoryMissing,  // a directory on the way does not exist (or is a file)
};

struct HostPath {
  std::string path;
  HostPathProblem problem = HostPathProblem::kNone;
};

class DosPaths {
 public:
  explicit DosPaths(HostFileSystem& host, EnvironmentLookup environment = process_environment);

  // The host path of `name`. Looks into the host's directories, never
  // changes them.
  [[nodiscard]] HostPath to_host_path(const DosName& name);

  // The host directory under which drive `drive`'s root lies, if it has one.
  [[nodiscard]] std::optional<std::string> drive_root(char drive) const;

 private:
  HostFileSystem& host_;
  EnvironmentLookup environment_;
};

// Joins a host directory and a name with one slash.
[[nodiscard]] std::string join_host_path(const std::string& directory, const std::string& name);

// The directory part of a host path ("." when it has none) and its last part.
[[nodiscard]] std::string host_directory_of(const std::string& path);
[[nodiscard]] std::string host_base_name(const std::string& path);
[[nodiscard]] bool is_absolute_host_path(const std::string& path);

}  // namespace conftrade::platform
