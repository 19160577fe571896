// The real program on conference files that are not plain CR LF text: those
// it cannot save without losing lines end the run before anything is
// written; the rest load by the line rules and are saved as those rules read
// them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "sample_board.h"
#include "support/scratch_directory.h"
#include "support/tmux_session.h"

namespace conftrade {
namespace {

using testing::enter;
using testing::expect_no_stray_files;
using testing::expect_terminal_restored;
using testing::read_bytes;
using testing::sample_file_with;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::write_bytes;

const std::string kProgram = CONFTRADE_BINARY;

// Lines first to last of the sample conference file, each ended by line_end.
std::string sample_text(int first, int last, const std::string& line_end = "\r\n") {
  std::string text;
  for (int k = first; k <= last; ++k) {
    text += tools::sample_conference_line(k) + line_end;
  }
  return text;
}

class FileTextEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { tools::write_sample_board(board.path()); }

  ScratchDirectory board;
};

TEST_F(FileTextEndToEnd, AFileThatASaveWouldCutShortEndsTheRunAndStaysAsItWas) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case cases[] = {
      {"LF line ends", sample_text(1, 1320, "\n")},
      {"one LF line end at line 500",
       sample_text(1, 499) + tools::sample_conference_line(500) + "\n" + sample_text(501, 1320)},
      {"a Ctrl-Z at line 500 with the rest after it", sample_text(1, 499) + "\x1A" + sample_text(500, 1320)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory fresh;
    tools::write_sample_board(fresh.path());
    write_bytes(fresh / "cnames", c.bytes);
    // Keys that would save at once if the run came so far.
    TmuxSession tmux(fresh.path(), "printf '99\\n' | " + kProgram);
    EXPECT_EQ(tmux.wait_for_exit(), 1);
    EXPECT_EQ(read_bytes(fresh / "cnames"), c.bytes);
    EXPECT_FALSE(std::filesystem::exists(fresh / "cnames.bak"));
    expect_no_stray_files(fresh.path());
    expect_terminal_restored(fresh.path());
  }
}

TEST_F(FileTextEndToEnd, PaddedLinesAndNulsLoadByTheRules) {
  // Blanks around names and a NUL inside one; a run of Ctrl-Z bytes at the end.
  const std::string bytes = sample_text(1, 33) + "   General Chat  \r\n" + sample_text(35, 165) + "C Pro" +
                            std::string(1, '\0') + "gramming\r\n" + sample_text(167, 1320) + "\x1A\x1A";

  // Leaving with 0 writes nothing.
  write_bytes(board / "cnames", bytes);
  {
    TmuxSession tmux(board.path(), kProgram);
    ASSERT_TRUE(tmux.wait_for_text(" 1) General Chat"));
    EXPECT_TRUE(tmux.wait_for_text(" 5) C Programming"));
    enter(tmux, "0");
    ASSERT_EQ(tmux.wait_for_exit(), 0);
  }
  EXPECT_EQ(read_bytes(board / "cnames"), bytes);

  // A save writes every line in its place as the rules read it: the blanks,
  // the NUL and the end mark are gone, nothing else. (A board of its own:
  // a session's tmux socket lives in the board.)
  ScratchDirectory saved;
  tools::write_sample_board(saved.path());
  write_bytes(saved / "cnames", bytes);
  TmuxSession tmux(saved.path(), kProgram);
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  enter(tmux, "1");
  enter(tmux, "5");
  ASSERT_TRUE(tmux.wait_for_text(" 1) C Programming"));
  enter(tmux, "99");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  expect_terminal_restored(saved.path());
  EXPECT_EQ(read_bytes(saved / "cnames"), sample_file_with({{1, 5}}));
  expect_no_stray_files(saved.path());
}

}  // namespace
}  // namespace conftrade
