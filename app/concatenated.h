#pragma once
// Words put together from pieces, in one allocation. Used for the lines the
// program prints, where chains of operator+ on literals would make a string
// per step.

#include <initializer_list>
#include <string>
#include <string_view>

namespace conftrade::app {

[[nodiscard]] inline std::string concatenated(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    size += piece.size();
  }
  std::string text;
  text.reserve(size);
  for (const std::string_view piece : pieces) {
    text += piece;
  }
  return text;
}

}  // namespace conftrade::app
