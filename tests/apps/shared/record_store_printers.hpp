#pragma once
// Readable gtest output for the record store's types: a failed match prints the case and
// its values, and at most a short head of a (possibly 8 MiB) envelope.
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/shared/record_sources.hpp"
#include "apps/shared/record_store.hpp"
#include "core/json_write.hpp"

namespace zelvo {

inline std::string short_json(const json::Value& value) {
    std::string text = value.dump();
    if (text.size() > 300) text = text.substr(0, 300) + "...";
    return text;
}

inline void PrintTo(const StoreError& error, std::ostream* out) { *out << error.describe(); }
inline void PrintTo(const RecordEnvelope& envelope, std::ostream* out) { *out << short_json(json::to_value(envelope)); }
inline void PrintTo(const StoreSnapshot& snapshot, std::ostream* out) { *out << short_json(json::to_value(snapshot)); }
inline void PrintTo(app_work::AppId app, std::ostream* out) { *out << app_work::app_key(app); }

}  // namespace zelvo
