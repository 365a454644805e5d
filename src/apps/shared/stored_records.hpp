#pragma once
// One collection of an app's record store as read: the stored values that read as the app's
// records, and every stored value in its place. A value that does not read (one of a later
// version, say) is left out of the records and of every id, but a write puts it back where it
// stood, so that a later version may read it again.
//
// The app instantiates read_record_value and to_record_value for Record (record_json.hpp);
// include <nlohmann/json.hpp> to use it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/shared/record_json.hpp"
#include "apps/shared/record_store.hpp"
#include "core/result.hpp"

namespace zelvo::apps {

template <class Record>
struct StoredRecords {
    std::uint64_t revision = 0;
    std::vector<Record> records{};                        // the values that read, in stored order
    std::vector<json::Value> values{};                    // every stored value, in stored order
    std::vector<std::optional<std::size_t>> record_at{};  // per value: the index of its record

    // The records as the places of the list to write, none changed yet.
    [[nodiscard]] std::vector<std::optional<Record>> unchanged() const { return {records.begin(), records.end()}; }

    // The first record with that id.
    [[nodiscard]] std::optional<std::size_t> index_of(std::uint64_t id) const {
        const auto found = std::ranges::find(records, id, &Record::id);
        if (found == records.end()) return std::nullopt;
        return static_cast<std::size_t>(found - records.begin());
    }

    // The largest id of a record, 0 for none.
    [[nodiscard]] std::uint64_t largest_id() const {
        std::uint64_t largest = 0;
        for (const Record& record : records) largest = std::max(largest, record.id);
        return largest;
    }

    // The largest id plus one, 1 for none. None once the largest id is the 64-bit maximum: a
    // held id would be one already given, a wrapped one 0, which asks for a new record.
    [[nodiscard]] std::optional<std::uint64_t> next_id() const {
        const std::uint64_t largest = largest_id();
        if (largest == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
        return largest + 1;
    }

    // The values to store: each readable value's place takes the record of its index (an
    // emptied place drops it), the values that did not read stay, then `appended` follow.
    [[nodiscard]] std::vector<json::Value> values_with(const std::vector<std::optional<Record>>& places,
                                                       std::span<const Record> appended) const {
        std::vector<json::Value> written;
        written.reserve(values.size() + appended.size());
        for (std::size_t index = 0; index < values.size(); ++index) {
            const std::optional<std::size_t> record = record_at[index];
            if (!record) written.push_back(values[index]);
            else if (places[*record]) written.push_back(to_record_value(*places[*record]));
        }
        for (const Record& record : appended) written.push_back(to_record_value(record));
        return written;
    }
};

template <class Record>
[[nodiscard]] std::expected<StoredRecords<Record>, StoreError> read_records(const RecordStore& store,
                                                                            std::string_view collection) {
    RecordEnvelope envelope = TRY(store.load_collection(collection));
    StoredRecords<Record> read{.revision = envelope.revision};
    for (json::Value& value : envelope.records) {
        if (auto record = read_record_value<Record>(value)) {
            read.record_at.emplace_back(read.records.size());
            read.records.push_back(std::move(*record));
        } else {
            read.record_at.emplace_back(std::nullopt);
        }
        read.values.push_back(std::move(value));
    }
    return read;
}

// Stores read.values_with(places, appended) over the revision read.
template <class Record>
[[nodiscard]] std::expected<void, StoreError> write_records(const RecordStore& store, std::string_view collection,
                                                            const StoredRecords<Record>& read,
                                                            const std::vector<std::optional<Record>>& places,
                                                            std::span<const Record> appended = {}) {
    (void)TRY(store.save_collection(collection, read.revision, read.values_with(places, appended)));
    return {};
}

}  // namespace zelvo::apps
