#pragma once
// For a computed field of a record table (core/json_table.hpp) whose number is written null
// when it is not finite, so the page's form says `number | null`:
//
//   json::computed<Stats>("latencyMs", [](const Stats& s) { return json::finite_or_null(s.latency_ms); })
#include <cmath>
#include <optional>

namespace zelvo::json {

[[nodiscard]] inline std::optional<double> finite_or_null(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace zelvo::json
