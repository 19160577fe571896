/*
 * Builds a board folder in a known state, takes a snapshot of it after a run, and judges that
 * snapshot against what a save or a restore may leave. lay_out writes the folder and look_at reads
 * it into a FolderState; the checks work on that map alone and never go back to the disk.
 * save_problems and restore_problems test the file and its backup together, then add what
 * common_problems finds about the link and hidden names. An empty list means that everything held.
 */
#include "support/journal_board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "sample_board.h"
#include "support/scratch_directory.h"

namespace conftrade::testing {
namespace {

namespace fs = std::filesystem;

std::string count_of(std::size_t n, const char* what) { return std::to_string(n) + " " + what; }

}  // namespace

// The two words may stand in either order. The marker's own name passes this test too, while
// "cnames.bak" fails it for want of the leading dot.
bool is_hidden_name(const std::string& name) {
  return name.starts_with('.') && name.find("cnames") != std::string::npos &&
         name.find("conftrade-") != std::string::npos;
}

const char* name_of(SavePath path) { return path == SavePath::kRename ? "rename path" : "in-place path"; }

// An `a` of 0 leaves the table in its order and `b` unread. The last line gets its ending too, so
// a table of 1,320 lines is 1,320 bytes shorter with CR alone than with CR LF.
std::string sample_file(int lines, bool cr_only, int a, int b) {
  std::vector<std::string> table = tools::sample_conference_lines(lines);
  if (a != 0) {
    tools::exchange_blocks_in(table, a, b);
  }
  std::string bytes;
  for (const std::string& line : table) {
    bytes += line;
    bytes += cr_only ? "\r" : "\r\n";
  }
  return bytes;
}

void lay_out(const fs::path& folder, const BoardLayout& layout) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    fs::remove_all(entry.path());
  }
  tools::SampleBoardOptions options;
  options.conference_lines = layout.lines;
  tools::write_sample_board(folder, options);
  // Written after the sample board, so the layout's bytes are what cnames ends up holding.
  write_bytes(folder / kFileName, layout.file);
  if (layout.backup) {
    write_bytes(folder / kBackupName, *layout.backup);
  }
  // The link comes last because a hard link can only be made to a file that already exists.
  if (layout.path == SavePath::kInPlace) {
    fs::create_hard_link(folder / kFileName, folder / kLinkName);
  }
}

FolderState look_at(const fs::path& folder) {
  FolderState state;
  for (const auto& item : fs::directory_iterator(folder)) {
    struct stat status {};
    // lstat does not follow links, so a symbolic link is recorded as itself and not as its target.
    if (::lstat(item.path().c_str(), &status) != 0) {
      continue;  // gone between the listing and the look
    }
    Entry entry;
    entry.inode = status.st_ino;
    entry.links = status.st_nlink;
    entry.owner = status.st_uid;
    entry.modified = status.st_mtim;
    entry.changed = status.st_ctim;
    // Anything else, such as a directory, keeps the default kind kOther and empty bytes.
    if (S_ISREG(status.st_mode)) {
      entry.kind = Entry::Kind::kRegular;
      entry.bytes = read_bytes(item.path());
    } else if (S_ISLNK(status.st_mode)) {
      entry.kind = Entry::Kind::kSymlink;
      entry.bytes = fs::read_symlink(item.path()).string();
    }
    state.emplace(item.path().filename().string(), std::move(entry));
  }
  return state;
}

// An empty regular file gives an empty string, not nullopt, so callers can tell it from a missing
// one.
std::optional<std::string> bytes_of(const FolderState& state, const std::string& name) {
  const auto found = state.find(name);
  if (found == state.end() || found->second.kind != Entry::Kind::kRegular) {
    return std::nullopt;
  }
  return found->second.bytes;
}

// The tests run from the most exact to the vaguest, and within each the label named first wins.
// With "abc" known as old, "abc" followed by two NULs is told as "5 bytes: old then 2 NUL bytes".
std::string Contents::describe(const std::optional<std::string>& bytes) const {
  if (!bytes) {
    return "absent";
  }
  for (const auto& [label, known] : known_) {
    if (*bytes == known) {
      return label;
    }
  }
  const std::string size = count_of(bytes->size(), "bytes");
  for (const auto& [label, known] : known_) {
    if (bytes->size() > known.size() && bytes->starts_with(known) &&
        std::all_of(bytes->begin() + static_cast<std::ptrdiff_t>(known.size()), bytes->end(),
                    [](char c) { return c == '\0'; })) {
      return size + ": " + label + " then " + count_of(bytes->size() - known.size(), "NUL bytes");
    }
  }
  // all_of is true for an empty range, so without the first test an empty file would be called all
  // NUL. It goes on to the next loop instead and is told as "0 bytes: the start of old" when old
  // is not empty.
  if (!bytes->empty() && std::all_of(bytes->begin(), bytes->end(), [](char c) { return c == '\0'; })) {
    return size + ", all NUL";
  }
  for (const auto& [label, known] : known_) {
    if (bytes->size() < known.size() && known.starts_with(*bytes)) {
      return size + ": the start of " + label;
    }
  }
  std::string labels;
  for (const auto& [label, known] : known_) {
    labels += (labels.empty() ? "" : ", ") + label;
  }
  return size + ", none of " + labels;
}

std::string Contents::describe(const FolderState& state) const {
  std::string told;
  const auto file = state.find(kFileName);
  for (const auto& [name, entry] : state) {
    if (name == "pcboard.dat") {
      continue;
    }
    told += (told.empty() ? "" : "; ") + name + ": ";
    if (entry.kind == Entry::Kind::kSymlink) {
      told += "a symbolic link to " + entry.bytes;
    } else if (entry.kind == Entry::Kind::kOther) {
      told += "not a file";
    } else {
      told += describe(std::optional<std::string>(entry.bytes));
      // Marks a name that shares the file's inode, which tells an intact hard link from a copy
      // with equal bytes.
      if (name != kFileName && file != state.end() && entry.inode == file->second.inode) {
        told += " (the file's inode)";
      }
    }
  }
  return told;
}

std::vector<std::string> save_problems(const FolderState& state, const SaveExpectation& expected) {
  Contents contents;
  contents.name("old", expected.old);
  contents.name("new", expected.fresh);
  if (expected.earlier) {
    contents.name("earlier backup", *expected.earlier);
  }
  std::vector<std::string> problems;
  const std::optional<std::string> file = bytes_of(state, kFileName);
  const std::optional<std::string> backup = bytes_of(state, kBackupName);
  // A missing file is nullopt, which equals neither string, so it falls to the last branch. Once
  // the new bytes are in place, only a backup with the old bytes will do.
  if (file == expected.fresh) {
    if (backup != expected.old) {
      problems.push_back("cnames holds its new bytes, but cnames.bak is " + contents.describe(backup) +
                         ", not the old bytes");
    }
  } else if (file == expected.old) {
    // With no earlier backup, `earlier` is nullopt and matches an absent cnames.bak. With one, an
    // absent backup is a problem.
    if (backup != expected.old && backup != expected.earlier) {
      problems.push_back("cnames holds its old bytes, and cnames.bak is " + contents.describe(backup) +
                         (expected.earlier ? ", neither the old bytes nor the earlier backup"
                                           : ", neither the old bytes nor absent as before"));
    }
  } else {
    problems.push_back("cnames is " + contents.describe(file) + ", neither its old nor its new bytes");
  }
  if (state.contains(kMarkerName)) {
    problems.push_back("the marker " + std::string(kMarkerName) + " is still there");
  }
  // Only the old bytes are precious here; new bytes left under a hidden name are not reported.
  for (std::string& problem : common_problems(state, expected.path, {{"old", expected.old}})) {
    problems.push_back(std::move(problem));
  }
  return problems;
}

std::vector<std::string> restore_problems(const FolderState& state, const RestoreExpectation& expected) {
  Contents contents;
  contents.name("the file's bytes before the restore", expected.file);
  contents.name("the backup's bytes before the restore", expected.backup);
  std::vector<std::string> problems;
  const std::optional<std::string> file = bytes_of(state, kFileName);
  const std::optional<std::string> backup = bytes_of(state, kBackupName);
  // With contents A and B, A/B and B/A pass, but A/A fails because B would be lost.
  const bool before = file == expected.file && backup == expected.backup;
  const bool after = file == expected.backup && backup == expected.file;
  if (!before && !after) {
    problems.push_back("cnames is " + contents.describe(file) + " and cnames.bak is " + contents.describe(backup) +
                       ": not the two contents, one each");
  }
  if (state.contains(kMarkerName)) {
    problems.push_back("the marker " + std::string(kMarkerName) + " is still there");
  }
  for (std::string& problem : common_problems(
           state, expected.path, {{"the file's old bytes", expected.file}, {"the backup's bytes", expected.backup}})) {
    problems.push_back(std::move(problem));
  }
  return problems;
}

std::vector<std::string> common_problems(const FolderState& state, SavePath path,
                                         const std::vector<std::pair<std::string, std::string>>& precious) {
  std::vector<std::string> problems;
  const auto file = state.find(kFileName);
  if (file == state.end() || file->second.kind != Entry::Kind::kRegular) {
    problems.emplace_back("cnames is gone or is not a regular file");
  }
  // Skipped when cnames is missing, which has been reported above.
  if (path == SavePath::kInPlace && file != state.end()) {
    const auto link = state.find(kLinkName);
    if (link == state.end() || link->second.kind != Entry::Kind::kRegular) {
      problems.emplace_back("the second hard link is gone");
    } else if (link->second.inode != file->second.inode) {
      problems.emplace_back("the hard link was split: cnames has a new inode");
    } else if (link->second.bytes != file->second.bytes) {
      // Names with one inode share their bytes, so a difference here means the file changed
      // between look_at's two reads.
      problems.emplace_back("the hard link holds other bytes than cnames");
    }
  }
  for (const auto& [label, bytes] : precious) {
    // One ordinary name is enough. Content found nowhere gives no message here; the callers' own
    // comparisons of file and backup catch that.
    const bool named = bytes_of(state, kFileName) == bytes || bytes_of(state, kBackupName) == bytes;
    if (named) {
      continue;
    }
    for (const auto& [name, entry] : state) {
      if (is_hidden_name(name) && entry.kind == Entry::Kind::kRegular && entry.bytes == bytes) {
        problems.push_back(label + " are left only under the hidden name " + name);
      }
    }
  }
  return problems;
}

bool names_the_file(const std::string& words) {
  std::string lower = words;
  // tolower needs a value that fits unsigned char, and plain char may be negative. One search
  // serves both names, since "cnames.bak" contains "cnames".
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("cnames") != std::string::npos;
}

}  // namespace conftrade::testing
