#pragma once
// Text helpers shared by the JSON reader and writer (private to zelvo_core_json).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::json::detail {

// The offset of the first byte that does not belong to well-formed UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF are not well-formed), or nullopt.
[[nodiscard]] std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);

// The shortest text that reads back as the same double, in the writer's forms: "1.0",
// "0.001", "1e20", "1.5e-7", "-0.0"; "NaN", "inf" or "-inf" when not finite.
[[nodiscard]] std::string format_double(double value);

}  // namespace zelvo::json::detail
