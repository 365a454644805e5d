#pragma once
// The one JSON reader and writer of the hub, on nlohmann::json.
//
// Values are nlohmann::ordered_json: objects keep their members in insertion order, so a
// record's writer fixes its key order by the order in which it adds them, and a parsed
// document keeps the order of its text (readers report faults in document order).
//
// Reading is strict: duplicate keys, anything after the document and nesting beyond the
// depth limit are refused while parsing; records refuse unknown, missing and mistyped
// fields with the reader's messages ("missing field `x`", "unknown field `x`, expected one
// of `a`, `b`", "duplicate field `x`", "invalid type: string \"s\", expected u64", ...),
// followed by " at line L column C" when the value came from text.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelvo::json {

using Value = nlohmann::ordered_json;

// 1-based position in the source text where reading stopped.
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct ReadError {
    std::string message;
    std::optional<Position> position;
    // The message, with " at line L column C" appended when the position is known.
    [[nodiscard]] std::string text() const;
    friend bool operator==(const ReadError&, const ReadError&) = default;
};

struct ParseLimits {
    // Deepest nesting of arrays and objects accepted; the document itself is depth 1.
    std::size_t max_depth = 128;
};

}  // namespace zelvo::json
