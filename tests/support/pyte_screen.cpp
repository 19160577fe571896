/*
 * Saves the bytes to a temporary file, runs the Python script beside this source on them and
 * returns what it prints. The result is empty if the command cannot be started.
 */
#include "support/pyte_screen.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace conftrade::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

bool pyte_installed() {
  return std::filesystem::exists(kPython) && std::system("/usr/bin/python3 -c 'import pyte' 2>/dev/null") == 0;
}

std::string pyte_screen(const std::string& bytes, int rows, int columns, bool utf8) {
  const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "pyte_screen.py";
  // The process id keeps test processes running at once apart; calls within one process share the
  // name and must not overlap.
  const std::filesystem::path input =
      std::filesystem::temp_directory_path() / ("conftrade-pyte-" + std::to_string(::getpid()));
  {
    // The block closes the file, so that all bytes are on it before the command reads them.
    std::ofstream file(input, std::ios::binary);
    file << bytes;
  }
  const std::string command = std::string(kPython) + " " + script.string() + " " + std::to_string(rows) + " " +
                              std::to_string(columns) + (utf8 ? " utf8" : " 7bit") + " < " + input.string();
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 65536> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
      output.append(buffer.data(), n);
    }
    ::pclose(pipe);
  }
  std::filesystem::remove(input);
  return output;
}

}  // namespace conftrade::testing
