#pragma once
// What one run of the routing helper gave: the helper's result, the helper's refusal of the
// operation, or the client's own failure text. Whether the result fits the operation is the
// caller's check.
#include <string>
#include <variant>

#include "modules/audio_routing/routing_protocol.hpp"

namespace zelvo::audio_routing {

namespace helper_outcome {
struct Completed {
    RoutingResult result;
};
struct Refused {
    RoutingError error;
};
struct Failed {
    std::string text;
};
}  // namespace helper_outcome
using RoutingHelperOutcome = std::variant<helper_outcome::Completed, helper_outcome::Refused, helper_outcome::Failed>;

}  // namespace zelvo::audio_routing
