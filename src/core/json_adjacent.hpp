#pragma once
// Adjacently tagged unions: {"kind": <name>, "value": <content>}, or the array [<name>,
// <content>]. Each alternative of the std::variant has one kind name, in order; an alternative
// that is std::monostate carries no content ("value" absent or null, written without it). A
// union may name its two keys otherwise (AdjacentTags::kind_key, value_key); the messages
// below then name those keys.
//
//   constexpr json::AdjacentTags<3> end_tags{"RecurrenceEnd", {"until", "count", "openEnded"},
//                                            {"Until", "Count", "OpenEnded"}};
//   auto end = json::read_adjacent<std::variant<Date, std::uint32_t, std::monostate>>(node, end_tags);
//
// Reading the object form skips every key other than "kind" and "value", in any order; the
// kind is an enumeration name (a string, or the one-member {"count": null}); a content met
// before its kind is held until the kind is known. No kind is "missing field `kind`"; no
// value for a kind with content is "missing field `value`"; either key met twice is
// "duplicate field `kind`" (only from a value built in memory: parsing refuses repeated
// keys). A content where none belongs is "invalid type: <found>, expected unit variant
// RecurrenceEnd::OpenEnded". The array form takes exactly two elements, the kind as a plain
// string ("expected variant identifier" otherwise); too few is "invalid length <n>, expected
// adjacently tagged enum RecurrenceEnd", too many the reader's too-many text; any other value
// is "invalid type: <found>, expected adjacently tagged enum RecurrenceEnd".
//
// For sources only: it pulls in the whole JSON library.
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::json {

template <std::size_t N>
struct AdjacentTags {
    std::string_view name;                     // the union's name in messages
    std::array<std::string_view, N> kinds;     // the written kind of each alternative
    std::array<std::string_view, N> variants;  // each alternative's name in messages
    std::string_view kind_key = "kind";        // the object form's two keys
    std::string_view value_key = "value";
};

namespace detail {

// The content of alternative `index` of Variant, read from `content` (nullptr: no "value").
template <class Variant, std::size_t N, std::size_t... I>
std::expected<Variant, ReadError> read_adjacent_content(std::size_t index, const Node* content, const Node& whole,
                                                        const AdjacentTags<N>& tags, std::index_sequence<I...>) {
    std::expected<Variant, ReadError> out = std::unexpected(ReadError{});
    const auto read_one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        using Alternative = std::variant_alternative_t<K, Variant>;
        if constexpr (std::is_same_v<Alternative, std::monostate>) {
            if (content == nullptr || content->kind() == Kind::Null) {
                out = Variant(std::in_place_index<K>);
            } else {
                out = std::unexpected(
                    content->invalid_type(fmt::format("unit variant {}::{}", tags.name, tags.variants[K])));
            }
        } else if (content == nullptr) {
            out = std::unexpected(missing_field(whole, tags.value_key));
        } else {
            auto value = read<Alternative>(*content);
            if (!value) out = std::unexpected(std::move(value).error());
            else out = Variant(std::in_place_index<K>, std::move(*value));
        }
    };
    ((index == I ? read_one(std::integral_constant<std::size_t, I>{}) : void()), ...);
    return out;
}

}  // namespace detail

template <class Variant, std::size_t N>
std::expected<Variant, ReadError> read_adjacent(const Node& node, const AdjacentTags<N>& tags) {
    static_assert(std::variant_size_v<Variant> == N, "one kind per alternative");
    constexpr auto sequence = std::make_index_sequence<N>{};
    const std::span<const std::string_view> kinds(tags.kinds);
    if (node.kind() == Kind::Object) {
        std::optional<std::size_t> kind;
        std::optional<Node> held;  // a "value" met before "kind"
        std::optional<std::expected<Variant, ReadError>> out;
        bool value_seen = false;
        for (const Member& member : node.members()) {
            if (member.key == tags.kind_key) {
                if (kind) return std::unexpected(detail::duplicate_field(member));
                auto index = read_variant(member.value, kinds);
                if (!index) return std::unexpected(std::move(index).error());
                kind = *index;
                if (held) out = detail::read_adjacent_content<Variant>(*kind, &*held, node, tags, sequence);
            } else if (member.key == tags.value_key) {
                if (value_seen) return std::unexpected(detail::duplicate_field(member));
                value_seen = true;
                if (kind) out = detail::read_adjacent_content<Variant>(*kind, &member.value, node, tags, sequence);
                else held = member.value;
            } else {
                continue;
            }
            if (out && !*out) return std::move(*out);
        }
        if (!kind) return std::unexpected(detail::missing_field(node, tags.kind_key));
        if (!out) return detail::read_adjacent_content<Variant>(*kind, nullptr, node, tags, sequence);
        return std::move(*out);
    }
    const std::string whole = fmt::format("adjacently tagged enum {}", tags.name);
    if (node.kind() != Kind::Array) return std::unexpected(node.invalid_type(whole));
    const std::vector<Node> elements = node.elements();
    if (elements.empty()) return std::unexpected(node.invalid_length(0, whole));
    if (elements[0].kind() != Kind::String) return std::unexpected(elements[0].invalid_type("variant identifier"));
    auto kind = read_variant(elements[0], kinds);
    if (!kind) return std::unexpected(std::move(kind).error());
    if (elements.size() == 1) return std::unexpected(node.invalid_length(1, whole));
    auto out = detail::read_adjacent_content<Variant>(*kind, &elements[1], node, tags, sequence);
    if (out && elements.size() > 2) return std::unexpected(detail::too_many_elements(node, 2));
    return out;
}

// {"kind": <name>, "value": <content>}; an alternative without content is {"kind": <name>}.
template <class Variant, std::size_t N>
Value write_adjacent(const Variant& value, const AdjacentTags<N>& tags) {
    Value object = Value::object();
    object[std::string(tags.kind_key)] = std::string(tags.kinds[value.index()]);
    std::visit(
        [&]<class Alternative>(const Alternative& content) {
            if constexpr (!std::is_same_v<Alternative, std::monostate>)
                object[std::string(tags.value_key)] = to_value(content);
        },
        value);
    return object;
}

}  // namespace zelvo::json
