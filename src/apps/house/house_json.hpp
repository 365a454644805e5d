#pragma once
// The one compact writer of the house's texts.
#include <string>
#include <utility>

#include "core/json.hpp"

namespace zelvo::apps::house {

// A value as compact text. The house's texts came in as valid UTF-8; should one not have, the
// text still goes out, with the bad bytes replaced.
[[nodiscard]] inline std::string compact_text(const json::Value& value) {
    auto text = json::write_compact(value);
    return text ? std::move(*text) : json::write_lossy(value);
}

}  // namespace zelvo::apps::house
