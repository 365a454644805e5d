#pragma once
// JSON forms the desktop module's records share (private to the module's .cpp files).
#include <algorithm>
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::desktop {

// A variant as an object tagged by `tag` (the alternative's name in `names`), the tag
// first, then the alternative's own keys in its table's order.
template <class Variant, std::size_t N>
[[nodiscard]] json::Value tagged_value(const Variant& value, const std::array<std::string_view, N>& names,
                                       std::string_view tag = "kind") {
    static_assert(std::variant_size_v<Variant> == N, "one name per alternative");
    json::Value object = json::Value::object();
    object[std::string(tag)] = std::string(names[value.index()]);
    std::visit(
        [&](const auto& alternative) {
            json::Value members = json::to_value(alternative);  // items() only views it
            for (auto& [key, member] : members.items()) object[key] = std::move(member);
        },
        value);
    return object;
}

// Reads alternative `index` of a variant from `fields` by the alternative's table.
template <class Variant, std::size_t I = 0>
[[nodiscard]] std::expected<Variant, json::ReadError> read_alternative(std::size_t index, const json::Node& fields) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index != I) return read_alternative<Variant, I + 1>(index, fields);
        auto value = json::read<std::variant_alternative_t<I, Variant>>(fields);
        if (!value) return std::unexpected(std::move(value).error());
        return Variant(std::in_place_index<I>, std::move(*value));
    } else {
        return std::unexpected(fields.invalid_value("a known alternative"));
    }
}

// Reads an object tagged by `tag`, which may stand anywhere in it; the alternative reads
// the same object (its table skips the tag).
template <class Variant, std::size_t N>
[[nodiscard]] std::expected<Variant, json::ReadError> read_tagged(const json::Node& node,
                                                                  const std::array<std::string_view, N>& names,
                                                                  std::string_view tag, std::string_view type) {
    if (node.kind() != json::Kind::Object) return std::unexpected(node.invalid_type(type));
    const std::vector<json::Member> members = node.members();
    const auto found = std::ranges::find(members, tag, &json::Member::key);
    if (found == members.end()) return std::unexpected(json::detail::missing_field(node, tag));
    auto index = json::read_variant(found->value, names);
    if (!index) return std::unexpected(std::move(index).error());
    return read_alternative<Variant>(*index, node);
}

}  // namespace zelvo::desktop
