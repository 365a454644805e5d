#include "platform/sim/fake_environment.hpp"

namespace zelvo::platform {

void FakeEnvironment::set(std::string name, std::string value) {
    const std::scoped_lock lock(mutex_);
    values_.insert_or_assign(std::move(name), std::move(value));
}

void FakeEnvironment::unset(std::string_view name) {
    const std::scoped_lock lock(mutex_);
    if (const auto it = values_.find(name); it != values_.end()) values_.erase(it);
}

std::optional<std::string> FakeEnvironment::get(std::string_view name) const {
    const std::scoped_lock lock(mutex_);
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace zelvo::platform
