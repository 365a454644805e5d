#pragma once
// The managed-state registry: one shared value per type for the life of the process.
// Start-up registers states in its fixed order; the set-up step may add more later,
// while commands already run, so lookups and registrations are guarded.
#include <cassert>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace zelvo::hub {

class StateRegistry {
public:
    // Registers `value` as the state of type T. A type is registered once: a second
    // registration is a fault in the start-up order, caught by an assertion in the test
    // build; otherwise it is refused (false), the first value stays, and start-up reports it
    // (StartContext::manage).
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::unique_lock lock(mutex_);
        const bool added = states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
        assert(added && "a managed state was registered twice");
        return added;
    }

    // The registered state of type T, or null when none was registered.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> find() const {
        std::shared_lock lock(mutex_);
        const auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace zelvo::hub
