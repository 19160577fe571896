#pragma once
// What the conference tests share: finding a file whatever the case of its
// name.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "support/scratch_directory.h"

namespace conftrade::testing {

// The file in directory whose name is `name` regardless of case; the file
// layer may store the names it creates in upper case.
inline std::filesystem::path find_ignoring_case(const std::filesystem::path& directory, const std::string& name) {
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  for (const std::string& candidate : directory_names(directory)) {
    if (lower(candidate) == lower(name)) {
      return directory / candidate;
    }
  }
  return {};
}

}  // namespace conftrade::testing
