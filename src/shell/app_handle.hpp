#pragma once
// What handlers reach through a call: the managed states, the runtime and the events
// sent to every page.
#include <string_view>

#include "core/json.hpp"
#include "shell/runtime.hpp"
#include "shell/state_registry.hpp"

namespace zelvo::shell {

// Delivers a backend event (named with the zelvo:// scheme) to every page.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const json::Value& payload) = 0;
};

class AppHandle {
public:
    AppHandle(StateRegistry& states, Runtime& runtime, EventSink& events)
        : states_(&states), runtime_(&runtime), events_(&events) {}

    [[nodiscard]] StateRegistry& states() const { return *states_; }
    [[nodiscard]] Runtime& runtime() const { return *runtime_; }
    void emit(std::string_view event, const json::Value& payload) const { events_->emit(event, payload); }

private:
    StateRegistry* states_;
    Runtime* runtime_;
    EventSink* events_;
};

}  // namespace zelvo::shell
