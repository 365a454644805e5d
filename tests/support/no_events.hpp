#pragma once
// An event sink that drops every event, for tests that look at no event.
#include <string_view>

#include "hub/app_handle.hpp"

namespace zelvo::testing {

class NoEvents final : public hub::EventSink {
public:
    void emit(std::string_view, const json::Value&) override {}
};

}  // namespace zelvo::testing
