// The real program started with options, as scripts start it: standard
// output a pipe or a file, no terminal needed; and its exit status and error
// line over every way a run ends.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "sample_board.h"
#include "support/scratch_directory.h"
#include "support/tmux_session.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using testing::directory_names;
using testing::read_bytes;
using testing::sample_file_with;
using testing::ScratchDirectory;
using testing::shell_quote;
using testing::TmuxSession;

const std::string kProgram = CONFTRADE_BINARY;

std::string sample_listing() {
  std::string listing;
  for (int n = 1; n <= 39; ++n) {
    listing += std::to_string(n) + "\t" + tools::sample_conference_name(n) + "\n";
  }
  return listing;
}

struct Ran {
  int exit_status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A run on a sample board, started by sh without a terminal. `command` holds
// "$P" for the program; its standard output and error go to files outside the
// board unless the command sends them elsewhere itself.
class CommandLineRun : public ::testing::Test {
 protected:
  void SetUp() override { tools::write_sample_board(board.path()); }

  Ran run(const std::string& command) {
    const std::string script = "cd " + shell_quote(board.path().string()) + " && P=" + shell_quote(kProgram) +
                               " && { " + command + "; } >" + shell_quote((outputs / "out").string()) + " 2>" +
                               shell_quote((outputs / "err").string()) + " </dev/null";
    const int status = std::system(("sh -c " + shell_quote(script)).c_str());
    Ran ran;
    ran.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = read_bytes(outputs / "out");
    ran.err = read_bytes(outputs / "err");
    return ran;
  }

  // The board holds what write_sample_board made, as it made it.
  void expect_board_untouched() const {
    EXPECT_EQ(directory_names(board.path()), (std::vector<std::string>{"cnames", "pcboard.dat"}));
    EXPECT_EQ(read_bytes(board / "cnames"), sample_file_with({}));
  }

  ScratchDirectory board;
  ScratchDirectory outputs;
};

TEST_F(CommandLineRun, HelpAndVersionToAPipeOrAFile) {
  struct Case {
    const char* label;
    std::string command;
    std::string starts_with;
  };
  const Case cases[] = {
      {"--help to a pipe", "$P --help | cat", "Usage: conftrade [OPTION]...\n"},
      {"-h to a file", "$P -h > help && cat help && rm help", "Usage: conftrade [OPTION]...\n"},
      {"--version to a pipe", "$P --version | cat", "conftrade " CONFTRADE_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ran ran = run(c.command);
    EXPECT_EQ(ran.exit_status, 0);
    EXPECT_EQ(ran.out.substr(0, c.starts_with.size()), c.starts_with);
    EXPECT_EQ(ran.err, "");
    expect_board_untouched();
  }
}

TEST_F(CommandLineRun, UsageErrorsTouchNothing) {
  struct Case {
    const char* label;
    std::string arguments;
    std::string line;
  };
  const Case cases[] = {
      {"an unknown option", "--bogus", "conftrade: unknown option '--bogus'; try 'conftrade --help'\n"},
      {"a stray argument", "foo", "conftrade: unexpected argument 'foo'; try 'conftrade --help'\n"},
      {"--swap short of a number", "--swap 5",
       "conftrade: option '--swap' needs two conference numbers; try 'conftrade --help'\n"},
      {"--list with --swap", "--list --swap 1 2",
       "conftrade: --list and --swap cannot be given together; try 'conftrade --help'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ran ran = run("$P " + c.arguments);
    EXPECT_EQ(ran.exit_status, 2);
    EXPECT_EQ(ran.err, c.line);
    EXPECT_EQ(ran.out, "");
    expect_board_untouched();
  }
}

TEST_F(CommandLineRun, ListToAPipeOrAFile) {
  for (const char* command : {"$P --list | cat", "$P --list > listed && cat listed && rm listed"}) {
    SCOPED_TRACE(command);
    const Ran ran = run(command);
    EXPECT_EQ(ran.exit_status, 0);
    EXPECT_EQ(ran.out, sample_listing());
    EXPECT_EQ(ran.err, "");
    expect_board_untouched();
  }
}

TEST_F(CommandLineRun, SwapWithStandardOutputAFile) {
  const Ran ran = run("$P --swap 5 12 --swap=12 20 > done && cat done && rm done");
  EXPECT_EQ(ran.exit_status, 0);
  // The backup's host path, as it stands on disk.
  EXPECT_EQ(ran.out, "exchanged 5 and 12\nexchanged 12 and 20\nbackup: " + (board / "cnames.bak").string() + "\n");
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(read_bytes(board / "cnames"), sample_file_with({{5, 12}, {12, 20}}));
  EXPECT_EQ(read_bytes(board / "cnames.bak"), sample_file_with({}));
  testing::expect_no_stray_files(board.path());
}

// A run that saved did its job whatever became of its report: status 0, and
// the words say what was done.
TEST_F(CommandLineRun, AReportLostAfterTheSaveSaysWhatWasDone) {
  const Ran swapped = run("$P --swap 5 12 >/dev/full");
  EXPECT_EQ(swapped.exit_status, 0);
  EXPECT_EQ(swapped.err,
            "conftrade: the exchanges were saved, but the report could not be written to standard output: no space "
            "left on device\n");
  EXPECT_EQ(read_bytes(board / "cnames"), sample_file_with({{5, 12}}));
  const Ran restored = run("$P --restore >/dev/full");
  EXPECT_EQ(restored.exit_status, 0);
  EXPECT_EQ(restored.err,
            "conftrade: the file was restored, but the report could not be written to standard output: no space "
            "left on device\n");
  EXPECT_EQ(read_bytes(board / "cnames"), sample_file_with({}));
}

TEST_F(CommandLineRun, DryRunChangesNothing) {
  const Ran ran = run("$P --dry-run --swap 5 12");
  EXPECT_EQ(ran.exit_status, 0);
  EXPECT_EQ(ran.out, "would exchange 5 (" + tools::sample_conference_name(5) + ") and 12 (" +
                         tools::sample_conference_name(12) + ")\nnothing written (dry run)\n");
  expect_board_untouched();
}

TEST_F(CommandLineRun, ARefusedPairRefusesTheWholeRun) {
  const Ran ran = run("$P --swap 5 12 --swap 3 3");
  EXPECT_EQ(ran.exit_status, 1);
  EXPECT_EQ(ran.err, "conftrade: --swap 3 3: a conference cannot trade places with itself; nothing was written\n");
  EXPECT_EQ(ran.out, "");
  expect_board_untouched();
}

// Output that cannot be written says why; a reader that goes away ends the
// run quietly, as it ends seq (status 141, killed by SIGPIPE).
TEST_F(CommandLineRun, OutputThatCannotBeWritten) {
  struct Case {
    const char* label;
    std::string command;
    std::string err;
  };
  const Case cases[] = {
      {"--help to a full disk", "$P --help >/dev/full",
       "conftrade: could not write the help to standard output: no space left on device\n"},
      {"--version to a full disk", "$P --version >/dev/full",
       "conftrade: could not write the version to standard output: no space left on device\n"},
      {"--list to a full disk", "$P --list >/dev/full",
       "conftrade: could not write the list to standard output: no space left on device\n"},
      {"--dry-run to a full disk", "$P --dry-run --swap 5 12 >/dev/full",
       "conftrade: could not write the dry run's report to standard output: no space left on device\n"},
      // The reader is gone before the first byte is written.
      {"--list to a reader that left", "( sleep 1; $P --list; echo \"status $?\" >&2 ) | true", "status 141\n"},
      {"--help to a reader that left", "( sleep 1; $P --help; echo \"status $?\" >&2 ) | true", "status 141\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ran ran = run(c.command);
    EXPECT_EQ(ran.err, c.err);
    expect_board_untouched();
  }
}

// -C runs the program as if it had been started in the folder; the pairs
// are checked before any file, so outside a board the words are about them.
TEST_F(CommandLineRun, StartedInAnotherFolder) {
  const std::string here = shell_quote(board.path().string());
  struct Case {
    const char* label;
    std::string command;
    int exit_status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"-C DIR", "cd / && $P -C " + here + " --list", 0, sample_listing(), ""},
      {"--directory=DIR, then a relative one", "cd " + here + "/.. && $P --directory=/ -C " + here + " -l", 0,
       sample_listing(), ""},
      {"a folder that is not there", "$P -C ./nowhere --list", 1, "",
       "conftrade: cannot start in the folder ./nowhere: no such file or directory\n"},
      {"a pair outside a board", "cd / && $P --swap 40 1", 1, "",
       "conftrade: --swap 40 1: 40 is not a conference (1 to 39); nothing was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ran ran = run(c.command);
    EXPECT_EQ(ran.exit_status, c.exit_status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
    expect_board_untouched();
  }
}

// The words after a failure name what really happened, on the real kernel.
TEST_F(CommandLineRun, TheWordsNameTheRealCause) {
  struct Case {
    const char* label;
    std::string command;
    std::string words;  // what standard error starts with
  };
  const Case cases[] = {
      // The lock is flock(2) on the conference file's folder.
      {"another run holds the board", "flock . sleep 3 & sleep 0.5; $P --swap 1 2",
       "conftrade: cnames (" + (board / "cnames").string() +
           "): another conftrade run has the board (error 70); wait until that run ends (0 or 99 there), then "
           "start again\n"},
      {"a LF alone on line 108 of pcboard.dat", "sed -i '108s/\\r$//' pcboard.dat && $P --list",
       "conftrade: pcboard.dat (" + (board / "pcboard.dat").string() +
           "): not a DOS text file (error 54): line 108 ends in a LF without a CR, and lines "
           "would run together. Nothing was changed: convert the file to CR LF line ends with unix2dos (Debian "
           "package dos2unix), then start again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tools::write_sample_board(board.path());
    const Ran ran = run(c.command);
    EXPECT_EQ(ran.exit_status, 1);
    EXPECT_EQ(ran.err, c.words);
    EXPECT_EQ(read_bytes(board / "cnames"), sample_file_with({}));
  }
}

// The sample board maker: a usage line, and no folder made of an option.
TEST_F(CommandLineRun, TheSampleBoardMakerRefusesOptions) {
  const std::string maker = shell_quote(SAMPLE_BOARD_BINARY);
  struct Case {
    const char* label;
    std::string arguments;
    int exit_status;
    std::string made;  // the folder that must hold a board; empty: none made
  };
  const Case cases[] = {
      {"--help", "--help", 0, ""},  {"an option", "--bogus", 2, ""},
      {"no folder", "", 2, ""},     {"LINES not a number", "b 12x", 2, ""},
      {"a folder", "b 66", 0, "b"}, {"a folder named like an option, after --", "-- -x", 0, "-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory here;
    const std::string script =
        "cd " + shell_quote(here.path().string()) + " && " + maker + " " + c.arguments + " >out 2>err";
    const int status = std::system(("sh -c " + shell_quote(script)).c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exit_status);
    const std::string usage = c.exit_status == 0 ? read_bytes(here / "out") : read_bytes(here / "err");
    if (c.made.empty()) {
      EXPECT_NE(usage.find("Usage: make-sample-board [--] DIRECTORY [LINES]\n"), std::string::npos) << usage;
      EXPECT_EQ(directory_names(here.path()), (std::vector<std::string>{"err", "out"}));
    } else {
      EXPECT_TRUE(fs::exists(here / c.made / "pcboard.dat"));
    }
  }
}

// Every way a run ends, its status, and the words it leaves on standard error.
TEST(ExitStatus, EveryWayOut) {
  struct Case {
    const char* label;
    std::string command;  // "$P" is the program
    tools::SampleBoardOptions board;
    bool remove_conference_file;
    int exit_status;
    std::string words;   // what standard error holds; empty: nothing
    bool saves = false;  // the run saves, and so makes the backup
  };
  tools::SampleBoardOptions plain;
  tools::SampleBoardOptions forty = plain;
  forty.conference_count = "40";
  tools::SampleBoardOptions no_name = plain;
  no_name.conference_file_name = "   ";
  const Case cases[] = {
      {"saved with 99", "printf '5\\n12\\n99\\n' | $P", plain, false, 0, "", true},
      {"left with 0", "printf '0\\n' | $P", plain, false, 0, ""},
      {"left with 0 after an exchange", "printf '5\\n12\\n0\\n' | $P", plain, false, 0,
       "conftrade: 1 exchange not saved; cnames is as it was\n"},
      {"an empty entry with an exchange unsaved asks again", "printf '5\\n12\\n\\n99\\n' | $P", plain, false, 0, "",
       true},
      {"a failure", "printf '0\\n' | $P", plain, true, 1, "file not found (error 53)", false},
      {"the abort screen", "$P", forty, false, 1,
       "conftrade: pcboard.dat line 108 reads \"40\", not 39; run PCBSETUP, set the number of conferences to 39, "
       "and start again\n",
       false},
      {"an empty line 31", "$P --list", no_name, false, 1,
       "conftrade: pcboard.dat line 31, the conference file's name, is empty (error 52); set the conference "
       "file's name with PCBSETUP\n",
       false},
      {"keys running out", "printf '5\\n' | $P", plain, false, 1,
       "conftrade: the keys ran out before 0 or 99; nothing was saved\n"},
      {"keys running out after an exchange", "printf '5\\n12\\n' | $P", plain, false, 1,
       "conftrade: the keys ran out before 0 or 99; 1 exchange not saved; cnames is as it was\n"},
      {"standard input closed", "$P <&-", plain, false, 1,
       "conftrade: the keys ran out before 0 or 99; nothing was saved\n"},
      {"a usage error", "$P --bogus", plain, false, 2, "unknown option '--bogus'", false},
      {"a refused pair", "$P --swap 1 40", plain, false, 1, "40 is not a conference", false},
      {"--swap saved", "$P --swap 1 2", plain, false, 0, "", true},
      {"a failure without a screen", "$P --list", plain, true, 1, "file not found (error 53)", false},
      {"--list with standard output closed", "$P --list >&-", plain, false, 1, "conftrade: standard output is closed\n",
       false},
      {"standard output not a terminal", "$P > /dev/null", plain, false, 1, "use --list and --swap A B", false},
      {"a terminal that cannot place the cursor", "TERM=dumb $P", plain, false, 1, "TERM=dumb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory board;
    tools::write_sample_board(board.path(), c.board);
    if (c.remove_conference_file) {
      fs::remove(board / "cnames");
    }
    // stderr to a file beside the board, stdout the pane's terminal unless
    // the command redirects it.
    const std::string err = (board / "err").string();
    TmuxSession tmux(board.path(), "P=" + shell_quote(kProgram) + "; { " + c.command + "; } 2>" + shell_quote(err));
    ASSERT_EQ(tmux.wait_for_exit(), c.exit_status);
    const std::string words = read_bytes(board / "err");
    if (c.words.empty()) {
      EXPECT_EQ(words, "");
    } else if (c.words.back() == '\n') {
      EXPECT_EQ(words, c.words);
    } else {
      EXPECT_EQ(words.substr(0, 11), "conftrade: ") << words;
      EXPECT_NE(words.find(c.words), std::string::npos) << words;
      EXPECT_EQ(words.find('\n'), words.size() - 1) << "one line: " << words;
    }
    EXPECT_EQ(fs::exists(board / "cnames.bak"), c.saves);
  }
}

// On a terminal, the error line comes after the last screen, on a row of its
// own below what the program wrote.
TEST(ErrorLine, AppearsAfterTheScreen) {
  ScratchDirectory board;
  tools::write_sample_board(board.path());
  fs::remove(board / "cnames");
  TmuxSession tmux(board.path(), kProgram, 80, 30);
  ASSERT_EQ(tmux.wait_for_exit(), 1);
  const std::vector<std::string> rows = tmux.rows();
  ASSERT_GE(rows.size(), 6U);
  EXPECT_NE(rows[3].find("File not found."), std::string::npos);
  std::optional<std::size_t> line_row;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].find("file not found (error 53)") != std::string::npos) {
      line_row = r;
    }
  }
  ASSERT_TRUE(line_row.has_value()) << tmux.capture_with_escapes();
  EXPECT_GT(*line_row, 3U);
  EXPECT_EQ(rows[*line_row].substr(0, 11), "conftrade: ");
  testing::expect_terminal_restored(board.path());
}

}  // namespace
}  // namespace conftrade
