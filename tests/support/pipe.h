#pragma once
// A pipe for keyboard tests that read input which is no terminal, and the
// writing of typed bytes into it or into a pseudo-terminal.

#include <string_view>

namespace conftrade::testing {

class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  [[nodiscard]] int reader() const { return ends_[0]; }
  [[nodiscard]] int writer() const { return ends_[1]; }
  // The reader then meets the end of its input.
  void close_writer();

 private:
  int ends_[2] = {-1, -1};
};

// Writes bytes to fd in one write, which must take them all.
void write_all(int fd, std::string_view bytes);

}  // namespace conftrade::testing
