#pragma once
// The request of a command that takes none: {} or [].
#include "core/json_table.hpp"

namespace zelvo::hub {

struct EmptyRequest {};
constexpr auto json_record(json::For<EmptyRequest>) {
    return json::record<EmptyRequest>("EmptyRequest").with(json::ArrayForm::Accept);
}

}  // namespace zelvo::hub
