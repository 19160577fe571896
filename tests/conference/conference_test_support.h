#pragma once
// What the conference tests share: a console on a chosen host file system,
// DOS text, and looks at the screen and at directories.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/fake_host.h"

namespace conftrade::testing {

// A console whose screen and files the tests inspect; the keyboard is never read.
struct TestConsole {
  explicit TestConsole(platform::HostFileSystem& host) : console(display, keyboard, host) {}

  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  console::Console console;
};

// The bytes a file of these lines holds, each ended by CR LF.
inline std::string dos_text(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

// The glyphs of row, columns first to last.
inline std::string row_text(const console::TextScreen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(screen.cell(row, column).glyph);
  }
  return text;
}

// The names in directory, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The file in directory whose name is `name` regardless of case; the file
// layer may store the names it creates in upper case.
inline std::filesystem::path find_ignoring_case(const std::filesystem::path& directory, const std::string& name) {
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  for (const std::string& candidate : names_in(directory)) {
    if (lower(candidate) == lower(name)) {
      return directory / candidate;
    }
  }
  return {};
}

}  // namespace conftrade::testing
