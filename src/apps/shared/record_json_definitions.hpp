#pragma once
// The definitions of record_json.hpp's entry points, for the sources that instantiate them
// for their app's types:
//
//   template std::expected<HouseItem, std::string> read_record_value<HouseItem>(const json::Value&);
//
// It pulls in the whole JSON library.
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/shared/record_json.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::apps {

template <class Record>
std::expected<Record, std::string> read_record_value(const json::Value& value) {
    auto record = json::read<Record>(value);
    if (!record) return std::unexpected(std::move(record).error().message);
    return std::move(*record);
}

template <class Record>
json::Value to_record_value(const Record& record) {
    json::Value value = json::to_value(record);
    json::sort_object_members(value);
    return value;
}

template <class Request>
std::expected<Request, std::string> read_request_value(const json::Value& request) {
    json::Value sorted = request;
    json::sort_object_members(sorted);
    return read_record_value<Request>(sorted);
}

}  // namespace zelvo::apps
