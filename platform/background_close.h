#pragma once
// Closing descriptors off the main path. The last close of a file whose
// names are all gone frees its blocks, and on a file system mounted with
// discard that waits for the disk: a save that has just put a large file in
// the place of another need not wait for the old one to be freed.
//
// Every close handed over is done before finish() returns and before the
// object goes, so the program never ends with one still to do.

#include <thread>
#include <vector>

namespace conftrade::platform {

class BackgroundClose {
 public:
  BackgroundClose() = default;
  ~BackgroundClose();
  BackgroundClose(const BackgroundClose&) = delete;
  BackgroundClose& operator=(const BackgroundClose&) = delete;

  // Closes descriptor on a thread of its own, which takes no signal (they
  // stay the main thread's). Where no thread can be made, closes it at once.
  // For descriptors whose close has nothing to report: files only read, or
  // already made durable.
  void close(int descriptor) noexcept;

  // Waits for every close handed over so far.
  void finish() noexcept;

 private:
  std::vector<std::thread> closers_;
};

}  // namespace conftrade::platform
