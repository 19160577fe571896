// The lines past the head of a long conference file are copied from the
// file itself at the save: by the kernel where it can, read and written in
// pieces where it refuses (another file system, an old kernel, a file
// system without the call). Refused on every call here, under strace, the
// save writes the same bytes as the kernel's copy, on both save paths,
// with the rest's lines as written, changed by the rules, and a last line
// without CR LF.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sample_board.h"
#include "support/journal_board.h"
#include "support/journal_fixture.h"
#include "support/journal_run.h"
#include "support/journal_sweep.h"
#include "support/scratch_directory.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using testing::BoardLayout;
using testing::Ending;
using testing::SavePath;

const std::string kProgram = CONFTRADE_BINARY;
// Some 1.8 MB: the rest takes several of the save's copy steps and of the
// load's buffers.
constexpr int kLines = 100'000;

// The sample file with some lines past the head padded (the save writes them
// trimmed) and the last one without its CR LF: its bytes, and what a save
// of conferences 1 and 2 exchanged writes.
struct Sample {
  std::string file;
  std::string saved;
};

Sample odd_sample() {
  std::vector<std::string> lines = tools::sample_conference_lines(kLines);
  Sample sample;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool padded = i >= 2000 && i % 997 == 0;
    sample.file += (padded ? "  " + lines[i] + " " : lines[i]) + (i + 1 < lines.size() ? "\r\n" : "");
  }
  tools::exchange_blocks_in(lines, 1, 2);
  sample.saved = tools::dos_text(lines);
  return sample;
}

TEST(RestCopy, WhereTheKernelRefusesToCopyTheSaveReadsAndWritesTheSameBytes) {
  if (const auto why = testing::why_no_strace()) {
    GTEST_SKIP() << why.value();
  }
  const Sample sample = odd_sample();
  const testing::ScratchDirectory scratch;
  const fs::path folder = scratch / "board";
  fs::create_directory(folder);
  for (const SavePath path : {SavePath::kRename, SavePath::kInPlace}) {
    for (const char* refusal : {"", "EXDEV", "EOPNOTSUPP", "ENOSYS"}) {
      SCOPED_TRACE(std::string(testing::name_of(path)) + ", " + (*refusal ? refusal : "the kernel copies"));
      const BoardLayout layout{path, kLines, sample.file, std::nullopt};
      testing::lay_out(folder, layout);
      const testing::Invocation save = testing::program_in(kProgram, folder, {"--swap", "1", "2"});
      const testing::Injection refused{"copy_file_range", 0, std::string("error=") + refusal};
      const Ending ending =
          testing::run_to_end(*refusal ? testing::under_strace(save, {refused}, scratch / "trace") : save);
      ASSERT_TRUE(ending.exited_with(0)) << ending.told() << ": " << ending.errors;
      if (*refusal) {
        EXPECT_TRUE(testing::injection_reached(scratch / "trace", refused))
            << "the save never asked the kernel to copy";
      }
      EXPECT_TRUE(testing::read_bytes(folder / testing::kFileName) == sample.saved) << "the saved file differs";
      EXPECT_TRUE(testing::read_bytes(folder / testing::kBackupName) == sample.file) << "the backup differs";
      if (path == SavePath::kInPlace) {
        EXPECT_TRUE(testing::read_bytes(folder / testing::kLinkName) == sample.saved) << "the second name differs";
      }
    }
  }
}

}  // namespace
}  // namespace conftrade
