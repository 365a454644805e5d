#pragma once
// TypeScript declarations of JSON forms, walked from the record and enumeration tables
// (core/json_table.hpp) that read and write them, so the interface's types follow the
// C++ records.
//
//   Record      -> export interface <record name> { key: type; ... }   (no fields: Record<string, never>)
//   enumeration -> export type <C++ name> = 'a' | 'b';                  (names in table order)
//   bool -> boolean; integers and floating point -> number; strings -> string; json::Value -> unknown;
//   std::optional<T> -> T | null; std::vector<T> -> T[]; std::array<T, N> -> [T, ...];
//   std::map<std::string, T> -> Record<string, T>; std::nullptr_t -> null.
//
// A field is optional (`key?:`) when reading may go without it (IfMissing::KeepDefault) or
// writing leaves it out (IfAbsent::Omit); a left-out optional is never null. A computed
// field has its getter's type. A type whose form no table describes states it beside its
// hooks (core/json_typescript.hpp); the types that form names are declared with it.
#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/json_typescript.hpp"

namespace zelvo::contract {

// The unqualified C++ name of T ("SortKey" for zelvo::apps::files::SortKey).
template <class T>
constexpr std::string_view type_name() {
    std::string_view text = __PRETTY_FUNCTION__;
    const std::size_t start = text.find("T = ") + 4;
    text = text.substr(start, text.find_first_of(";]", start) - start);
    const std::size_t last = text.rfind("::");
    return last == std::string_view::npos ? text : text.substr(last + 2);
}

// The named declarations met while walking, in the order first met. Two C++ types that
// would declare the same name are a clash: the name is kept for the first, the clash listed.
class Declarations {
public:
    // Claims `name` for `owner` (a C++ type's full name); false when it is already claimed,
    // by that owner (nothing to do) or by another (a clash, listed).
    bool claim(std::string_view name, std::string_view owner);
    void define(std::string_view name, std::string text);

    [[nodiscard]] const std::vector<std::string>& clashes() const { return clashes_; }
    // Every declaration, each followed by a blank line.
    [[nodiscard]] std::string text() const;

private:
    struct Entry {
        std::string name;
        std::string owner;
        std::string text;
    };
    std::vector<Entry> entries_;
    std::vector<std::string> clashes_;
};

template <class T>
std::string type_text(Declarations& declarations);

namespace detail {

template <class T>
constexpr std::string_view full_name() {
    std::string_view text = __PRETTY_FUNCTION__;
    const std::size_t start = text.find("T = ") + 4;
    return text.substr(start, text.find_first_of(";]", start) - start);
}

template <class T>
concept HasTypeScript = requires {
    { json_typescript(json::For<T>{}) } -> std::same_as<json::TypeScript>;
};

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

// An element type inside T[] needs parentheses when it is a union.
inline std::string array_of(const std::string& element) {
    return element.find(" | ") == std::string::npos ? element + "[]" : "(" + element + ")[]";
}

template <class T, class M>
std::string member_line(const json::Field<T, M>& field, Declarations& declarations) {
    bool optional_key = field.if_missing == json::IfMissing::KeepDefault;
    std::string value;
    if constexpr (json::detail::IsOptional<M>::value) {
        const bool omitted = field.if_absent == json::IfAbsent::Omit;
        optional_key = optional_key || omitted;
        value = type_text<typename M::value_type>(declarations);
        if (!omitted || field.if_missing == json::IfMissing::KeepDefault) value += " | null";
    } else {
        value = type_text<M>(declarations);
    }
    return "  " + std::string(field.name) + (optional_key ? "?: " : ": ") + value + ";\n";
}

template <class T, class Get>
std::string member_line(const json::Computed<T, Get>& field, Declarations& declarations) {
    using Value = std::remove_cvref_t<std::invoke_result_t<const Get&, const T&>>;
    return "  " + std::string(field.name) + ": " + type_text<Value>(declarations) + ";\n";
}

template <class T>
std::string record_text(Declarations& declarations) {
    const auto record = json_record(json::For<T>{});
    const std::string name(record.name);
    if (!declarations.claim(name, full_name<T>())) return name;
    std::string members;
    std::apply([&](const auto&... field) { ((members += member_line(field, declarations)), ...); }, record.fields);
    declarations.define(name, members.empty() ? "export type " + name + " = Record<string, never>;\n"
                                              : "export interface " + name + " {\n" + members + "}\n");
    return name;
}

template <class E>
std::string enum_text(Declarations& declarations) {
    const std::string name(type_name<E>());
    if (!declarations.claim(name, full_name<E>())) return name;
    std::string alternatives;
    for (const auto& entry : json::detail::names_of<E>) {
        alternatives += (alternatives.empty() ? "'" : " | '") + std::string(entry.name) + "'";
    }
    declarations.define(name, "export type " + name + " = " + alternatives + ";\n");
    return name;
}

template <class T>
concept HasUses = requires {
    json_typescript_uses(json::For<T>{});
};

template <class... U>
void declare_uses(std::tuple<json::For<U>...>, Declarations& declarations) {
    (type_text<U>(declarations), ...);
}

template <class T>
std::string hooked_text(Declarations& declarations) {
    constexpr json::TypeScript form = json_typescript(json::For<T>{});
    const std::string name(form.name);
    if (declarations.claim(name, full_name<T>())) {
        const std::string_view separator = form.type.starts_with('\n') ? " =" : " = ";
        declarations.define(name, "export type " + name + std::string(separator) + std::string(form.type) + ";\n");
        if constexpr (HasUses<T>) declare_uses(json_typescript_uses(json::For<T>{}), declarations);
    }
    return name;
}

template <class T, std::size_t... I>
std::string tuple_text(Declarations& declarations, std::index_sequence<I...>) {
    std::string text = "[";
    ((text += (I == 0 ? "" : ", ") + type_text<typename T::value_type>(declarations)), ...);
    return text + "]";
}

}  // namespace detail

template <class T>
std::string type_text(Declarations& declarations) {
    if constexpr (detail::HasTypeScript<T>) {
        return detail::hooked_text<T>(declarations);
    } else if constexpr (std::is_same_v<T, json::Value>) {
        return "unknown";
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return "null";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, char>) {
        return "number";
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return "string";
    } else if constexpr (json::detail::IsOptional<T>::value) {
        return type_text<typename T::value_type>(declarations) + " | null";
    } else if constexpr (json::detail::IsStringMap<T>::value) {
        return "Record<string, " + type_text<typename T::mapped_type>(declarations) + ">";
    } else if constexpr (detail::IsStdArray<T>::value) {
        return detail::tuple_text<T>(declarations, std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (json::detail::IsVector<T>::value) {
        return detail::array_of(type_text<typename T::value_type>(declarations));
    } else if constexpr (json::detail::HasNames<T>) {
        return detail::enum_text<T>(declarations);
    } else if constexpr (json::detail::HasRecord<T>) {
        return detail::record_text<T>(declarations);
    } else {
        static_assert(json::detail::HasRecord<T>,
                      "no TypeScript for this type: give it a json_record or json_enum table, or a json_typescript "
                      "text beside its json_write hook");
    }
}

}  // namespace zelvo::contract
