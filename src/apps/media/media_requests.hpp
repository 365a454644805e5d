#pragma once
// The records the media commands read from their one argument, `request`. Unknown keys are
// refused in these records (the message lists the fields in declaration order); what the
// values mean is checked by the operations that use them, not here.
#include <cstdint>

#include "core/json_table.hpp"

namespace zelvo::apps::media {

// No arguments: an empty object.
struct EmptyRequest {};
constexpr auto json_record(json::For<EmptyRequest>) { return json::record<EmptyRequest>("EmptyRequest"); }

struct BatchRequest {
    std::uint64_t batch_id = 0;
};
constexpr auto json_record(json::For<BatchRequest>) {
    return json::record("BatchRequest", json::field("batchId", &BatchRequest::batch_id));
}

}  // namespace zelvo::apps::media
