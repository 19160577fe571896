/*
 * Wraps getenv; a variable set but empty still gives a value.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace conftrade::platform {

std::optional<std::string> process_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  // Copied, since a later setenv may invalidate the pointer.
  return std::string(value);
}

}  // namespace conftrade::platform
