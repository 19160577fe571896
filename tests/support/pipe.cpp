/*
 * Owns both ends of a pipe; the writer is set to -1 once closed, so the destructor does not close
 * it a second time.
 */
#include "support/pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace conftrade::testing {

Pipe::Pipe() { EXPECT_EQ(pipe(ends_), 0); }

Pipe::~Pipe() {
  close(ends_[0]);
  close_writer();
}

void Pipe::close_writer() {
  if (ends_[1] >= 0) {
    close(ends_[1]);
    ends_[1] = -1;
  }
}

void write_all(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

}  // namespace conftrade::testing
