#pragma once
// The tables that describe a type's JSON form once, for reading (core/json_read.hpp) and
// for writing (core/json_write.hpp). Light enough for a public header: a type that other
// files read or write keeps its table in its own header, next to it; one used in a single
// file keeps it in that file. The hooks are found by argument-dependent lookup.
//
// Records: a table of fields, key -> member, in the order the object is written.
//
//   constexpr auto json_record(json::For<Envelope>) {
//       using json::field;
//       return json::record("RecordEnvelope",                            // "struct RecordEnvelope"
//                           field("schemaVersion", &Envelope::schema_version),
//                           field("note", &Envelope::note),               // std::optional: null when empty
//                           field("hint", &Envelope::hint, json::IfAbsent::Omit),  // left out when empty
//                           field("tags", &Envelope::tags, json::IfMissing::KeepDefault))
//           .with(json::ArrayForm::Accept)           // reading; default: Refuse
//           .with(json::UnknownFields::Ignore);      // reading; default: Refuse
//   }
//
// A key whose value the type does not hold but derives is a computed field; a table with
// one is for writing only:
//
//       json::computed<Offer>("itemCount", [](const Offer& offer) { return offer.items.size(); })
//
// Enumerations: a table of names, in the order messages list them. json::name_of(value)
// gives a value's name; a value missing from the table is a programming error.
//
//   constexpr auto json_enum(json::For<AppId>) {
//       return json::enum_names<AppId>({{AppId::Files, "files"}, {AppId::Media, "media"}});
//   }
//
// A type whose form no table describes has its own hooks instead: json_read(json::For<T>,
// const json::Node&) and json_write(json::For<T>, const T&) -> json::Value.
#include <array>
#include <cassert>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelvo::json {

// The tag that selects a type's hooks (json_record, json_enum, json_read, json_write).
template <class T>
struct For {};

class Node;  // what a json_read hook reads from (core/json_read.hpp)

// Reading a record: whether a field that did not appear fails the read.
enum class IfMissing { Fail, KeepDefault };
// Writing a record: whether an empty std::optional member is written as null or left out.
enum class IfAbsent { WriteNull, Omit };
enum class UnknownFields { Refuse, Ignore };
enum class ArrayForm { Refuse, Accept };

template <class T, class M>
struct Field {
    using Owner = T;
    std::string_view name;
    M T::*member;
    IfMissing if_missing = IfMissing::Fail;
    IfAbsent if_absent = IfAbsent::WriteNull;
};

namespace detail {
template <class F>
constexpr void set_option(F& field, IfMissing value) {
    field.if_missing = value;
}
template <class F>
constexpr void set_option(F& field, IfAbsent value) {
    field.if_absent = value;
}
}  // namespace detail

template <class T, class M, class... Options>
constexpr Field<T, M> field(std::string_view name, M T::*member, Options... options) {
    Field<T, M> out{name, member};
    (detail::set_option(out, options), ...);
    return out;
}

// A written key whose value `get(const T&)` derives.
template <class T, class Get>
struct Computed {
    using Owner = T;
    std::string_view name;
    Get get;
};

template <class T, class Get>
constexpr Computed<T, Get> computed(std::string_view name, Get get) {
    return {name, get};
}

template <class T, class... Fields>
struct Record {
    std::string_view name;
    std::tuple<Fields...> fields;
    UnknownFields unknown_fields = UnknownFields::Refuse;
    ArrayForm array_form = ArrayForm::Refuse;

    [[nodiscard]] constexpr Record with(UnknownFields value) const {
        Record copy = *this;
        copy.unknown_fields = value;
        return copy;
    }
    [[nodiscard]] constexpr Record with(ArrayForm value) const {
        Record copy = *this;
        copy.array_form = value;
        return copy;
    }
};

namespace detail {
template <class... Fields>
struct OwnerOf {
    using type = void;
};
template <class First, class... Rest>
struct OwnerOf<First, Rest...> {
    using type = typename First::Owner;
};
}  // namespace detail

// `name` is the record's name in messages ("expected struct Name"). The record's type
// comes from its fields; a record without fields names it: json::record<Empty>("Empty").
template <class T = void, class... Fields>
constexpr auto record(std::string_view name, Fields... fields) {
    using Owner = std::conditional_t<std::is_void_v<T>, typename detail::OwnerOf<Fields...>::type, T>;
    static_assert(!std::is_void_v<Owner>, "a record without fields names its type");
    static_assert((std::is_same_v<typename Fields::Owner, Owner> && ...), "every field belongs to the record's type");
    return Record<Owner, Fields...>{name, std::tuple<Fields...>(fields...)};
}

template <class E>
struct EnumName {
    E value;
    std::string_view name;
};

template <class E, std::size_t N>
constexpr std::array<EnumName<E>, N> enum_names(const EnumName<E> (&names)[N]) {
    return std::to_array(names);
}

namespace detail {

template <class T>
concept HasRecord = requires {
    json_record(For<T>{});
};
template <class T>
concept HasNames = requires {
    json_enum(For<T>{});
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class E>
inline constexpr auto names_of = json_enum(For<E>{});

}  // namespace detail

// The name an enumeration value is read and written as, from its json_enum table.
template <class E>
requires detail::HasNames<E>
[[nodiscard]] constexpr std::string_view name_of(E value) {
    for (const auto& entry : detail::names_of<E>) {
        if (entry.value == value) return entry.name;
    }
    assert(false && "enumeration value missing from its json_enum table");
    return {};
}

}  // namespace zelvo::json
