#pragma once
// JSON forms the desktop module's records share (private to the module's .cpp files).
#include <array>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_write.hpp"

namespace zelvo::desktop {

// Objects with their keys in ascending byte order, at every depth: the order in which the
// desktop's requests are examined and in which its stored records are written.
[[nodiscard]] json::Value with_keys_in_byte_order(const json::Value& value);

// A variant as an object tagged by `kind` (the alternative's name in `kinds`), `kind`
// first, then the alternative's own keys in its table's order.
template <class Variant, std::size_t N>
[[nodiscard]] json::Value tagged_value(const Variant& value, const std::array<std::string_view, N>& kinds) {
    static_assert(std::variant_size_v<Variant> == N, "one kind per alternative");
    json::Value object = json::Value::object();
    object["kind"] = std::string(kinds[value.index()]);
    std::visit(
        [&](const auto& alternative) {
            json::Value members = json::to_value(alternative);  // items() only views it
            for (auto& [key, member] : members.items()) object[key] = std::move(member);
        },
        value);
    return object;
}

}  // namespace zelvo::desktop
