#pragma once
// The one way the program reads its environment.

#include <functional>
#include <optional>
#include <string>

namespace conftrade::platform {

// Reads one environment variable; nullopt when it is not set. What takes
// one can be given another environment by its tests.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's environment.
[[nodiscard]] std::optional<std::string> process_environment(const std::string& name);

}  // namespace conftrade::platform
