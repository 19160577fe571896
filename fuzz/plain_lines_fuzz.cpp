// Holds the load's fast path through plain lines to the line rules: every
// line it hands out is the line the rules take at that place (the same text,
// at the same place in the bytes), its lines follow one another with nothing
// between, it stops only at a line start, and it does take a line when the
// first block holds a plain one. The count of lines as written (the runs of
// the line table's rest) takes only lines the rules keep as their bytes up to
// a CR LF, and ends where they do.
//
// Input: one byte of settings (how many times the rest is repeated, 1 to 8,
// so that short inputs reach over several blocks), then the bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conference/plain_lines.h"
#include "console/line_rules.h"

namespace {

namespace console = conftrade::console;

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "plain_lines_fuzz: %s\n", what);
    std::abort();
  }
}

// The line the rules take at the front of rest, when it is one the fast path
// may take: ended at a CR, no LF dropped, one run of bytes kept.
struct RulesLine {
  std::string_view text;
  std::size_t consumed = 0;
};

std::optional<RulesLine> rules_line(std::string_view rest) {
  console::LineRules rules;
  rules.begin_line();
  std::string kept;
  int runs = 0;
  const console::LineRules::Taken step = rules.take(rest, [&](std::string_view run) {
    ++runs;
    kept += run;
  });
  // A CR last in the bytes ends the line too: no LF can follow it.
  const bool ended = step.step == console::LineRules::Step::kLineEnded ||
                     (step.consumed == rest.size() && rest.back() == console::kCarriageReturn);
  if (!ended || rules.dropped_line_feeds() != 0 || runs > 1) {
    return std::nullopt;
  }
  const std::optional<console::PlainLine> plain = console::take_plain_line(rest);
  check(plain.has_value(), "the rules end a line at a CR that take_plain_line does not take");
  check(plain->text == console::trim_line(kept), "take_plain_line keeps other text than the rules");
  check(plain->consumed == step.consumed, "take_plain_line ends the line elsewhere than the rules");
  return RulesLine{plain->text, plain->consumed};
}

// Whether the first block holds a CR before any LF that is not right after
// a CR, NUL or Ctrl-Z: then a plain line ends in it.
bool first_block_ends_a_plain_line(std::string_view bytes) {
  if (bytes.size() < conftrade::conference::kPlainBlock) {
    return false;
  }
  for (std::size_t i = 0; i < conftrade::conference::kPlainBlock; ++i) {
    const char byte = bytes[i];
    if (byte == console::kCarriageReturn) {
      return true;
    }
    if (byte == console::kNul || byte == console::kCtrlZ || byte == console::kLineFeed) {
      return false;  // no CR before it, so a LF here is not after one
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const int repeats = 1 + (data[0] & 7);
  const std::string_view piece(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string bytes;
  for (int i = 0; i < repeats; ++i) {
    bytes += piece;
  }
  const std::string_view all(bytes);

  std::vector<std::string_view> lines;
  const std::size_t taken =
      conftrade::conference::take_plain_lines(all, [&](std::string_view line) { lines.push_back(line); });
  check(taken <= all.size(), "the fast path takes more bytes than there are");

  std::size_t position = 0;
  for (const std::string_view line : lines) {
    check(position < taken, "the fast path hands out a line after the bytes it took");
    const std::optional<RulesLine> expected = rules_line(all.substr(position));
    check(expected.has_value(), "the fast path takes a line the rules do not take as plain");
    check(line.data() == expected->text.data() && line.size() == expected->text.size(),
          "the fast path's line is not the rules' line at the same place");
    position += expected->consumed;
  }
  check(position == taken, "the fast path's lines do not end where it says it stopped");
  check(!first_block_ends_a_plain_line(all) || !lines.empty(), "the fast path takes no line of a plain block");

  // The lines as written.
  const conftrade::conference::LinesAsWritten as_written = conftrade::conference::count_lines_as_written(all);
  check(as_written.bytes <= all.size(), "the count as written takes more bytes than there are");
  std::size_t at = 0;
  for (std::size_t line = 0; line < as_written.lines; ++line) {
    const std::optional<RulesLine> expected = rules_line(all.substr(at));
    check(expected.has_value(), "a line counted as written is not a plain line by the rules");
    const std::size_t carriage_return =
        static_cast<std::size_t>(expected->text.data() - all.data()) + expected->text.size();
    check(expected->text.data() == all.data() + at, "a line counted as written does not begin its bytes");
    check(expected->consumed == carriage_return - at + 2 && all[carriage_return] == console::kCarriageReturn &&
              all[carriage_return + 1] == console::kLineFeed,
          "a line counted as written does not end in CR LF right after its text");
    at += expected->consumed;
  }
  check(at == as_written.bytes, "the lines counted as written do not end where the count says");
  return 0;
}
