#pragma once
// A snapshot of the text screen as the host is to show it: what the model in
// console/ hands to a Display. Rows and columns count from 1.

#include <array>
#include <cstdint>

namespace conftrade::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// The attribute byte of a cell: blink bit, background in bits 4-6, text colour in bits 0-3.
inline constexpr std::uint8_t kBlinkBit = 0x80;
inline constexpr std::uint8_t kBackgroundMask = 0x70;
inline constexpr int kBackgroundShift = 4;
inline constexpr std::uint8_t kForegroundMask = 0x0F;

struct Cell {
  std::uint8_t glyph = ' ';       // a code page 437 byte
  std::uint8_t attribute = 0x07;  // light grey on black

  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { kUnderline, kHalfBlock };

struct Frame {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  int cursor_row = 1;     // 1 to 25
  int cursor_column = 1;  // 1 to 80: where the cursor shows, also when a move to the next row is pending
  bool cursor_visible = false;
  CursorShape cursor_shape = CursorShape::kUnderline;

  [[nodiscard]] const Cell& at(int row, int column) const {
    return cells[(static_cast<std::size_t>(row) - 1) * kScreenColumns + (static_cast<std::size_t>(column) - 1)];
  }
  Cell& at(int row, int column) {
    return cells[(static_cast<std::size_t>(row) - 1) * kScreenColumns + (static_cast<std::size_t>(column) - 1)];
  }

  friend bool operator==(const Frame&, const Frame&) = default;
};

}  // namespace conftrade::platform
