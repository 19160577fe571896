#pragma once
// How a failing test shows a key: GoogleTest finds PrintTo beside the type,
// so the one definition stands here for every test of keys.

#include <ostream>

#include "platform/key.h"

namespace conftrade::platform {

inline void PrintTo(const Key& key, std::ostream* out) {
  *out << "Key{" << static_cast<int>(key.code) << ", " << static_cast<int>(key.byte) << "}";
}

}  // namespace conftrade::platform
