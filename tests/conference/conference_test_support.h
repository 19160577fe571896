#pragma once
// What the conference tests share: finding a file whatever the case of its
// name, and what a save writes for a loaded table.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "conference/line_table.h"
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

// What a save writes for lines 1 to line_count of a table the load made
// from `file`, the bytes loaded: the held lines each with CR LF, then the
// rest piece by piece, its runs from `file`.
inline std::string written_from(const conference::LineTable& table, int line_count, std::string_view file) {
  std::string out;
  for (int k = 1; k <= std::min(line_count, table.last_entry()); ++k) {
    out += std::string(table[k]) + "\r\n";
  }
  for (const conference::LineTable::RestPiece& piece : table.rest()) {
    if (piece.in_file()) {
      out += file.substr(static_cast<std::size_t>(piece.offset), static_cast<std::size_t>(piece.length));
      continue;
    }
    for (std::uint64_t k = 0; k < piece.lines; ++k) {
      out += std::string(table.rest_text(piece.first_text + k)) + "\r\n";
    }
  }
  return out;
}

}  // namespace conftrade::testing
