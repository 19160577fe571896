/*
 * Checks loading a conference file into a line table and saving it back, on real files in a
 * scratch directory. A load turns the file's bytes into lines by fixed rules, or refuses the file
 * with a failure that says why. A save writes the lines with CR LF ends and keeps the former bytes
 * as cnames.bak, but touches nothing when the result would equal the file. The tests therefore
 * compare bytes on disk, the backup and the directory's names after each step. A load comes before
 * each save, and open files are closed after a failure.
 */
#include "conference/conference_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conference/block_exchange.h"
#include "conference/conference_test_support.h"
#include "console/failure.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/error_of.h"
#include "support/sample_table.h"
#include "support/scratch_directory.h"

namespace conftrade::conference {
namespace {

using testing::directory_names;
using testing::find_ignoring_case;
using testing::read_bytes;
using testing::write_bytes;
using tools::dos_text;
using tools::sample_conference_lines;

// A scratch directory made current, with the text files on the real file system.
class ConferenceFileTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::filesystem::path file(const std::string& name) const { return directory_ / name; }
  // The words in brackets stand for a missing backup, so that it can be told from a backup that
  // exists but is empty.
  [[nodiscard]] std::string backup_bytes() const {
    const std::filesystem::path backup = find_ignoring_case(directory_.path(), "cnames.bak");
    return backup.empty() ? std::string("(no backup)") : read_bytes(backup);
  }
  // Runs the work and returns its error number, 0 when it did not fail. After a failure the files
  // are closed, so that the checks that follow see the directory as a finished run leaves it.
  [[nodiscard]] int failure_of(const std::function<void()>& work) {
    const int error_number = testing::error_of(work);
    if (error_number != 0) {
      // As the program's end does after the error trap.
      files().close_all_files_at_exit();
    }
    return error_number;
  }
  console::TextFiles& files() { return files_; }
  // Loads the named file into table; its line count (no termination is asked for).
  int load(const std::string& name, LineTable& table) {
    // An empty result is reported by the check below and then becomes -1, which no real line count
    // can equal, so the caller's comparison fails too.
    const std::optional<int> line_count = load_conference_file(files(), name, table);
    EXPECT_TRUE(line_count.has_value());
    return line_count.value_or(-1);
  }
  // Saves table's first line_count lines over the loaded file, reporting nothing.
  SaveEnd save(const LineTable& table, int line_count) {
    // The name is fixed, so the test must have loaded cnames and not some other file.
    ProgressObserver quiet;
    return save_conference_file(files(), table, line_count, "cnames", quiet);
  }
  // Writes bytes as the conference file and loads it into table; its line count.
  int load_bytes(const std::string& bytes, LineTable& table) {
    write_bytes(file("cnames"), bytes);
    return load("cnames", table);
  }

  // The order of these members matters: the working directory needs the scratch directory's path,
  // and the text files need the host. They are destroyed in reverse, so the scratch directory goes
  // last.
  testing::ScratchDirectory directory_;
  testing::WorkingDirectory working_{directory_.path()};
  platform::PosixFileSystem host_;
  console::TextFiles files_{host_};
  LineTable table_;
};

TEST_F(ConferenceFileTest, LoadKeepsTheLinesAsReadAndTheSaveBacksUpTheBytes) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Blanks and tabs before the text are dropped, but after it only blanks are: "\t two\t " becomes
  // "two\t". NUL bytes vanish, a CR alone ends a line, and a run of Ctrl-Z bytes is accepted at
  // the very end of the file.
  std::vector<Row> rows = {
      {"an empty file", "", {}},
      {"blanks around lines", "   word  \r\n\t two\t \r\n  \r\nlast", {"word", "two\t", "", "last"}},
      {"empty lines keep their places", "a\r\n\r\n\r\nb\r\n", {"a", "", "", "b"}},
      {"NUL bytes are dropped", std::string("a\0b\0\r\nc\r\n", 8), {"ab", "c"}},
      {"NUL bytes around blanks", std::string(" \0 x \0 \r\n", 9), {"x"}},
      {"a CR alone ends a line", "ab\rcd\r\n", {"ab", "cd"}},
      {"a Ctrl-Z after the last line end", "one\r\ntwo\r\n\x1A", {"one", "two"}},
      {"a run of Ctrl-Z bytes at the end", "one\r\ntwo\r\n\x1A\x1A\x1A", {"one", "two"}},
      {"a Ctrl-Z ending the last line", "one\r\ntw\x1A\x1A", {"one", "tw"}},
      {"a file ending in two line ends", "x\r\n\r\n", {"x", ""}},
      {"lines after 1320", dos_text(sample_conference_lines(1330)), sample_conference_lines(1330)},
      {"1600 lines", dos_text(sample_conference_lines(1600)), sample_conference_lines(1600)},
      {"more than 1600 lines", dos_text(sample_conference_lines(2500)), sample_conference_lines(2500)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LineTable table;
    const int line_count = load_bytes(row.bytes, table);
    ASSERT_EQ(line_count, static_cast<int>(row.lines.size()));
    for (int k = 1; k <= line_count; ++k) {
      ASSERT_EQ(table.line_as_loaded(k, row.bytes), row.lines[static_cast<std::size_t>(k - 1)]) << "line " << k;
    }
    EXPECT_TRUE(table[0].empty());
    // The table has at least MAX_TABLE_LINES entries and grows for a longer file, so no line is
    // cut off. For such a file the loop below has nothing to check.
    EXPECT_EQ(table.last_index(), std::max(MAX_TABLE_LINES, line_count));
    for (int k = line_count + 1; k <= table.last_index(); ++k) {
      ASSERT_TRUE(table[k].empty()) << "line " << k;
    }
    // The load makes no backup; a save that changes a byte makes it the
    // file's bytes, whatever the line rules made of them, and one that
    // changes none writes nothing at all.
    EXPECT_EQ(backup_bytes(), "(no backup)");
    EXPECT_EQ(read_bytes(file("cnames")), row.bytes);
    // Tells whether the save would reproduce the file. "a\r\n\r\n\r\nb\r\n" comes back byte for
    // byte, while "ab\rcd\r\n" gains an LF and so counts as changed.
    const bool unchanged = dos_text(row.lines) == row.bytes;
    EXPECT_EQ(save(table, line_count), unchanged ? SaveEnd::kUnchanged : SaveEnd::kSaved);
    EXPECT_EQ(backup_bytes(), unchanged ? "(no backup)" : row.bytes);
    // Clears the backup for the next row, which expects none after its load. Removing a file that
    // isn't there is no error.
    std::filesystem::remove(file("cnames.bak"));
  }
}

// Lines first to last of the sample file, each ended by CR LF.
std::string sample_text(int first, int last) {
  std::string text;
  for (int k = first; k <= last; ++k) {
    text += tools::sample_conference_line(k) + "\r\n";
  }
  return text;
}

// Drops every CR, so that each CR LF of the sample text becomes a lone LF.
std::string with_lf_line_ends(std::string text) {
  std::string unix_text;
  for (char byte : text) {
    if (byte != '\r') {
      unix_text += byte;
    }
  }
  return unix_text;
}

TEST_F(ConferenceFileTest, AFileTheTableCannotStandForIsRefusedBeforeTheBackup) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> words;  // each must be in the failure's detail
  };
  const std::string line_500 = tools::sample_conference_line(500);
  // A Ctrl-Z is refused as soon as one other byte follows it, and an LF as soon as no CR stands
  // before it, which is why LF CR ends count as well. The last text is split in two because \x1A
  // directly followed by e would be read as one longer hex escape.
  const Row rows[] = {
      {"LF line ends throughout",
       with_lf_line_ends(sample_text(1, 1320)),
       {"line 1 ", "LF without a CR", "(1320 such line ends in all)", "convert the file to CR LF line ends"}},
      {"one LF line end at line 500",
       sample_text(1, 499) + line_500 + "\n" + sample_text(501, 1320),
       {"line 500 ", "LF without a CR", "convert the file to CR LF line ends"}},
      {"a LF alone after the last line end", "one\r\ntwo\r\n\n", {"line 3 ", "LF without a CR"}},
      {"LF CR line ends", "one\n\rtwo\n\r", {"line 1 ", "(2 such line ends in all)"}},
      {"a Ctrl-Z at line 500 with lines after it",
       sample_text(1, 499) + "\x1A" + sample_text(500, 1320),
       {"line 500 ", "Ctrl-Z", "remove the Ctrl-Z"}},
      {"a Ctrl-Z inside line 500",
       sample_text(1, 499) + line_500.substr(0, 3) + "\x1A" + line_500.substr(3) + "\r\n" + sample_text(501, 1320),
       {"line 500 ", "Ctrl-Z"}},
      {"a Ctrl-Z with one byte after it", "one\r\n\x1A\x1A\x1Ax", {"line 2 ", "Ctrl-Z"}},
      {"a Ctrl-Z after blanks, then more", "one\r\n   \x1Atwo\r\n", {"line 2 ", "Ctrl-Z"}},
      // The Ctrl-Z's line as an editor counts it, the LF ending a line too.
      {"both",
       "a\r\nb\nc\r\nd\r\n\x1A"
       "e\r\n",
       {"line 2 ", "LF without a CR", "line 5 ", "Ctrl-Z", "CR LF line ends", "remove the Ctrl-Z"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_bytes(file("cnames"), row.bytes);
    // An earlier backup is planted so that a backup made before the refusal would show as changed
    // bytes.
    write_bytes(file("cnames.bak"), "earlier\r\n");
    LineTable table;
    // The failure is copied out of the handler so that the files can be closed before its details
    // are checked.
    std::optional<console::Failure> refused;
    try {
      (void)load("cnames", table);
    } catch (const console::Failure& failure) {
      refused = failure;
    }
    files().close_all_files_at_exit();
    // The checks below read through the optional, so the test has to stop here if the load was not
    // refused.
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->error_number(), console::kBadFileMode);
    EXPECT_EQ(refused->context().dos_name, "cnames");
    for (const std::string& words : row.words) {
      EXPECT_NE(refused->context().detail.find(words), std::string::npos)
          << "no \"" << words << "\" in: " << refused->context().detail;
    }
    EXPECT_NE(refused->context().detail.find("Nothing was changed"), std::string::npos);
    // Nothing was touched: the file, the earlier backup, the table.
    EXPECT_EQ(read_bytes(file("cnames")), row.bytes);
    EXPECT_EQ(read_bytes(file("cnames.bak")), "earlier\r\n");
    // The exact list of names also shows that no working file was left behind.
    EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
    EXPECT_TRUE(table[1].empty());
  }
}

TEST_F(ConferenceFileTest, LinesTheRulesLeaveWholeAreViewsOfTheFileBytes) {
  // The length is passed on below as sizeof less the terminator, because a string built from the
  // pointer alone would end at the NUL inside the second line.
  constexpr char kBytes[] = "  first \r\nsec\0ond\r\n\r\nlast";
  write_bytes(file("cnames"), std::string(kBytes, sizeof kBytes - 1));
  LineTable table;
  ASSERT_EQ(load("cnames", table), 4);
  const std::string_view bytes = table.file_bytes();
  // True when the whole line lies inside the bytes that the table keeps, so that it is a view and
  // not a copy.
  const auto within = [&bytes](std::string_view line) {
    return line.data() >= bytes.data() && line.data() + line.size() <= bytes.data() + bytes.size();
  };
  EXPECT_EQ(table[1], "first");
  EXPECT_TRUE(within(table[1]));
  EXPECT_EQ(table[2], "second");  // a NUL dropped from inside: text of its own
  // The letters on both sides of the NUL are not adjacent in the file, so no single view could
  // give "second".
  EXPECT_FALSE(within(table[2]));
  EXPECT_EQ(table[3], "");
  EXPECT_EQ(table[4], "last");
  EXPECT_TRUE(within(table[4]));
}

TEST_F(ConferenceFileTest, LoadLeavesAnEarlierBackupAndTheSaveReplacesIt) {
  struct Row {
    const char* name;
    std::string bytes;
    int lines;
    SaveEnd end;
  };
  const Row rows[] = {
      // Written back with CR LF: a change.
      {"a shorter file with CR line ends", "only\rtwo\r", 2, SaveEnd::kSaved},
      {"an empty file", "", 0, SaveEnd::kUnchanged},
      {"a file the save writes back byte for byte", "only\r\ntwo\r\n", 2, SaveEnd::kUnchanged},
  };
  // The earlier backup is much longer than any row's file, so a backup written over it without
  // being cut short would show leftover lines.
  const std::string earlier = dos_text(sample_conference_lines(200));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_bytes(file("cnames.bak"), earlier);
    write_bytes(file("cnames"), row.bytes);
    LineTable table;
    const int line_count = load("cnames", table);
    EXPECT_EQ(line_count, row.lines);
    // The load must leave the earlier backup alone; replacing it is left to a save that changes
    // something.
    EXPECT_EQ(read_bytes(file("cnames.bak")), earlier);
    EXPECT_EQ(save(table, line_count), row.end);
    EXPECT_EQ(read_bytes(file("cnames.bak")), row.end == SaveEnd::kSaved ? row.bytes : earlier);
    EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

TEST_F(ConferenceFileTest, AMissingConferenceFileMakesNoBackup) {
  EXPECT_EQ(failure_of([&] { (void)load("cnames", table_); }), console::kFileNotFound);
  // The failed load must not leave an empty conference file behind either.
  EXPECT_TRUE(directory_names(directory_.path()).empty());
}

TEST_F(ConferenceFileTest, AMissingConferenceFileLeavesAnEarlierBackupAlone) {
  write_bytes(file("cnames.bak"), "earlier\r\n");
  EXPECT_EQ(failure_of([&] { (void)load("cnames", table_); }), console::kFileNotFound);
  EXPECT_EQ(read_bytes(file("cnames.bak")), "earlier\r\n");
}

TEST_F(ConferenceFileTest, AnExtensionInThePathRefusesTheBackupNameBeforeAnyRead) {
  const std::string original = dos_text(sample_conference_lines(40));
  write_bytes(file("cnames.dat"), original);
  // The name is refused during the load, not at the save, so a run cannot get as far as exchanges
  // it could not back up.
  EXPECT_EQ(failure_of([&] { (void)load("cnames.dat", table_); }), console::kBadFileName);
  // An empty first entry shows that no line reached the table.
  EXPECT_TRUE(table_[1].empty());
  EXPECT_EQ(read_bytes(file("cnames.dat")), original);
  EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames.dat"}));
}

TEST_F(ConferenceFileTest, ALastLineOfBlanksFailsAndTouchesNothing) {
  // The blanks at the end have no line end after them, so the read runs out of file while looking
  // for text. Blanks followed by CR LF would be an empty line instead.
  write_bytes(file("cnames"), "first\r\nsecond\r\n    ");
  EXPECT_EQ(failure_of([&] { (void)load("cnames", table_); }), console::kInputPastEndOfFile);
  EXPECT_EQ(backup_bytes(), "(no backup)");
  EXPECT_EQ(read_bytes(file("cnames")), "first\r\nsecond\r\n    ");
}

// The table a run has after loading a sample file and exchanging 2 and 7.
class SaveTest : public ConferenceFileTest {
 protected:
  // Both copies come before the exchange, as in the main loop. The scratch blocks are members, so
  // several calls in one test reuse them.
  void exchange(int from_conf, int to_conf) {
    const int from_start = copy_block_out(quiet_, table_, from_scratch_, from_conf);
    const int to_start = copy_block_out(quiet_, table_, to_scratch_, to_conf);
    exchange_blocks(table_, from_scratch_, to_scratch_, from_start, to_start);
  }
  // Saves the fixture's table.
  SaveEnd save(int line_count) { return save_table(table_, line_count); }
  // The save above hides the base class's save with two arguments, so a table other than the
  // fixture's is saved through this one.
  SaveEnd save_table(const LineTable& table, int line_count) {
    return save_conference_file(files(), table, line_count, "cnames", quiet_);
  }

  ProgressObserver quiet_;
  ScratchBlock from_scratch_;
  ScratchBlock to_scratch_;
};

TEST_F(SaveTest, WritesTheExchangedLinesInPlaceAndReloadsTheSame) {
  const std::vector<std::string> original = sample_conference_lines(1330);
  // The ten lines after the last block, 1321 to 1330, must come through the save as well.
  tools::write_dos_text_file(file("cnames"), original);
  const int line_count = load("cnames", table_);
  ASSERT_EQ(line_count, 1330);
  exchange(2, 7);
  EXPECT_EQ(save(line_count), SaveEnd::kSaved);

  std::vector<std::string> expected = original;
  tools::exchange_blocks_in(expected, 2, 7);
  EXPECT_EQ(read_bytes(file("cnames")), dos_text(expected));
  EXPECT_EQ(read_bytes(file("cnames.bak")), dos_text(original));
  EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));

  LineTable reloaded;
  EXPECT_EQ(load("cnames", reloaded), line_count);
  EXPECT_EQ(reloaded[67], original[231]);
  EXPECT_EQ(reloaded[232], original[66]);
}

TEST_F(SaveTest, WithoutAnExchangeWritesBackWhatWasRead) {
  write_bytes(file("cnames"), "  name one \r\n\tsecond\r\nthird");
  const int line_count = load("cnames", table_);
  // Even without an exchange the bytes differ: the padding goes and the last line gains its CR LF,
  // so this is a real save.
  EXPECT_EQ(save(line_count), SaveEnd::kSaved);
  EXPECT_EQ(read_bytes(file("cnames")), "name one\r\nsecond\r\nthird\r\n");
}

TEST_F(SaveTest, WritesTheLinesAsTheRulesReadThemWhateverTheirLineEnds) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The 12 characters take in the literal's own terminator, so the line has one NUL inside and
  // another at its end. Both are dropped on loading.
  const std::string nul_line("with\0 a NUL", 12);
  // A CR directly followed by an LF is one line end, and any other CR is one by itself. In
  // "a\r\r\nb\r\n" the first CR ends "a" and the CR LF then ends an empty line.
  const Row rows[] = {
      {"CR LF throughout", "a\r\nb\r\n\r\nc\r\n", {"a", "b", "", "c"}},
      {"CR alone", "a\rb\r\rc", {"a", "b", "", "c"}},
      {"CR CR LF", "a\r\r\nb\r\n", {"a", "", "b"}},
      {"padded lines", "  a \r\n\tb\t \r\n   \r\nc", {"a", "b\t", "", "c"}},
      {"NUL bytes", nul_line + "\r\n" + std::string(1, '\0') + "\r\nend\r\n", {"with a NUL", "", "end"}},
      {"empty lines only", "\r\n\r\n\r\n", {"", "", ""}},
      {"a Ctrl-Z after the last line end", "a\r\nb\r\n\x1A", {"a", "b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LineTable table;
    const int line_count = load_bytes(row.bytes, table);
    ASSERT_EQ(line_count, static_cast<int>(row.lines.size()));
    const bool unchanged = dos_text(row.lines) == row.bytes;
    // A backup from the row before would spoil the check that an unchanged save makes none.
    std::filesystem::remove(file("cnames.bak"));
    EXPECT_EQ(save_table(table, line_count), unchanged ? SaveEnd::kUnchanged : SaveEnd::kSaved);
    // This holds for both ends of the save: an unchanged file already has exactly these bytes.
    EXPECT_EQ(read_bytes(file("cnames")), dos_text(row.lines));
    if (unchanged) {
      EXPECT_FALSE(std::filesystem::exists(file("cnames.bak"))) << "a save that changed nothing made a backup";
    } else {
      EXPECT_EQ(read_bytes(file("cnames.bak")), row.bytes) << "the backup is the file's own bytes";
    }
  }
}

TEST_F(SaveTest, ASaveThatChangesNoByteWritesNothing) {
  // No exchange, pairs that cancel out: the file, its times and the backup
  // of the state before the last save stay exactly as they were. A file
  // with CR line ends is written back with CR LF: that is a change.
  struct Row {
    const char* name;
    std::string line_end;
    std::vector<std::pair<int, int>> pairs;
    SaveEnd end;
  };
  const Row rows[] = {
      {"no exchange", "\r\n", {}, SaveEnd::kUnchanged},
      {"pairs that cancel out", "\r\n", {{2, 7}, {7, 2}}, SaveEnd::kUnchanged},
      {"no exchange on a file with CR line ends", "\r", {}, SaveEnd::kSaved},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes;
    for (const std::string& line : sample_conference_lines(1320)) {
      bytes += line + row.line_end;
    }
    write_bytes(file("cnames"), bytes);
    write_bytes(file("cnames.bak"), "the state before the last save\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(file("cnames").c_str(), &before), 0);
    // The fixture's table outlives a row, so it is replaced to keep earlier lines out of this one.
    table_ = LineTable();
    const int line_count = load("cnames", table_);
    for (const auto& [a, b] : row.pairs) {
      exchange(a, b);
    }
    EXPECT_EQ(save(line_count), row.end);
    struct stat after {};
    ASSERT_EQ(::stat(file("cnames").c_str(), &after), 0);
    if (row.end == SaveEnd::kUnchanged) {
      EXPECT_EQ(read_bytes(file("cnames")), bytes);
      // The same inode shows that the file was not replaced by a new one with equal content.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      // The change time moves even when a write is followed by setting the modification time back,
      // so it catches what the two checks above would miss.
      EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
      EXPECT_EQ(read_bytes(file("cnames.bak")), "the state before the last save\r\n");
    } else {
      EXPECT_EQ(read_bytes(file("cnames")), dos_text(sample_conference_lines(1320)));
      EXPECT_EQ(read_bytes(file("cnames.bak")), bytes);
    }
    EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

TEST_F(SaveTest, AfterExchangesOnALongFileWritesEveryLineInItsPlace) {
  // Padded and NUL lines among the blocks and after them, so that runs of
  // lines written as they stand in the file alternate with lines of their own.
  std::vector<std::string> lines = sample_conference_lines(5000);
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % 97 == 5) {
      bytes += "  " + lines[i] + " \r\n";
    } else if (i % 89 == 7) {
      // The NUL goes in after the second character. It is built by count because "\0" taken as a C
      // string would be empty.
      bytes += lines[i].substr(0, 2) + std::string(1, '\0') + lines[i].substr(2) + "\r\n";
    } else {
      bytes += lines[i] + "\r\n";
    }
  }
  write_bytes(file("cnames"), bytes);
  const int line_count = load("cnames", table_);
  ASSERT_EQ(line_count, 5000);
  // Conference 7 is in two pairs, so block 2's first lines pass through 7 and end in 39. The
  // expected lines are traded in the same order, since another order would give another result.
  for (const auto& [a, b] : std::vector<std::pair<int, int>>{{2, 7}, {7, 39}, {1, 20}}) {
    exchange(a, b);
    tools::exchange_blocks_in(lines, a, b);
  }
  EXPECT_EQ(save_table(table_, line_count), SaveEnd::kSaved);
  EXPECT_EQ(read_bytes(file("cnames")), dos_text(lines));
}

TEST_F(SaveTest, KeepsTheConferenceFilesPermissions) {
  tools::write_dos_text_file(file("cnames"), sample_conference_lines(1320));
  // The mode is 0640 and is set before the load, so the save meets a file that already has it.
  std::filesystem::permissions(file("cnames"), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_write |
                                                   std::filesystem::perms::group_read);
  const int line_count = load("cnames", table_);
  exchange(1, 2);
  EXPECT_EQ(save(line_count), SaveEnd::kSaved);
  // A save that put a new file in place with default permissions would fail here.
  EXPECT_EQ(std::filesystem::status(file("cnames")).permissions(), std::filesystem::perms::owner_read |
                                                                       std::filesystem::perms::owner_write |
                                                                       std::filesystem::perms::group_read);
}

TEST_F(SaveTest, ReportsAfterLineTwentyAndEverySixtiethAfterIt) {
  // Counts the reports, and what the file held at the first of them: the
  // message comes before anything is written.
  struct Counting final : ProgressObserver {
    explicit Counting(std::filesystem::path file) : path(std::move(file)) {}
    // Reads the file at the moment the save announces itself, to be compared later with the old
    // bytes.
    void saving_started() override { at_start = read_bytes(path); }
    void saving_progressed() override { ++reports; }
    std::filesystem::path path;
    std::string at_start;
    int reports = 0;
  };
  struct Row {
    int line_count;
    int reports;
  };
  // From 20 lines on, the count is (lines - 20) / 60 rounded down, plus 1: 79 gives 1, 80 gives 2,
  // 1320 gives 22 and 1600 gives 27.
  const Row rows[] = {{0, 0}, {19, 0}, {20, 1}, {79, 1}, {80, 2}, {1320, 22}, {1600, 27}};
  for (const Row& row : rows) {
    SCOPED_TRACE("line_count " + std::to_string(row.line_count));
    // These bytes differ from what any row writes, even the row of no lines, so each save is a
    // real one.
    write_bytes(file("cnames"), "old\r\nlines\r\n");
    std::filesystem::remove(file("cnames.bak"));
    // The load comes first, as in a run, but its two lines are not what gets saved: the save is
    // handed a separate table.
    LineTable loaded;
    (void)load("cnames", loaded);
    // A few lines past line_count that must not be written.
    const LineTable table = testing::sample_line_table(row.line_count + 3);
    Counting progress(file("cnames"));
    EXPECT_EQ(save_conference_file(files(), table, row.line_count, "cnames", progress), SaveEnd::kSaved);
    EXPECT_EQ(progress.at_start, "old\r\nlines\r\n");
    EXPECT_EQ(progress.reports, row.reports);
    // With a line count of 0 the file ends up empty; in the other rows the three extra lines must
    // be missing.
    EXPECT_EQ(read_bytes(file("cnames")), dos_text(sample_conference_lines(row.line_count)));
    EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

}  // namespace
}  // namespace conftrade::conference
