#pragma once
// The three standard descriptors, made sure of before anything else opens a
// file: a descriptor the program opens must never take the place of a closed
// standard input, output or error (a pipe taking descriptor 0 would be read as
// the keyboard for ever).

namespace conftrade::platform {

struct StandardDescriptors {
  bool input_was_closed = false;
  bool output_was_closed = false;
  bool error_was_closed = false;
};

// Opens /dev/null on each of descriptors 0 to 2 that is closed (for reading on
// 0, for writing on 1 and 2), and tells which were. A closed standard input
// so becomes input that has ended. Gives false when one cannot be opened.
[[nodiscard]] bool open_standard_descriptors(StandardDescriptors& found) noexcept;

}  // namespace conftrade::platform
