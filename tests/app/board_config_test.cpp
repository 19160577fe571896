#include "app/board_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"

namespace conftrade::app {
namespace {

// Lines 1 to count of a pcboard.dat, line k saying "setting k", with line
// 31 and line 108 as given.
std::vector<std::string> board_lines(int count, const std::string& line_31 = "cnames",
                                     const std::string& line_108 = "39") {
  std::vector<std::string> lines;
  for (int k = 1; k <= count; ++k) {
    lines.push_back(k == 31 ? line_31 : k == 108 ? line_108 : "setting " + std::to_string(k));
  }
  return lines;
}

// The bytes in pieces of `size` bytes, as the file layer would give them.
BytePieces in_pieces(const std::string& bytes, std::size_t size) {
  // The lambda holds the bytes by reference, so the string must outlive it, and keeps its own
  // position, so each in_pieces call starts again at the first byte.
  return [&bytes, size, at = std::size_t{0}]() mutable {
    // Past the last byte this gives empty views, however often it is called: 11 bytes in pieces of
    // 5 come as 5, 5, 1, then nothing.
    const std::string_view piece = std::string_view(bytes).substr(std::min(at, bytes.size()), size);
    at += piece.size();
    return piece;
  };
}

// What board_config_lines makes of the bytes whole and in pieces of every
// size that splits a line end, a Ctrl-Z or a LF from what is around it; the
// same each time, or the test fails.
BoardConfigLines lines_of(const std::string& bytes) {
  const BoardConfigLines whole = board_config_lines(bytes);
  // "setting 1" with its CR LF is 11 bytes, so pieces of 5 leave the CR at the end of the second
  // piece and the LF at the start of the third; the reader has to remember the CR in between.
  for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}}) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    const BoardConfigLines pieces = board_config_lines(in_pieces(bytes, size));
    EXPECT_EQ(pieces.conference_path, whole.conference_path);
    EXPECT_EQ(pieces.conference_count, whole.conference_count);
  }
  return whole;
}

// The failure board_config_lines throws for the bytes, whole and in pieces.
std::optional<console::Failure> failure_of(const std::string& bytes) {
  // Stays empty when nothing is thrown. An exception of another type is not caught here and fails
  // the test.
  std::optional<console::Failure> whole;
  try {
    (void)board_config_lines(bytes);
  } catch (const console::Failure& caught) {
    whole = caught;
  }
  for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    std::optional<console::Failure> pieces;
    try {
      (void)board_config_lines(in_pieces(bytes, size));
    } catch (const console::Failure& caught) {
      pieces = caught;
    }
    EXPECT_EQ(pieces.has_value(), whole.has_value());
    // The check above records a mismatch without stopping, so both must hold a failure before they
    // are dereferenced.
    if (pieces && whole) {
      EXPECT_EQ(pieces->error_number(), whole->error_number());
      EXPECT_EQ(pieces->context().detail, whole->context().detail);
    }
  }
  return whole;
}

// The lines joined, each ended as ends(k) says (k from 1).
template <typename Ends>
std::string joined(const std::vector<std::string>& lines, Ends ends) {
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bytes += lines[i] + ends(static_cast<int>(i) + 1);
  }
  return bytes;
}

std::string dos(const std::vector<std::string>& lines) {
  return joined(lines, [](int) { return std::string("\r\n"); });
}

// Line k's end replaced by `end`, the others CR LF.
std::string with_end_of_line(const std::vector<std::string>& lines, int k, const std::string& end) {
  return joined(lines, [&](int n) { return n == k ? end : std::string("\r\n"); });
}

TEST(BoardConfig, LinesReadAsReadLineReadsThem) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string line_31;
    std::string line_108;
  };
  const Case cases[] = {
      {"108 lines", dos(board_lines(108)), "cnames", "39"},
      {"blanks around, and a line end of CR alone",
       with_end_of_line(board_lines(108, "  C:\\PCB\\CNAMES  ", " 39 "), 40, "\r"), "C:\\PCB\\CNAMES", "39"},
      {"a last line without a line end", dos(board_lines(107)) + "39", "cnames", "39"},
      {"a line 31 of blanks only", dos(board_lines(108, "   ")), "", "39"},
      {"anything at all after line 108", dos(board_lines(108)) + "LF only\nthen a Ctrl-Z\x1a and more\n", "cnames",
       "39"},
      {"a Ctrl-Z ending line 108 with more after it", dos(board_lines(107)) + "39\x1amore\r\n", "cnames", "39"},
      {"NULs dropped", dos(board_lines(108, std::string("cn\0ames", 7), std::string("3\09", 3))), "cnames", "39"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const BoardConfigLines lines = lines_of(c.bytes);
    EXPECT_EQ(lines.conference_path, c.line_31);
    EXPECT_EQ(lines.conference_count, c.line_108);
  }
}

TEST(BoardConfig, LinesThatWouldBeMisreadEndTheRun) {
  struct Case {
    const char* label;
    std::string bytes;
    int error_number;
    std::string detail;  // the start of it
  };
  const std::vector<std::string> lines = board_lines(120);
  const std::string fix =
      ". Nothing was changed: convert the file to CR LF line ends with unix2dos (Debian package dos2unix), then "
      "start again";
  const Case cases[] = {
      {"a LF alone on line 108", with_end_of_line(lines, 108, "\n"), console::kBadFileMode,
       "line 108 ends in a LF without a CR, and lines would run together" + fix},
      {"every line a LF alone", joined(lines, [](int) { return std::string("\n"); }), console::kBadFileMode,
       "line 1 ends in a LF without a CR (120 such line ends in all), and lines would run together" + fix},
      {"a LF alone on line 31", with_end_of_line(lines, 31, "\n"), console::kBadFileMode,
       "line 31 ends in a LF without a CR"},
      {"a Ctrl-Z on line 50 hides the rest", with_end_of_line(lines, 49, "\r\n\x1a"), console::kBadFileMode,
       "line 50 has a Ctrl-Z (the DOS end of file) with more after it, which would be lost"},
      {"a Ctrl-Z ending line 60", with_end_of_line(lines, 60, "\x1a\r\n"), console::kBadFileMode,
       "line 60 has a Ctrl-Z"},
      {"107 lines", dos(board_lines(107)), console::kInputPastEndOfFile, ""},
      {"30 lines", dos(board_lines(30)), console::kInputPastEndOfFile, ""},
      {"107 lines, then the DOS end mark", dos(board_lines(107)) + "\x1a\x1a", console::kInputPastEndOfFile, ""},
      {"107 lines, then blanks", dos(board_lines(107)) + "   ", console::kInputPastEndOfFile, ""},
      {"nothing at all", "", console::kInputPastEndOfFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<console::Failure> failure = failure_of(c.bytes);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error_number(), c.error_number);
    EXPECT_EQ(failure->context().dos_name, "pcboard.dat");
    // The table uses two error numbers, and each goes with one cause, so the cause is worked out
    // from the number.
    EXPECT_EQ(failure->context().cause,
              c.error_number == console::kBadFileMode ? console::Cause::kLossyLines : console::Cause::kEndsBeforeLine);
    // Compares just the start that the case gives; an empty detail in the table therefore matches
    // whatever the failure says.
    EXPECT_EQ(failure->context().detail.substr(0, c.detail.size()), c.detail);
  }
}

TEST(BoardConfig, NothingAfterLine108IsAskedForBeyondThePieceItEndsIn) {
  // A file that never ends after line 108: the reading stops all the same,
  // having asked for at most the piece that shows how line 108 ends.
  const std::string head = dos(board_lines(108));
  for (const std::size_t size : {std::size_t{1}, std::size_t{7}, head.size(), head.size() - 1}) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    std::size_t given = 0;
    int after_head = 0;
    // Declared outside the lambda because the view returned from it must stay valid after the
    // call. It is never empty, so a reader that waited for the end of the file would not return.
    const std::string endless(size, 'x');
    const BoardConfigLines lines = board_config_lines([&]() -> std::string_view {
      if (given >= head.size()) {
        ++after_head;
        return endless;
      }
      const std::string_view piece = std::string_view(head).substr(given, size);
      given += piece.size();
      return piece;
    });
    EXPECT_EQ(lines.conference_count, "39");
    EXPECT_LE(after_head, 1);
  }
}

}  // namespace
}  // namespace conftrade::app
