// Reads arbitrary file bytes line by line until a read fails with 62 (the
// end of the file, or a last read that meets only blanks) and the way the
// conference file is loaded (through a buffer, the line rules and their
// fast paths over the bytes as they come, into the line table's head and
// rest), and compares both with a separate reading of the byte rules: the
// same lines, the same 62, the same bytes saved, and a load refused exactly
// when the rules drop a LF or leave bytes other than Ctrl-Z unread after a
// Ctrl-Z.
//
// Input: one byte of settings, then the file's bytes. Settings: the low seven
// bits are the most bytes one host read hands out (0: a whole buffer) and
// the size of the load's buffer; the top bit reads a line before the bulk
// read, so that it starts from a buffer load under way.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conference/line_reading.h"
#include "conference/line_table.h"
#include "console/failure.h"
#include "console/text_files.h"
#include "memory_file_system.h"

namespace {

using conftrade::console::Failure;
using conftrade::console::kFileBufferSize;
using conftrade::console::kInputPastEndOfFile;
using conftrade::console::TextFiles;

constexpr int kChannel = 1;
constexpr std::uint8_t kChunkMask = 0x7F;
constexpr std::uint8_t kLineFirstBit = 0x80;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "read_line_fuzz: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) {
    fail(what);
  }
}

// What the byte rules give for a whole file: its lines, and whether a last
// read meets nothing but blanks.
struct Reading {
  std::vector<std::string> lines;
  bool ends_in_blanks = false;
  bool drops_a_line_feed = false;    // a LF that is not part of a CR LF
  bool leaves_bytes_unread = false;  // after a Ctrl-Z, a byte that is not one
};

// The rules written as one pass over the file, separately from the layer.
Reading read_by_the_rules(std::string_view file) {
  Reading reading;
  // Nothing from a Ctrl-Z on is ever read.
  const std::size_t ctrl_z = file.find('\x1a');
  reading.leaves_bytes_unread =
      ctrl_z != std::string_view::npos && file.find_first_not_of('\x1a', ctrl_z) != std::string_view::npos;
  file = file.substr(0, ctrl_z);

  enum class State { kLineStart, kInLine } state = State::kLineStart;
  std::string taken;
  bool last_was_dropped_lf = false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char byte = file[i];
    if (state == State::kLineStart) {
      if (byte == ' ') {
        continue;
      }
      state = State::kInLine;
      taken.clear();
      last_was_dropped_lf = false;
    }
    if (byte == '\r' && !last_was_dropped_lf) {
      if (i + 1 < file.size() && file[i + 1] == '\n') {
        ++i;
      }
      reading.lines.push_back(taken);
      state = State::kLineStart;
      continue;
    }
    const bool dropped_cr = byte == '\r';  // right after a dropped LF
    last_was_dropped_lf = byte == '\n';
    reading.drops_a_line_feed = reading.drops_a_line_feed || last_was_dropped_lf;
    if (byte != '\n' && byte != '\0' && !dropped_cr) {
      taken += byte;
    }
  }
  if (state == State::kInLine) {
    reading.lines.push_back(taken);  // the end of the file ends the last line
  } else if (!file.empty() && file.back() == ' ') {
    // Blanks skipped after the last line end (or alone): not at the end of
    // the file, yet no line.
    reading.ends_in_blanks = true;
  }
  for (std::string& line : reading.lines) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
      line.clear();
      continue;
    }
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t settings = data[0];
  const std::size_t chunk = (settings & kChunkMask) == 0 ? kFileBufferSize : (settings & kChunkMask);
  const bool line_first = (settings & kLineFirstBit) != 0;
  const std::string contents(reinterpret_cast<const char*>(data + 1), size - 1);

  const Reading expected = read_by_the_rules(contents);

  conftrade::fuzzing::MemoryFileSystem host(contents, chunk);
  TextFiles files(host, [](const std::string&) { return std::nullopt; });
  files.open_for_input(conftrade::fuzzing::MemoryFileSystem::kFileName, kChannel);

  std::vector<std::string> lines;
  // Every read takes at least one byte, so the loop is bounded by the size.
  for (std::size_t rounds = 0;; ++rounds) {
    check(rounds <= contents.size() + 1, "the reading does not end");
    try {
      lines.push_back(files.read_line(kChannel));
    } catch (const Failure& failure) {
      check(failure.error_number() == kInputPastEndOfFile, "a read fails with another number than 62");
      break;
    }
  }

  check(lines == expected.lines, "the lines differ from the byte rules");

  // Once at the end, the file stays there.
  try {
    (void)files.read_line(kChannel);
    fail("a read at the end of the file succeeded");
  } catch (const Failure& failure) {
    check(failure.error_number() == kInputPastEndOfFile, "a read at the end fails with another number than 62");
  }

  // One host read per buffer's worth, one more to meet the end.
  const std::size_t per_read = chunk < kFileBufferSize ? chunk : kFileBufferSize;
  check(static_cast<std::size_t>(host.reads()) <= contents.size() / per_read + 2, "more host reads than buffers");
  files.close_all_files();

  // The load: every byte, Ctrl-Z or not, then the rules over the whole file.
  const int reads_before_load = host.reads();
  files.open_for_input(conftrade::fuzzing::MemoryFileSystem::kFileName, kChannel);
  std::optional<std::string> first_line;
  if (line_first) {
    try {
      first_line = files.read_line(kChannel);
    } catch (const Failure&) {
      // A file without a whole line: the bulk read still gives every byte
      // the read did not take.
    }
  }
  conftrade::console::FileBytes bytes = files.read_remaining_bytes(kChannel);
  const std::size_t per_bulk_read =
      chunk < conftrade::console::kBulkReadPiece ? chunk : conftrade::console::kBulkReadPiece;
  check(static_cast<std::size_t>(host.reads() - reads_before_load) <= contents.size() / per_bulk_read + 4,
        "more host reads in the bulk read than pieces");
  try {
    (void)files.read_line(kChannel);
    fail("a read after the bulk read succeeded");
  } catch (const Failure& failure) {
    check(failure.error_number() == kInputPastEndOfFile,
          "a read after the bulk read fails with another number than 62");
  }
  files.close_all_files();
  if (line_first) {
    // The bytes after the first line, whole: what the line took and the
    // rest add up to the file.
    check(std::string_view(contents).ends_with(bytes.view()), "the bulk read after a line is not the file's end");
    check(!first_line || bytes.size < contents.size(), "the bulk read gives again what the line took");
    check(!first_line || expected.lines.empty() || *first_line == expected.lines.front(),
          "the first line differs from the byte rules");
    return 0;
  }
  check(bytes.view() == contents, "the bulk read gives other bytes than the file's");

  // The load as the program makes it, through the text files and a buffer
  // of the chunk's size (so that lines meet the buffer's end everywhere),
  // and from the bytes in memory.
  files.open_for_input(conftrade::fuzzing::MemoryFileSystem::kFileName, kChannel);
  conftrade::conference::LineTable streamed;
  const conftrade::conference::LinesTaken streamed_taken = conftrade::conference::take_lines(
      [&files](std::span<char> into) { return files.read_bytes(kChannel, into); }, streamed,
      chunk < conftrade::conference::kLoadBuffer ? chunk : conftrade::conference::kLoadBuffer);
  files.close_all_files();
  conftrade::conference::LineTable table;
  const conftrade::conference::LinesTaken taken = conftrade::conference::take_lines(std::move(bytes), table);
  std::string saved;  // what a save writes for the rules' lines
  for (const std::string& line : expected.lines) {
    saved += line + "\r\n";
  }
  for (const auto& [loaded, loaded_taken] : {std::pair{&table, &taken}, std::pair{&streamed, &streamed_taken}}) {
    check(loaded_taken->ends_in_blanks == expected.ends_in_blanks, "the load's 62 differs from the byte rules");
    check(loaded_taken->line_count == static_cast<int>(expected.lines.size()), "the load counts other lines");
    for (int k = 1; k <= loaded_taken->line_count; ++k) {
      check(loaded->line_as_loaded(k, contents) == expected.lines[static_cast<std::size_t>(k - 1)],
            "a loaded line differs from the byte rules");
    }
    check(loaded_taken->refusal.empty() == !(expected.drops_a_line_feed || expected.leaves_bytes_unread),
          "the load refuses where the table stands for the file, or the other way round");
    // The head's lines held, the rest's runs from the file: the save's bytes.
    std::string written;
    for (int k = 1; k <= std::min(loaded->last_entry(), loaded_taken->line_count); ++k) {
      written += std::string((*loaded)[k]) + "\r\n";
    }
    for (const conftrade::conference::LineTable::RestPiece& piece : loaded->rest()) {
      if (piece.in_file()) {
        written += contents.substr(static_cast<std::size_t>(piece.offset), static_cast<std::size_t>(piece.length));
        continue;
      }
      for (std::uint64_t k = 0; k < piece.lines; ++k) {
        written += std::string(loaded->rest_text(piece.first_text + k)) + "\r\n";
      }
    }
    check(written == saved, "a save of the loaded table writes other bytes than the byte rules' lines");
  }
  check(streamed_taken.refusal == taken.refusal, "the load's words differ with the buffer's size");
  return 0;
}
