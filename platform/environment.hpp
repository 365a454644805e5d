#pragma once
// Environment variables, read through a port so a test can give a module its own.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::platform {

class Environment {
public:
    virtual ~Environment() = default;
    // The value of `name`, or nothing when it is not set. A variable set to "" is set.
    [[nodiscard]] virtual std::optional<std::string> get(std::string_view name) const = 0;
};

}  // namespace zelvo::platform
