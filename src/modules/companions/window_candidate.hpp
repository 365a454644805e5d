#pragma once
// One window the external reading context offers the person to choose: its identifier among
// the current offer's candidates and the caption the person is shown. Sent to the interface
// only, written with JSON escaping alone.
#include <string>

#include "core/json_table.hpp"

namespace zelvo::companions {

struct WindowCandidate {
    std::string candidate_id;
    std::string caption;
    friend bool operator==(const WindowCandidate&, const WindowCandidate&) = default;
};

constexpr auto json_record(json::For<WindowCandidate>) {
    using json::field;
    return json::record("WindowCandidate", field("candidateId", &WindowCandidate::candidate_id),
                        field("caption", &WindowCandidate::caption));
}

}  // namespace zelvo::companions
