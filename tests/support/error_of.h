#pragma once
// The error number an operation fails with, for tests of refusals.

#include <functional>

#include "console/failure.h"

namespace conftrade::testing {

// The error number of the console::Failure that operation raises; 0 when it
// raises none.
inline int error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const console::Failure& failure) {
    return failure.error_number();
  }
  return 0;
}

}  // namespace conftrade::testing
