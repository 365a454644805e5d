#pragma once
// What handlers reach through a call: the managed states, the runtime, the events sent to
// every page and, in a running hub, the host that shows it (windows, tray icon, main thread).
#include <string_view>

#include "core/json.hpp"
#include "hub/runtime.hpp"
#include "hub/state_registry.hpp"

namespace zelvo::hub {

class Host;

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
    // In a hub that runs on a host; `events` is the host itself.
    AppHandle(StateRegistry& states, Runtime& runtime, EventSink& events, Host& host)
        : states_(&states), runtime_(&runtime), events_(&events), host_(&host) {}

    [[nodiscard]] StateRegistry& states() const { return *states_; }
    [[nodiscard]] Runtime& runtime() const { return *runtime_; }
    void emit(std::string_view event, const json::Value& payload) const { events_->emit(event, payload); }
    // The host, or null where the hub runs without one (a test, a benchmark): callers treat
    // its windows and tray icon as missing.
    [[nodiscard]] Host* host() const { return host_; }

private:
    StateRegistry* states_;
    Runtime* runtime_;
    EventSink* events_;
    Host* host_ = nullptr;
};

}  // namespace zelvo::hub
