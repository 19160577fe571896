#include "app/error_words.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "console/failure.h"

namespace conftrade::app {
namespace {

using console::Failure;
using console::FailureContext;

// An environment that holds only the given variables.
platform::EnvironmentLookup environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional(found->second);
  };
}

TEST(ErrorWords, EachErrorNumberTheRunCanReach) {
  struct Case {
    const char* label;
    Failure failure;
    std::map<std::string, std::string> environment;
    std::string expected;
  };
  const FailureContext cnames{"C:\\PCB\\CNAMES", "/srv/dos/c/PCB/CNAMES", ""};
  const FailureContext board_config{"pcboard.dat", "/srv/pcb/pcboard.dat", ""};
  const Case cases[] = {
      {"a drive with no root set",
       Failure(76, cnames),
       {},
       "C:\\PCB\\CNAMES (/srv/dos/c/PCB/CNAMES): path not found (error 76); "
       "set CONFTRADE_DRIVE_C to the folder that is drive C:"},
      {"a drive whose root is set",
       Failure(76, {"D:\\PCB\\CNAMES", "/srv/d/PCB/CNAMES", ""}),
       {{"CONFTRADE_DRIVE_D", "/srv/d"}},
       "D:\\PCB\\CNAMES (/srv/d/PCB/CNAMES): path not found (error 76); "
       "check that CONFTRADE_DRIVE_D (/srv/d) is the folder that is drive D:"},
      {"another drive with no root: no host path",
       Failure(76, {"E:\\CNAMES", "", ""}),
       {},
       "E:\\CNAMES: path not found (error 76); set CONFTRADE_DRIVE_E to the folder that is drive E:"},
      {"a missing file on a drive",
       Failure(53, cnames),
       {},
       "C:\\PCB\\CNAMES (/srv/dos/c/PCB/CNAMES): file not found (error 53); "
       "set CONFTRADE_DRIVE_C to the folder that is drive C:"},
      {"a relative name not found",
       Failure(53, {"conf\\cnames", "/srv/pcb/conf/cnames", ""}),
       {},
       "conf\\cnames (/srv/pcb/conf/cnames): file not found (error 53); a name without a drive or a leading \\ "
       "is taken from the folder conftrade was started in"},
      {"no pcboard.dat here",
       Failure(53, board_config),
       {},
       "pcboard.dat (/srv/pcb/pcboard.dat): file not found (error 53); start conftrade in the board's folder, "
       "the one that holds pcboard.dat"},
      {"a short pcboard.dat",
       Failure(62, board_config),
       {},
       "pcboard.dat (/srv/pcb/pcboard.dat): input past end of file (error 62); pcboard.dat ends before line "
       "108; it must be a PCBoard configuration with CR LF line ends"},
      {"a read-only folder",
       Failure(70, {"cnames.bak", "/srv/pcb/cnames.bak", ""}),
       {},
       "cnames.bak (/srv/pcb/cnames.bak): permission denied (error 70); check that the file and its folder "
       "may be read and written (a read-only file or folder refuses the backup and the save)"},
      {"another run holds the board",
       Failure(70, {"cnames", "/srv/pcb/cnames", "another conftrade run has the file"}),
       {},
       "cnames (/srv/pcb/cnames): permission denied (error 70): another conftrade run has the file"},
      {"a name with two extensions",
       Failure(64, {"cnames.dat.bak", "", ""}),
       {},
       "cnames.dat.bak: bad file name (error 64); DOS names have at most 8 characters, a dot and 3 more in "
       "each part, so a name that already has an extension cannot take .bak as well"},
      {"a folder where the file should be",
       Failure(75, {"cnames", "/srv/pcb/cnames", ""}),
       {},
       "cnames (/srv/pcb/cnames): path/file access error (error 75); the name leads to a folder or a special "
       "file, or a folder on the way cannot be read"},
      {"a device name",
       Failure(68, {"COM1:", "", ""}),
       {},
       "COM1:: device unavailable (error 68); device names (COM1:, LPT1:, ...) and special files are not "
       "conference files"},
      {"a full disk",
       Failure(61, {"cnames", "/srv/pcb/cnames", ""}),
       {},
       "cnames (/srv/pcb/cnames): disk full (error 61); make room on the disk; the conference file was left "
       "as it was"},
      {"too many files",
       Failure(67, {"cnames", "/srv/pcb/cnames", ""}),
       {},
       "cnames (/srv/pcb/cnames): too many files (error 67); raise the limit of open files (ulimit -n)"},
      {"out of memory", Failure(7), {}, "out of memory (error 7)"},
      {"an illegal function call", Failure(5), {}, "illegal function call (error 5)"},
      {"a bad channel", Failure(52), {}, "bad file name or number (error 52)"},
      {"a bad file mode", Failure(54), {}, "bad file mode (error 54)"},
      {"a file open twice",
       Failure(55, {"cnames", "/srv/pcb/cnames", ""}),
       {},
       "cnames (/srv/pcb/cnames): file already open (error 55)"},
      {"a host path only",
       Failure(75, {"", "/srv/pcb", "the folder could not be synced"}),
       {},
       "/srv/pcb: path/file access error (error 75): the folder could not be synced; the name leads to a "
       "folder or a special file, or a folder on the way cannot be read"},
      {"a number never raised", Failure(99), {}, "unknown error (error 99)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failure_words(c.failure, environment_of(c.environment)), c.expected);
  }
}

TEST(ErrorWords, TheLineForEachWayARunEnds) {
  struct Case {
    const char* label;
    RunResult result;
    std::optional<std::string> expected;
  };
  RunResult failed{console::RunEnd::kFailed, Failure(61, {"cnames", "/b/cnames", ""}), "", ""};
  RunResult aborted{console::RunEnd::kAborted, std::nullopt, "40", ""};
  RunResult refused{console::RunEnd::kPairRefused, std::nullopt, "", "--swap 5 5: the reason"};
  const Case cases[] = {
      {"saved", {console::RunEnd::kSaved, std::nullopt, "", ""}, std::nullopt},
      {"left", {console::RunEnd::kLeft, std::nullopt, "", ""}, std::nullopt},
      {"a break", {console::RunEnd::kBreak, std::nullopt, "", ""}, std::nullopt},
      {"terminated", {console::RunEnd::kTerminated, std::nullopt, "", ""}, std::nullopt},
      {"a failure", failed,
       "conftrade: cnames (/b/cnames): disk full (error 61); make room on the disk; the conference file was left "
       "as it was\n"},
      {"the abort screen", aborted,
       "conftrade: pcboard.dat line 108 reads \"40\", not 39; run PCBSETUP, set the number of conferences to 39, "
       "and start again\n"},
      {"keys ran out",
       {console::RunEnd::kInputEnded, std::nullopt, "", ""},
       "conftrade: the keys ran out before 0 or 99; nothing was saved\n"},
      {"a refused pair", refused, "conftrade: --swap 5 5: the reason\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(end_line(c.result, environment_of({})), c.expected);
  }
}

}  // namespace
}  // namespace conftrade::app
