#include "platform/dos_paths.h"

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

std::optional<std::string> process_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

std::string drive_root_variable(char drive) { return std::string(kDriveRootVariablePrefix) + drive; }

std::string join_host_path(const std::string& directory, const std::string& name) {
  if (directory.empty()) {
    return name;
  }
  if (directory.back() == kHostSeparator) {
    return directory + name;
  }
  return directory + kHostSeparator + name;
}

std::string host_directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of(kHostSeparator);
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return std::string(kHostRoot);
  }
  return path.substr(0, slash);
}

std::string host_base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of(kHostSeparator);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_absolute_host_path(const std::string& path) { return !path.empty() && path.front() == kHostSeparator; }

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

HostPath DosPaths::to_host_path(const DosName& name) {
  std::string directory;
  if (name.from_current_directory) {
    directory = host_.current_directory();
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
  } else {
    std::optional<std::string> root = drive_root(name.drive);
    if (!root) {
      return {{}, HostPathProblem::kNoSuchDrive};
    }
    directory = *root;
  }

  std::string path = directory;
  for (std::size_t i = 0; i < name.components.size(); ++i) {
    const std::string& component = name.components[i];
    const bool last = i + 1 == name.components.size();
    const std::string exact = join_host_path(path, component);
    FileStatus status;
    const SysResult found = host_.status(exact, status, /*follow_links=*/false);
    if (found.ok()) {
      path = exact;
      continue;
    }
    if (found.error == ENOTDIR) {
      // What should be a directory on the way is a file.
      return {exact, HostPathProblem::kDirectoryMissing};
    }
    if (found.error != ENOENT) {
      // The host cannot say (no search permission, say): keep the spelling
      // and leave the report to the open.
      path = exact;
      continue;
    }
    std::vector<std::string> names;
    std::optional<std::string> match;
    if (host_.list_directory(path, names).ok()) {
      for (const std::string& candidate : names) {
        if (equal_ignoring_case(candidate, component) && (!match || candidate < *match)) {
          match = candidate;
        }
      }
    }
    if (match) {
      path = join_host_path(path, *match);
    } else if (last) {
      path = exact;
    } else {
      return {exact, HostPathProblem::kDirectoryMissing};
    }
  }
  return {path, HostPathProblem::kNone};
}

}  // namespace conftrade::platform
