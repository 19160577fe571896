#pragma once
// The code page 437 glyphs the screens are drawn with.

#include <cstdint>

namespace conftrade::screens {

inline constexpr std::uint8_t kDoubleTopLeft = 201;      // ╔
inline constexpr std::uint8_t kDoubleHorizontal = 205;   // ═
inline constexpr std::uint8_t kDoubleTopRight = 187;     // ╗
inline constexpr std::uint8_t kDoubleVertical = 186;     // ║
inline constexpr std::uint8_t kDoubleBottomLeft = 200;   // ╚
inline constexpr std::uint8_t kDoubleBottomRight = 188;  // ╝
inline constexpr std::uint8_t kFullBlock = 219;          // █

}  // namespace conftrade::screens
