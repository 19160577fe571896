#include "platform/dos_paths.h"

#include <filesystem>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace conftrade::platform {
namespace {

constexpr char kHostSeparator = '/';
constexpr std::string_view kHostRoot = "/";

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return dos_upper(x) == dos_upper(y); });
}

// "/a/b/" and "/a/b" name the same directory; "/" stays as it is.
std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == kHostSeparator) {
    path.pop_back();
  }
  return path;
}

// The directory above `path`, or nullopt at the root.
std::optional<std::string> parent_directory(const std::string& path) {
  const std::string trimmed = without_trailing_separators(path);
  if (trimmed.empty() || trimmed == kHostRoot) {
    return std::nullopt;
  }
  const std::size_t slash = trimmed.find_last_of(kHostSeparator);
  if (slash == std::string::npos) {
    return std::nullopt;
  }
  if (slash == 0) {
    return std::string(kHostRoot);
  }
  return trimmed.substr(0, slash);
}

}  // namespace

std::string DosName::full_name() const {
  std::string text;
  text += drive;
  text += kDriveSeparator;
  text += kDosSeparator;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) {
      text += kDosSeparator;
    }
    for (char c : components[i]) {
      text += dos_upper(c);
    }
  }
  return text;
}

std::string drive_root_variable(char drive) {
  // Appended in place: GCC 12 takes `std::string + char`, inlined across the
  // program at link time, for a read past the prefix (-Wstringop-overread).
  std::string name(kDriveRootVariablePrefix);
  name += drive;
  return name;
}

std::string join_host_path(const std::string& directory, const std::string& name) {
  if (directory.empty()) {
    return name;
  }
  return (std::filesystem::path(directory) / name).string();
}

std::string host_directory_of(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string host_base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool is_absolute_host_path(const std::string& path) { return std::filesystem::path(path).is_absolute(); }

DosPaths::DosPaths(HostFileSystem& host, EnvironmentLookup environment)
    : host_(host), environment_(std::move(environment)) {}

std::optional<std::string> DosPaths::drive_root(char drive) const {
  if (drive < 'A' || drive > 'Z') {
    return std::nullopt;
  }
  std::optional<std::string> root = environment_ ? environment_(drive_root_variable(drive)) : std::nullopt;
  if (root && !root->empty()) {
    return without_trailing_separators(*root);
  }
  if (drive == kCurrentDrive) {
    return std::string(kHostRoot);
  }
  return std::nullopt;
}

namespace {

// Where the name's components start: the working directory (and the ".."
// levels above it) or the drive's root.
HostPath starting_directory(HostFileSystem& host, const DosPaths& paths, const DosName& name) {
  if (!name.from_current_directory) {
    std::optional<std::string> root = paths.drive_root(name.drive);
    if (!root) {
      return {{}, HostPathProblem::kNoSuchDrive};
    }
    return {*root, HostPathProblem::kNone};
  }
  std::string directory = host.current_directory();
  if (directory.empty()) {
    return {{}, HostPathProblem::kDirectoryMissing};
  }
  for (int level = 0; level < name.levels_above_current; ++level) {
    std::optional<std::string> parent = parent_directory(directory);
    if (!parent) {
      return {{}, HostPathProblem::kAboveHostRoot};
    }
    directory = *parent;
  }
  return {directory, HostPathProblem::kNone};
}

// The name in `directory` that matches component ignoring case; of several,
// the first in byte order.
std::optional<std::string> match_ignoring_case(HostFileSystem& host, const std::string& directory,
                                               const std::string& component) {
  std::vector<std::string> names;
  std::optional<std::string> match;
  if (host.list_directory(directory, names).ok()) {
    for (const std::string& candidate : names) {
      if (equal_ignoring_case(candidate, component) && (!match || candidate < *match)) {
        match = candidate;
      }
    }
  }
  return match;
}

// One step down from `path` to `component`: the exact spelling, then a match
// ignoring case; a last component not found keeps its spelling.
HostPath step_into(HostFileSystem& host, const std::string& path, const std::string& component, bool last) {
  const std::string exact = join_host_path(path, component);
  FileStatus status;
  const SysResult found = host.status(exact, status, /*follow_links=*/false);
  if (found.ok()) {
    return {exact, HostPathProblem::kNone};
  }
  if (found.error == ENOTDIR) {
    // What should be a directory on the way is a file.
    return {exact, HostPathProblem::kDirectoryMissing};
  }
  if (found.error != ENOENT) {
    // The host cannot say (no search permission, say): keep the spelling
    // and leave the report to the open.
    return {exact, HostPathProblem::kNone};
  }
  if (std::optional<std::string> match = match_ignoring_case(host, path, component)) {
    return {join_host_path(path, *match), HostPathProblem::kNone};
  }
  return {exact, last ? HostPathProblem::kNone : HostPathProblem::kDirectoryMissing};
}

}  // namespace

HostPath DosPaths::to_host_path(const DosName& name) {
  HostPath walked = starting_directory(host_, *this, name);
  for (std::size_t i = 0; i < name.components.size() && walked.problem == HostPathProblem::kNone; ++i) {
    walked = step_into(host_, walked.path, name.components[i], i + 1 == name.components.size());
  }
  return walked;
}

}  // namespace conftrade::platform
