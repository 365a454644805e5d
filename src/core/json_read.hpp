#pragma once
// Typed reading of JSON values with the reader's messages, from a parsed Document (errors
// carry positions) or from a Value held in memory (no positions).
//
//   auto count = json::read<std::uint32_t>(document);        // std::expected<T, ReadError>
//   auto names = json::read<std::vector<std::string>>(value);
//   auto envelope = json::read_text<Envelope>(bytes);        // parse + read
//
// Built in: bool; every integer type, range-checked ("invalid value: integer `-1`,
// expected u64"); double; float (the nearest, infinite beyond its range); std::string; std::optional<T> (null, and a
// missing record member, read as nullopt); std::vector<T>; std::pair<A, B> (an array of exactly two elements, "expected
// a tuple of size 2"); std::map<std::string, T>; json::Value (taken as it is).
// Everything else is described next to its type by a table of core/json_table.hpp (json_record, json_enum) or its own
// json_read hook.
//
// Records: members are read in document order and the first fault ends the reading: an
// unknown key ("unknown field `x`, expected one of `a`, `b`") or a mistyped value,
// whichever comes first. After the object, the first field in declared order that did not
// appear and is neither std::optional nor KeepDefault is "missing field `x`". The array
// form takes the values in declared order; too few is "invalid length N, expected struct
// Name with M elements" ("with 1 element" for one field), too many is "trailing
// characters" (from text). Faults inside nested values pass through unchanged. The record
// type must be default-constructible; KeepDefault fields keep the value of its default
// member initialiser. A table with computed fields cannot be read.
//
// Enumerations are read from a string, or from the one-member object {"files": null}; an
// unknown name fails ("unknown variant `x`, expected `files` or `media`"), a value of any
// other kind is of the wrong type ("invalid type: null, expected string or map").
//
// json_read(json::For<T>, const json::Node&) -> std::expected<T, ReadError> reads anything
// else, using Node's accessors and error builders so messages and positions stay the
// reader's; read_record and read_variant below are its building blocks.
#include <algorithm>
#include <array>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::json {

// What a node holds, in the reader's terms.
enum class Kind { Null, Boolean, Unsigned, Signed, BigInteger, Float, String, Array, Object };

// Where an error points, relative to the value it is about (when positions are known).
enum class Where {
    AfterValue,   // just past the value: a bad scalar, a record's missing field
    BeforeValue,  // just before it: an array or object where something else was expected
    AtValue,      // at its first byte: syntax-like faults ("expected value")
    AfterKey,     // past its member key and the blanks after it: unknown or repeated field
    AtKeyEnd,     // just past its member key's closing quote
};

struct Member;

// One value being read, with its place in the source text when it came from a Document.
class Node {
public:
    explicit Node(const Value& value) : value_(&value) {}
    explicit Node(const Document& document) : value_(&document.value()), document_(&document) {}

    [[nodiscard]] const Value& value() const { return *value_; }
    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool has_positions() const { return document_ != nullptr; }

    // An array's elements / an object's members, in order; empty for any other kind.
    [[nodiscard]] std::vector<Node> elements() const;
    [[nodiscard]] std::vector<Member> members() const;

    // The value as the messages name it: null, boolean `true`, integer `5`, floating point
    // `1.5`, string "abc", sequence, map.
    [[nodiscard]] std::string unexpected() const;
    [[nodiscard]] std::optional<Position> position(Where where) const;

    [[nodiscard]] ReadError error(std::string message, Where where) const;
    // "invalid type: <unexpected>, expected <expected>"
    [[nodiscard]] ReadError invalid_type(std::string_view expected) const;
    // "invalid value: <unexpected>, expected <expected>"
    [[nodiscard]] ReadError invalid_value(std::string_view expected) const;
    // "invalid length <length>, expected <expected>"
    [[nodiscard]] ReadError invalid_length(std::size_t length, std::string_view expected) const;

private:
    Node(const Value& value, const Document* document, std::size_t mark)
        : value_(&value), document_(document), mark_(mark) {}

    const Value* value_;
    const Document* document_ = nullptr;
    std::size_t mark_ = 0;
};

struct Member {
    std::string_view key;
    Node value;
};

namespace detail {

template <class T>
concept HasReader = requires(const Node& node) {
    { json_read(For<T>{}, node) } -> std::same_as<std::expected<T, ReadError>>;
};

[[nodiscard]] std::expected<bool, ReadError> read_bool(const Node& node);
[[nodiscard]] std::expected<std::uint64_t, ReadError> read_unsigned(const Node& node, std::uint64_t max,
                                                                    std::string_view expected);
[[nodiscard]] std::expected<std::int64_t, ReadError> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                                                 std::string_view expected);
[[nodiscard]] std::expected<double, ReadError> read_double(const Node& node);
[[nodiscard]] std::expected<std::string, ReadError> read_string(const Node& node);

[[nodiscard]] ReadError unknown_field(const Member& member, std::span<const std::string_view> names);
[[nodiscard]] ReadError duplicate_field(const Member& member);
[[nodiscard]] ReadError missing_field(const Node& object, std::string_view name);
[[nodiscard]] ReadError wrong_record_type(const Node& node, std::string_view record);
[[nodiscard]] ReadError too_few_elements(const Node& array, std::size_t field_index, std::string_view record,
                                         std::size_t field_count);
[[nodiscard]] ReadError too_many_elements(const Node& array, std::size_t field_count);

template <class I>
constexpr std::string_view integer_name() {
    constexpr std::array<std::string_view, 4> unsigned_names{"u8", "u16", "u32", "u64"};
    constexpr std::array<std::string_view, 4> signed_names{"i8", "i16", "i32", "i64"};
    constexpr std::size_t index = sizeof(I) == 1 ? 0 : sizeof(I) == 2 ? 1 : sizeof(I) == 4 ? 2 : 3;
    return std::is_unsigned_v<I> ? unsigned_names[index] : signed_names[index];
}

}  // namespace detail

// The index of the name the node gives (a string, or a one-member object with null), with
// the reader's messages for an unknown name.
[[nodiscard]] std::expected<std::size_t, ReadError> read_variant(const Node& node,
                                                                 std::span<const std::string_view> names);

template <class T>
[[nodiscard]] std::expected<T, ReadError> read(const Node& node);

namespace detail {

template <class T, class M>
std::expected<void, ReadError> read_field(const Field<T, M>& field, const Node& node, T& out) {
    auto value = read<M>(node);
    if (!value) return std::unexpected(std::move(value).error());
    out.*field.member = std::move(*value);
    return {};
}

template <class T, class... Fs, std::size_t... I>
std::expected<void, ReadError> read_field_at(const std::tuple<Fs...>& fields, std::size_t index, const Node& node,
                                             T& out, std::index_sequence<I...>) {
    std::expected<void, ReadError> result;
    ((index == I ? (void)(result = read_field(std::get<I>(fields), node, out)) : void()), ...);
    return result;
}

template <class M>
constexpr bool may_be_absent(IfMissing if_missing) {
    return if_missing == IfMissing::KeepDefault || IsOptional<M>::value;
}

}  // namespace detail

// Reads a record by its table; for a json_read hook that reads a record with options of
// its own (the table's, or another table for the same type).
template <class T, class... M>
std::expected<T, ReadError> read_record(const Node& node, const Record<T, Field<T, M>...>& record) {
    constexpr std::size_t count = sizeof...(M);
    constexpr auto sequence = std::index_sequence_for<M...>{};
    const auto names =
        std::apply([](const auto&... f) { return std::array<std::string_view, count>{f.name...}; }, record.fields);
    const auto if_missing =
        std::apply([](const auto&... f) { return std::array<IfMissing, count>{f.if_missing...}; }, record.fields);
    constexpr std::array<bool, count> optional{detail::IsOptional<M>::value...};

    T out{};
    if (node.kind() == Kind::Object) {
        std::array<bool, count> seen{};
        for (const Member& member : node.members()) {
            const auto found = std::ranges::find(names, member.key);
            if (found == names.end()) {
                if (record.unknown_fields == UnknownFields::Ignore) continue;
                return std::unexpected(detail::unknown_field(member, names));
            }
            const auto index = static_cast<std::size_t>(found - names.begin());
            if (seen[index]) return std::unexpected(detail::duplicate_field(member));
            seen[index] = true;
            auto read = detail::read_field_at(record.fields, index, member.value, out, sequence);
            if (!read) return std::unexpected(std::move(read).error());
        }
        for (std::size_t index = 0; index < count; ++index) {
            if (!seen[index] && !optional[index] && if_missing[index] == IfMissing::Fail)
                return std::unexpected(detail::missing_field(node, names[index]));
        }
        return out;
    }
    if (node.kind() == Kind::Array && record.array_form == ArrayForm::Accept) {
        const std::vector<Node> elements = node.elements();
        for (std::size_t index = 0; index < count; ++index) {
            if (index >= elements.size()) {
                if (if_missing[index] == IfMissing::KeepDefault) continue;
                return std::unexpected(detail::too_few_elements(node, index, record.name, count));
            }
            auto read = detail::read_field_at(record.fields, index, elements[index], out, sequence);
            if (!read) return std::unexpected(std::move(read).error());
        }
        if (elements.size() > count) return std::unexpected(detail::too_many_elements(node, count));
        return out;
    }
    return std::unexpected(detail::wrong_record_type(node, record.name));
}

// Reads T from a node; see the top of this file for the types and hooks it knows.
template <class T>
std::expected<T, ReadError> read(const Node& node) {
    if constexpr (detail::HasReader<T>) {
        return json_read(For<T>{}, node);
    } else if constexpr (std::is_same_v<T, bool>) {
        return detail::read_bool(node);
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char>) {
        if constexpr (std::is_unsigned_v<T>) {
            auto value = detail::read_unsigned(node, std::numeric_limits<T>::max(), detail::integer_name<T>());
            if (!value) return std::unexpected(std::move(value).error());
            return static_cast<T>(*value);
        } else {
            auto value = detail::read_signed(node, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                             detail::integer_name<T>());
            if (!value) return std::unexpected(std::move(value).error());
            return static_cast<T>(*value);
        }
    } else if constexpr (std::is_same_v<T, double>) {
        return detail::read_double(node);
    } else if constexpr (std::is_same_v<T, float>) {
        // The nearest 32-bit float; beyond its range, the infinity of that sign.
        auto value = detail::read_double(node);
        if (!value) return std::unexpected(std::move(value).error());
        if (*value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
        if (*value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(*value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return detail::read_string(node);
    } else if constexpr (std::is_same_v<T, Value>) {
        return node.value();
    } else if constexpr (detail::IsOptional<T>::value) {
        if (node.kind() == Kind::Null) return T();
        auto value = read<typename T::value_type>(node);
        if (!value) return std::unexpected(std::move(value).error());
        return T(std::move(*value));
    } else if constexpr (detail::IsVector<T>::value) {
        if (node.kind() != Kind::Array) return std::unexpected(node.invalid_type("a sequence"));
        T out;
        const std::vector<Node> elements = node.elements();
        out.reserve(elements.size());
        for (const Node& element : elements) {
            auto value = read<typename T::value_type>(element);
            if (!value) return std::unexpected(std::move(value).error());
            out.push_back(std::move(*value));
        }
        return out;
    } else if constexpr (detail::IsPair<T>::value) {
        // Element by element, as a record's array form: a fault in the first element comes
        // before a missing second one.
        constexpr std::string_view tuple = "a tuple of size 2";
        if (node.kind() != Kind::Array) return std::unexpected(node.invalid_type(tuple));
        const std::vector<Node> elements = node.elements();
        if (elements.empty()) return std::unexpected(node.invalid_length(0, tuple));
        auto first = read<typename T::first_type>(elements[0]);
        if (!first) return std::unexpected(std::move(first).error());
        if (elements.size() == 1) return std::unexpected(node.invalid_length(1, tuple));
        auto second = read<typename T::second_type>(elements[1]);
        if (!second) return std::unexpected(std::move(second).error());
        if (elements.size() > 2) return std::unexpected(detail::too_many_elements(node, 2));
        return T(std::move(*first), std::move(*second));
    } else if constexpr (detail::IsStringMap<T>::value) {
        if (node.kind() != Kind::Object) return std::unexpected(node.invalid_type("a map"));
        T out;
        for (const Member& member : node.members()) {
            auto value = read<typename T::mapped_type>(member.value);
            if (!value) return std::unexpected(std::move(value).error());
            out.insert_or_assign(std::string(member.key), std::move(*value));
        }
        return out;
    } else if constexpr (detail::HasNames<T>) {
        const auto& table = detail::names_of<T>;
        std::array<std::string_view, std::tuple_size_v<std::remove_cvref_t<decltype(table)>>> names{};
        std::ranges::transform(table, names.begin(), [](const auto& entry) { return entry.name; });
        auto index = read_variant(node, names);
        if (!index) return std::unexpected(std::move(index).error());
        return table[*index].value;
    } else if constexpr (detail::HasRecord<T>) {
        return read_record(node, json_record(For<T>{}));
    } else {
        static_assert(detail::HasRecord<T>,
                      "no JSON reader for this type: declare json_record, json_enum or json_read");
    }
}

template <class T>
[[nodiscard]] std::expected<T, ReadError> read(const Document& document) {
    return read<T>(Node(document));
}

template <class T>
[[nodiscard]] std::expected<T, ReadError> read(const Value& value) {
    return read<T>(Node(value));
}

// Parses `text` and reads T from it; parse faults come first, then T's.
template <class T>
[[nodiscard]] std::expected<T, ReadError> read_text(std::string_view text, ParseLimits limits = {}) {
    auto document = parse(text, limits);
    if (!document) return std::unexpected(std::move(document).error());
    return read<T>(*document);
}

}  // namespace zelvo::json
