#pragma once
// Tagged unions as the files app's records carry them (rule conditions, rename rules): an
// object whose `kind` member, wherever it stands, names the alternative and whose other
// members are that alternative's fields; or an array of the kind followed by the fields in
// order. Each alternative is a record with its own table, named "variant <Union>::<Name>",
// so that its messages read "struct variant RuleCondition::LargerThan with 1 element".
// For the library's sources only: it pulls in the whole JSON library.
#include <array>
#include <cstddef>
#include <expected>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::apps::files {

namespace detail {

template <class Variant, std::size_t... I>
std::expected<Variant, json::ReadError> read_alternative(std::size_t index, const json::Node& fields,
                                                         std::index_sequence<I...>) {
    using Reader = std::expected<Variant, json::ReadError> (*)(const json::Node&);
    static constexpr std::array<Reader, sizeof...(I)> readers{
        +[](const json::Node& node) -> std::expected<Variant, json::ReadError> {
            auto value = json::read<std::variant_alternative_t<I, Variant>>(node);
            if (!value) return std::unexpected(std::move(value).error());
            return Variant(std::in_place_index<I>, std::move(*value));
        }...};
    return readers[index](fields);
}

}  // namespace detail

// `kinds` names the alternatives of Variant in its order. A value that is neither an object
// nor an array is "expected internally tagged enum <union_name>"; a missing kind is
// "missing field `kind`"; a kind outside `kinds` is the reader's unknown variant.
template <class Variant, std::size_t N>
std::expected<Variant, json::ReadError> read_tagged(const json::Node& node, std::string_view union_name,
                                                    const std::array<std::string_view, N>& kinds) {
    static_assert(std::variant_size_v<Variant> == N, "one kind per alternative");
    json::Value fields;
    std::expected<std::size_t, json::ReadError> kind;
    if (node.kind() == json::Kind::Object) {
        const auto members = node.members();
        const auto tag = std::ranges::find(members, std::string_view("kind"), &json::Member::key);
        if (tag == members.end()) return std::unexpected(json::detail::missing_field(node, "kind"));
        kind = json::read_variant(tag->value, kinds);
        fields = node.value();
        fields.erase("kind");
    } else if (node.kind() == json::Kind::Array) {
        const auto elements = node.elements();
        if (elements.empty()) return std::unexpected(json::detail::missing_field(node, "kind"));
        kind = json::read_variant(elements.front(), kinds);
        fields = json::Value::array();
        for (auto element = node.value().begin() + 1; element != node.value().end(); ++element)
            fields.push_back(*element);
    } else {
        return std::unexpected(node.invalid_type(fmt::format("internally tagged enum {}", union_name)));
    }
    if (!kind) return std::unexpected(std::move(kind).error());
    return detail::read_alternative<Variant>(*kind, json::Node(fields), std::make_index_sequence<N>{});
}

// The object form: `kind` first, then the alternative's fields in its table's order.
template <class Variant, std::size_t N>
json::Value write_tagged(const Variant& value, const std::array<std::string_view, N>& kinds) {
    json::Value object = json::Value::object();
    object["kind"] = std::string(kinds[value.index()]);
    std::visit(
        [&](const auto& alternative) {
            const json::Value fields = json::to_value(alternative);
            for (const auto& [key, member] : fields.items()) object[key] = member;
        },
        value);
    return object;
}

}  // namespace zelvo::apps::files
