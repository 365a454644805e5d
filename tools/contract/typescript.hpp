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
#include <span>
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
consteval std::string_view type_name() {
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

    // `export interface <name> { ... }` of the member lines (`Record<string, never>` without any).
    void define_record(std::string_view name, const std::string& members);
    // `export type <name> = 'a' | 'b';`.
    void define_union(std::string_view name, std::span<const std::string_view> alternatives);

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
consteval std::string_view full_name() {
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
std::string array_of(const std::string& element);

// One member line, "  key: type;" or "  key?: type;", with " | null" after the type when nullable.
// Out of line, as every string the walk assembles: the walk is instantiated for each record
// and member type of every module, so its template bodies stay a call or two each.
void add_member(std::string& members, std::string_view key, bool optional_key, const std::string& type, bool nullable);

// A stored member of type M, after its key's options; one instantiation per member type.
template <class M>
void add_stored(std::string& members, std::string_view key, json::IfMissing if_missing, json::IfAbsent if_absent,
                Declarations& declarations) {
    const bool keep_default = if_missing == json::IfMissing::KeepDefault;
    if constexpr (json::detail::IsOptional<M>::value) {
        const bool omitted = if_absent == json::IfAbsent::Omit;
        add_member(members, key, keep_default || omitted, type_text<typename M::value_type>(declarations),
                   !omitted || keep_default);
    } else {
        add_member(members, key, keep_default, type_text<M>(declarations), false);
    }
}

template <class T, class M>
void add_field(std::string& members, const json::Field<T, M>& field, Declarations& declarations) {
    add_stored<M>(members, field.name, field.if_missing, field.if_absent, declarations);
}

template <class T, class Get>
void add_field(std::string& members, const json::Computed<T, Get>& field, Declarations& declarations) {
    using Value = std::remove_cvref_t<std::invoke_result_t<const Get&, const T&>>;
    add_member(members, field.name, false, type_text<Value>(declarations), false);
}

template <class T>
std::string record_text(Declarations& declarations) {
    // Read at compile time: called at run time, each table would be compiled as a function.
    static constexpr auto record = json_record(json::For<T>{});
    const std::string name(record.name);
    if (!declarations.claim(name, full_name<T>())) return name;
    std::string members;
    std::apply([&](const auto&... field) { (add_field(members, field, declarations), ...); }, record.fields);
    declarations.define_record(name, members);
    return name;
}

template <class E>
std::string enum_text(Declarations& declarations) {
    const std::string name(type_name<E>());
    if (!declarations.claim(name, full_name<E>())) return name;
    static constexpr auto alternatives = [] {
        std::array<std::string_view, json::detail::names_of<E>.size()> names{};
        for (std::size_t i = 0; i < names.size(); ++i) names[i] = json::detail::names_of<E>[i].name;
        return names;
    }();
    declarations.define_union(name, alternatives);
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
