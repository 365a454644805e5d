#include "platform/linux/linux_environment.hpp"

#include <cstdlib>

namespace zelvo::platform {

std::optional<std::string> LinuxEnvironment::get(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace zelvo::platform
