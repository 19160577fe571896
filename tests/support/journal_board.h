#pragma once
// The board folder as the sweeps that cut saves short see it from outside:
// the conference file "cnames", its backup "cnames.bak", a second hard
// link "link" that makes the save write in place, the marker
// ".cnames.conftrade-unfinished" and the other hidden names beside the
// file: a dot, then "cnames" and "conftrade-" somewhere in the name. A folder is laid out in a known
// state, looked at after a run, and judged by what a save and a restore
// promise: the file holds its old or its new bytes, the backup is whole,
// nothing is left only under a hidden name, the hard link holds.

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace conftrade::testing {

inline constexpr const char* kFileName = "cnames";
inline constexpr const char* kBackupName = "cnames.bak";
inline constexpr const char* kLinkName = "link";
inline constexpr const char* kMarkerName = ".cnames.conftrade-unfinished";

// A hidden name a save or a restore may leave beside the file.
[[nodiscard]] bool is_hidden_name(const std::string& name);

// Which way a save goes: a new file renamed over the old one, or, where
// the file has a second hard link, a write into the file itself.
enum class SavePath { kRename, kInPlace };
[[nodiscard]] const char* name_of(SavePath path);

// The sample conference file of `lines` lines, ended by CR LF or by a CR
// alone (which a save writes back as CR LF, so the save grows the file).
[[nodiscard]] std::string sample_file(int lines, bool cr_only = false, int a = 0, int b = 0);

// What a folder is made to hold before a run.
struct BoardLayout {
  SavePath path = SavePath::kRename;
  int lines = 1320;                   // of the sample, in pcboard.dat's terms
  std::string file;                   // cnames
  std::optional<std::string> backup;  // cnames.bak
};

// Empties `folder` and lays the board out in it: pcboard.dat naming
// cnames, the files, and for the in-place path the link.
void lay_out(const std::filesystem::path& folder, const BoardLayout& layout);

// One entry of the folder as lstat and a read show it.
struct Entry {
  enum class Kind { kRegular, kSymlink, kOther } kind = Kind::kOther;
  std::string bytes;  // a regular file's
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t owner = 0;
  timespec modified{};
  timespec changed{};
};

// Every entry of a folder, by name.
using FolderState = std::map<std::string, Entry>;
[[nodiscard]] FolderState look_at(const std::filesystem::path& folder);

// The bytes under a name, when it is a regular file.
[[nodiscard]] std::optional<std::string> bytes_of(const FolderState& state, const std::string& name);

// Names for the contents a case knows ("old", "new", "earlier backup"),
// to tell what a file holds in words.
class Contents {
 public:
  void name(const std::string& label, const std::string& bytes) { known_.emplace_back(label, bytes); }
  // "old", "absent", "12,000 bytes: old then 1,320 NUL bytes", "9 bytes, none of old, new".
  [[nodiscard]] std::string describe(const std::optional<std::string>& bytes) const;
  // The whole folder told briefly, for a failure's message.
  [[nodiscard]] std::string describe(const FolderState& state) const;

 private:
  std::vector<std::pair<std::string, std::string>> known_;
};

// What must hold after a save (a run of --swap or 99) that may have been
// cut short, and after the next run that recovers it: `old` and `fresh` are
// the file's bytes before and after a whole save, `earlier` the backup
// before it (none when there was none).
struct SaveExpectation {
  std::string old;
  std::string fresh;
  std::optional<std::string> earlier;
  SavePath path = SavePath::kRename;
};
// The problems found, in words; none when everything held.
[[nodiscard]] std::vector<std::string> save_problems(const FolderState& state, const SaveExpectation& expected);

// What must hold after a restore that may have been cut short: the file
// and its backup hold `file` and `backup`, one each, in either order.
struct RestoreExpectation {
  std::string file;
  std::string backup;
  SavePath path = SavePath::kRename;
};
[[nodiscard]] std::vector<std::string> restore_problems(const FolderState& state, const RestoreExpectation& expected);

// Checks that hold for either: the link still shares the file's inode and
// bytes, and no content named in `precious` is left only under a hidden name.
[[nodiscard]] std::vector<std::string> common_problems(
    const FolderState& state, SavePath path, const std::vector<std::pair<std::string, std::string>>& precious);

// Whether the words name the file or its backup, in any case of letters.
[[nodiscard]] bool names_the_file(const std::string& words);

}  // namespace conftrade::testing
