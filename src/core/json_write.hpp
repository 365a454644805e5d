#pragma once
// Values from typed data, by the same tables the reader uses (core/json_table.hpp):
//
//   json::Value value = json::to_value(envelope);
//   auto bytes = json::write_compact(json::to_value(snapshot));
//
// Built in: bool; every integer type (unsigned ones as number_unsigned, signed ones as
// number_integer); double; std::string and std::string_view; std::optional<T> (null when
// empty; a record member may be left out instead, IfAbsent::Omit); std::vector<T> and
// other ranges (arrays); std::pair<A, B> (an array of two); std::map<std::string, T> (objects); json::Value (as
// it is).
// Enumerations are written as their json_enum name; records as an object whose members
// follow the table's order, computed fields included. A type with a json_write(json::For<T>,
// const T&) hook is written by it.
#include <concepts>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::json {

// Whether the IfAbsent::Omit fields of the records written leave their keys out (as their tables
// say) or write null like every other absent value, for a form that always writes every key.
enum class Omissions { AsDeclared, None };

template <class T>
[[nodiscard]] Value to_value(const T& value, Omissions omissions = Omissions::AsDeclared);

namespace detail {

// Appends a member without searching the object for its key, as the object's own insert
// does: a table's keys are distinct, and a wide record would otherwise cost a search per key.
inline void append_member(Value& object, std::string_view key, Value value) {
    static_cast<Value::object_t::Container&>(object.get_ref<Value::object_t&>())
        .emplace_back(std::string(key), std::move(value));
}

template <class T>
concept HasWriter = requires(const T& value) {
    { json_write(For<T>{}, value) } -> std::same_as<Value>;
};

template <class T, class M>
void write_field(Value& object, const Field<T, M>& field, const T& value, Omissions omissions) {
    const M& member = value.*field.member;
    if constexpr (IsOptional<M>::value) {
        if (!member && field.if_absent == IfAbsent::Omit && omissions == Omissions::AsDeclared) return;
    }
    append_member(object, field.name, to_value(member, omissions));
}

template <class T, class Get>
void write_field(Value& object, const Computed<T, Get>& field, const T& value, Omissions omissions) {
    const auto& member = std::invoke(field.get, value);
    append_member(object, field.name, to_value(member, omissions));
}

}  // namespace detail

// Writes a record by its table; for a json_write hook that writes with a table of its own.
template <class T, class... Fields>
[[nodiscard]] Value write_record(const T& value, const Record<T, Fields...>& record,
                                 Omissions omissions = Omissions::AsDeclared) {
    Value object = Value::object();
    object.get_ref<Value::object_t&>().reserve(sizeof...(Fields));
    std::apply([&](const auto&... field) { (detail::write_field(object, field, value, omissions), ...); },
               record.fields);
    return object;
}

// A json_write hook's own nested values are written as its table would write them (AsDeclared).
template <class T>
Value to_value(const T& value, Omissions omissions) {
    if constexpr (detail::HasWriter<T>) {
        return json_write(For<T>{}, value);
    } else if constexpr (std::is_same_v<T, Value>) {
        return value;
    } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, char>) {
        return Value(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Value(value);
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        return Value(std::string(value));
    } else if constexpr (detail::IsOptional<T>::value) {
        if (!value) return Value(nullptr);
        return to_value(*value, omissions);
    } else if constexpr (detail::IsPair<T>::value) {
        Value array = Value::array();
        array.push_back(to_value(value.first, omissions));
        array.push_back(to_value(value.second, omissions));
        return array;
    } else if constexpr (detail::IsStringMap<T>::value) {
        Value object = Value::object();
        for (const auto& [key, member] : value) object[key] = to_value(member, omissions);
        return object;
    } else if constexpr (std::ranges::input_range<T>) {
        Value array = Value::array();
        for (const auto& element : value) array.push_back(to_value(element, omissions));
        return array;
    } else if constexpr (detail::HasNames<T>) {
        return Value(std::string(name_of(value)));
    } else if constexpr (detail::HasRecord<T>) {
        return write_record(value, json_record(For<T>{}), omissions);
    } else {
        static_assert(detail::HasRecord<T>,
                      "no JSON writer for this type: declare json_record, json_enum or json_write");
    }
}

}  // namespace zelvo::json
