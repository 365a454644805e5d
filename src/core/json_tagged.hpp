#pragma once
// Internally tagged unions: an object whose member `kind` (anywhere in it) names the case, its
// other members being the case's fields, or an array of the kind's name followed by the
// fields. The case's own table (or hook) then reads the fields. For sources only: it pulls in
// the whole JSON library.
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace zelvo::json {

class Node;

struct KindAndFields {
    std::size_t kind = 0;  // the index of its name in `kinds`
    Value fields;          // an object without `kind`, or an array without the name
};

// Anything but an object or a non-empty array is "invalid type: <found>, expected <type>".
[[nodiscard]] std::expected<KindAndFields, ReadError> read_kind_and_fields(const Node& node,
                                                                           std::span<const std::string_view> kinds,
                                                                           std::string_view type);

}  // namespace zelvo::json
