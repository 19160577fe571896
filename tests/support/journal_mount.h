#pragma once
// A tmpfs of its own for a test, mounted on a scratch folder and unmounted
// when it goes: a small one fills at a known level, a larger one takes the
// many short runs of a sweep without a disk's syncs. Mounting needs the
// superuser; mounted() is then empty and why() says why.

#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch_directory.h"

namespace conftrade::testing {

class TmpfsMount {
 public:
  // `size` as tmpfs takes it: "1m", "64m".
  explicit TmpfsMount(const std::string& size);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  [[nodiscard]] const std::optional<std::filesystem::path>& mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  ScratchDirectory point_;
  std::optional<std::filesystem::path> mounted_;
  std::string why_;
};

// The bytes a file system has free for files now.
[[nodiscard]] unsigned long long free_bytes(const std::filesystem::path& on);

}  // namespace conftrade::testing
