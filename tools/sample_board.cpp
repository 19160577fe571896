/*
 * Builds the text of a sample board in memory as vectors of lines, then writes it out as two
 * files. The generators number lines from 1, while the vectors holding them index from 0.
 * write_sample_board passes each generated vector to write_dos_text_file, which gets its bytes
 * from dos_text. The block size is shared by the conference generator and exchange_blocks_in, so
 * both cut blocks at the same places.
 */
#include "sample_board.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace conftrade::tools {
namespace {

constexpr int kLinesPerConference = 33;
constexpr int kConfFileLine = 31;
constexpr int kConfCountLine = 108;

constexpr std::array<const char*, 40> kNames = {
    "Main Board", "General Chat", "Sysop Corner", "Amiga Users", "Atari ST",     "C Programming", "Pascal",
    "Assembler",  "BBS Software", "Modems",       "Ham Radio",   "Astronomy",    "Chess Club",    "Movies",
    "Music",      "Books",        "Cooking",      "Gardening",   "Photography",  "Travel",        "Genealogy",
    "Science",    "Math Puzzles", "Games",        "Flight Sim",  "Role Playing", "Trading Post",  "For Sale",
    "Jobs",       "Politics",     "Humor",        "Poetry",      "Sports",       "Cars",          "Motorbikes",
    "Shareware",  "Virus Alerts", "OS/2",         "Unix",        "Windows",
};

}  // namespace

std::string sample_conference_name(int n) {
  if (n < 0 || n >= static_cast<int>(kNames.size())) {
    throw std::out_of_range("no sample conference " + std::to_string(n));
  }
  return kNames[static_cast<std::size_t>(n)];
}

std::string sample_conference_line(int k) {
  const int conference = (k - 1) / kLinesPerConference;
  const int line_in_block = (k - 1) % kLinesPerConference + 1;
  if (line_in_block == 1 && conference < static_cast<int>(kNames.size())) {
    return sample_conference_name(conference);
  }
  return "conf " + std::to_string(conference) + " line " + std::to_string(line_in_block);
}

std::vector<std::string> sample_conference_lines(int count) {
  std::vector<std::string> lines;
  for (int k = 1; k <= count; ++k) {
    lines.push_back(sample_conference_line(k));
  }
  return lines;
}

void exchange_blocks_in(std::vector<std::string>& lines, int a, int b) {
  for (int j = 0; j < kLinesPerConference; ++j) {
    const int from = kLinesPerConference * a + j;
    const int to = kLinesPerConference * b + j;
    // at() throws when a block reaches outside lines, but pairs swapped before that stay swapped.
    std::swap(lines.at(static_cast<std::size_t>(from)), lines.at(static_cast<std::size_t>(to)));
  }
}

std::string dos_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> sample_pcboard_lines(const SampleBoardOptions& options) {
  std::vector<std::string> lines;
  // Below 108 lines the count is left out, and below 31 the file name too.
  for (int k = 1; k <= options.pcboard_lines; ++k) {
    if (k == kConfFileLine) {
      lines.push_back(options.conference_file_name);
    } else if (k == kConfCountLine) {
      lines.push_back(options.conference_count);
    } else {
      lines.push_back("setting " + std::to_string(k));
    }
  }
  return lines;
}

void write_dos_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  // Binary mode keeps Windows from turning each LF into another CR LF.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << dos_text(lines);
  // Flushing here brings out buffered write errors that the destructor would swallow; a failed
  // open ends here too.
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void write_sample_board(const std::filesystem::path& directory, const SampleBoardOptions& options) {
  std::filesystem::create_directories(directory);
  write_dos_text_file(directory / "pcboard.dat", sample_pcboard_lines(options));
  write_dos_text_file(directory / options.conference_file_name, sample_conference_lines(options.conference_lines));
}

}  // namespace conftrade::tools
