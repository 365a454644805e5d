#pragma once
// The process environment. The hub never changes its own environment (no setenv), so reading
// it from any thread is safe.
#include "platform/environment.hpp"

namespace zelvo::platform {

class LinuxEnvironment final : public Environment {
public:
    [[nodiscard]] std::optional<std::string> get(std::string_view name) const override;
};

}  // namespace zelvo::platform
