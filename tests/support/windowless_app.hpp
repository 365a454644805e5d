#pragma once
// A hub's backend without a host: the handle a module's step or timer is given, with the
// events it sends to the page kept in order.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hub/app_handle.hpp"
#include "hub/runtime.hpp"

namespace zelvo::testing {

struct RecordedPageEvents final : hub::EventSink {
    std::vector<std::pair<std::string, json::Value>> seen;
    void emit(std::string_view event, const json::Value& payload) override { seen.emplace_back(event, payload); }
};

struct WindowlessApp {
    hub::StateRegistry states;
    hub::Runtime runtime{1, 1};
    RecordedPageEvents page;
    hub::AppHandle app{states, runtime, page};
};

}  // namespace zelvo::testing
