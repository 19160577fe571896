#pragma once
// Writes a small PCBoard-like board: a pcboard.dat whose line 31 names the
// conference file and whose line 108 holds the conference count, and a
// conference file of 40 blocks of 33 lines.

#include <filesystem>
#include <string>
#include <vector>

namespace conftrade::tools {

struct SampleBoardOptions {
  std::string conference_file_name = "cnames";  // what line 31 of pcboard.dat says
  std::string conference_count = "39";          // what line 108 says
  int pcboard_lines = 120;
  int conference_lines = 1320;
};

// The name of conference n in the sample conference file.
[[nodiscard]] std::string sample_conference_name(int n);

// Line k (from 1) of the sample conference file: the block's name on its
// first line, then lines that tell which conference and line they belong to.
[[nodiscard]] std::string sample_conference_line(int k);

// Lines 1 to count of the sample conference file.
[[nodiscard]] std::vector<std::string> sample_conference_lines(int count = 1320);

// Conferences a's and b's 33-line blocks traded in lines, as an exchange leaves them.
void exchange_blocks_in(std::vector<std::string>& lines, int a, int b);

// The bytes of a file holding lines, each ended by CR LF.
[[nodiscard]] std::string dos_text(const std::vector<std::string>& lines);

// The lines of the sample pcboard.dat.
[[nodiscard]] std::vector<std::string> sample_pcboard_lines(const SampleBoardOptions& options);

// Writes pcboard.dat and the conference file into directory, lines ended by CR LF.
void write_sample_board(const std::filesystem::path& directory, const SampleBoardOptions& options = {});

// Writes lines, each ended by CR LF.
void write_dos_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines);

}  // namespace conftrade::tools
