#pragma once
// What the apps' records share on top of the JSON tables (core/json_table.hpp): the two field
// kinds of stored records, and the three entry points an app instantiates for its own types
// (the definitions are in record_json_definitions.hpp, for the app's sources).
//
//   - read_record_value: a stored record, or one nested in a document, from a JSON value; the
//     record store hands values back with every object's keys in ascending byte order, so the
//     reader meets them in that order.
//   - to_record_value: the value handed to the record store, every object's keys in ascending
//     byte order.
//   - read_request_value: a command's request, every object's keys (nested ones included)
//     read in ascending byte order: of several faults the one whose key sorts first is named,
//     and a missing field only once every present key has read.
//
// Failures are the core reader's text ("missing field `id`"), without a position.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps {

// The field kinds live apart from every type, so that argument-dependent lookup never brings
// them into a call that means an app's own helpers; an app takes them with a using-declaration.
namespace record_fields {

// A field that a missing key, null or the end of the array form leave absent, and that the
// stored value leaves out when absent.
template <class T, class M>
constexpr auto omitted_when_absent(std::string_view name, std::optional<M> T::*member) {
    return json::field(name, member, json::IfMissing::KeepDefault, json::IfAbsent::Omit);
}

// A field that keeps its default when its key is missing or the array form ends before it.
template <class T, class M>
constexpr auto with_default(std::string_view name, M T::*member) {
    return json::field(name, member, json::IfMissing::KeepDefault);
}

}  // namespace record_fields

template <class Record>
[[nodiscard]] std::expected<Record, std::string> read_record_value(const json::Value& value);

template <class Record>
[[nodiscard]] json::Value to_record_value(const Record& record);

template <class Request>
[[nodiscard]] std::expected<Request, std::string> read_request_value(const json::Value& request);

}  // namespace zelvo::apps
