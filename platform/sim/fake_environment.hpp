#pragma once
// An environment held in a map, for tests.
#include <map>
#include <mutex>

#include "platform/environment.hpp"

namespace zelvo::platform {

class FakeEnvironment final : public Environment {
public:
    FakeEnvironment() = default;
    FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}

    void set(std::string name, std::string value);
    void unset(std::string_view name);
    [[nodiscard]] std::optional<std::string> get(std::string_view name) const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace zelvo::platform
