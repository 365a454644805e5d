#pragma once
// One collection of an app's record store as read: the stored values that read as the app's
// records, and every stored value in its place. A value that does not read (one of a later
// version, say) is left out of the records and of every id, but a write puts it back where it
// stood, so that a later version may read it again: nothing stored changes order.
//
// Two ways to write: by places (values_with, write_records), each record read keeping its
// index; or a whole new list (write_whole_list), whose records are matched to the ones read by
// a key, for an app that keeps its list in memory and changes it between writes. Each may also
// store only where the values differ from those read, as one change (the *_as_change forms).
//
// The app instantiates read_record_value and to_record_value for Record (record_json.hpp);
// include <nlohmann/json.hpp> to use it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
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

    // How many stored values did not read.
    [[nodiscard]] std::size_t unread_count() const {
        return static_cast<std::size_t>(std::ranges::count(record_at, std::optional<std::size_t>{}));
    }

    // The collection once `listed` replaces its records: each record listed in its order, and
    // each value that did not read right after the record read before it, found in `listed` by
    // `key` (a record not listed any more gives way to the one read before it, and a value
    // read before all of them that are still listed comes first).
    // A listed record equal to the one read in its place keeps that record's stored value.
    template <class Key>
    [[nodiscard]] StoredRecords replaced_by(std::vector<Record> listed, Key key) const {
        StoredRecords replaced{.revision = revision};
        const std::vector<std::vector<std::size_t>> unread = unread_places(listed, key);
        const std::vector<std::size_t> value_of_record = record_values();
        ReadCursor<Key> read{records, key};
        for (std::size_t place = 0; place <= listed.size(); ++place) {
            if (place > 0) {
                const Record& record = listed[place - 1];
                replaced.record_at.emplace_back(place - 1);
                const std::optional<std::size_t> same = read.equal_to(record);
                replaced.values.push_back(same ? values[value_of_record[*same]] : to_record_value(record));
            }
            for (const std::size_t index : unread[place]) {
                replaced.record_at.emplace_back(std::nullopt);
                replaced.values.push_back(values[index]);
            }
        }
        replaced.records = std::move(listed);
        return replaced;
    }

private:
    // Walks the records read alongside a new list in the same order: a listed record is
    // looked for where the walk stands and one further on (the record there removed), so an
    // edit, an append or a removal finds every unchanged record without a search.
    template <class Key>
    struct ReadCursor {
        const std::vector<Record>& read;
        Key& key;
        std::size_t at = 0;
        // The index of the read record equal to `record`, if it stands where the walk looks.
        std::optional<std::size_t> equal_to(const Record& record) {
            for (std::size_t ahead = at; ahead < read.size() && ahead <= at + 1; ++ahead) {
                if (std::invoke(key, read[ahead]) != std::invoke(key, record)) continue;
                at = ahead + 1;
                if (read[ahead] == record) return ahead;
                return std::nullopt;
            }
            return std::nullopt;
        }
    };

    // Per record read: the index of its stored value.
    [[nodiscard]] std::vector<std::size_t> record_values() const {
        std::vector<std::size_t> at(records.size());
        for (std::size_t index = 0; index < values.size(); ++index)
            if (record_at[index]) at[*record_at[index]] = index;
        return at;
    }

    // Per place of `listed` (0 before its first record, i after its i-th), the indices of the
    // values that did not read and stand there.
    template <class Key>
    [[nodiscard]] std::vector<std::vector<std::size_t>> unread_places(const std::vector<Record>& listed,
                                                                      Key key) const {
        std::vector<std::vector<std::size_t>> places(listed.size() + 1);
        if (unread_count() == 0) return places;
        std::map<std::remove_cvref_t<std::invoke_result_t<Key&, const Record&>>, std::size_t> place_after;
        for (std::size_t place = listed.size(); place > 0; --place)  // the first of equal keys wins
            place_after.insert_or_assign(std::invoke(key, listed[place - 1]), place);
        std::size_t place = 0;
        for (std::size_t index = 0; index < values.size(); ++index) {
            if (!record_at[index]) places[place].push_back(index);
            else if (const auto found = place_after.find(std::invoke(key, records[*record_at[index]]));
                     found != place_after.end())
                place = found->second;
        }
        return places;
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

// Stores `listed` as the whole collection over the revision of `stored` (values that did not
// read kept in place, see replaced_by); only a successful write makes `stored` what was written.
template <class Record, class Key>
[[nodiscard]] std::expected<void, StoreError> write_whole_list(const RecordStore& store, std::string_view collection,
                                                               StoredRecords<Record>& stored,
                                                               std::vector<Record> listed, Key key) {
    StoredRecords<Record> replaced = stored.replaced_by(std::move(listed), key);
    // The store hands the values it wrote back, so they are lent to it rather than copied.
    RecordEnvelope written = TRY(store.save_collection(collection, stored.revision, std::move(replaced.values)));
    replaced.revision = written.revision;
    replaced.values = std::move(written.records);
    stored = std::move(replaced);
    return {};
}

// Stores `values` over the collection read as `read` at `revision`, gives the revision written.
// Where they differ from the values read only in a run that spans at most half of them, that
// run is stored as one change (RecordStore::save_change: the values before and after it are
// not written again); otherwise the collection is written whole, and `values` are then the
// ones the store hands back.
[[nodiscard]] inline std::expected<std::uint64_t, StoreError> save_difference(const RecordStore& store,
                                                                              std::string_view collection,
                                                                              std::uint64_t revision,
                                                                              std::span<const json::Value> read,
                                                                              std::vector<json::Value>& values) {
    const std::size_t shorter = std::min(read.size(), values.size());
    std::size_t head = 0;
    while (head < shorter && read[head] == values[head]) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && read[read.size() - 1 - tail] == values[values.size() - 1 - tail]) ++tail;
    const std::size_t removed = read.size() - head - tail;
    const std::size_t inserted = values.size() - head - tail;
    if (removed + inserted > read.size() / 2) {
        RecordEnvelope written = TRY(store.save_collection(collection, revision, std::move(values)));
        values = std::move(written.records);
        return written.revision;
    }
    return store.save_change(collection, revision, head, removed,
                             std::span<const json::Value>(values).subspan(head, inserted));
}

// write_records, stored as the difference from the values read (save_difference).
template <class Record>
[[nodiscard]] std::expected<void, StoreError> write_records_as_change(const RecordStore& store,
                                                                      std::string_view collection,
                                                                      const StoredRecords<Record>& read,
                                                                      const std::vector<std::optional<Record>>& places,
                                                                      std::span<const Record> appended = {}) {
    std::vector<json::Value> values = read.values_with(places, appended);
    (void)TRY(save_difference(store, collection, read.revision, read.values, values));
    return {};
}

// write_whole_list, stored as the difference from the values of `stored` (save_difference).
template <class Record, class Key>
[[nodiscard]] std::expected<void, StoreError> write_list_as_change(const RecordStore& store,
                                                                   std::string_view collection,
                                                                   StoredRecords<Record>& stored,
                                                                   std::vector<Record> listed, Key key) {
    StoredRecords<Record> replaced = stored.replaced_by(std::move(listed), key);
    replaced.revision = TRY(save_difference(store, collection, stored.revision, stored.values, replaced.values));
    stored = std::move(replaced);
    return {};
}

// An import's reader of a collection whose records read as Record, each told apart by
// `key(record)`, a text.
template <class Record, class Key>
[[nodiscard]] ImportReader import_reader(std::string_view collection, Key key, Emptying emptying = Emptying::Refused) {
    return {std::string(collection),
            [key](const json::Value& value) -> std::expected<std::optional<std::string>, std::string> {
                auto record = read_record_value<Record>(value);
                if (!record) return std::unexpected(std::move(record).error());
                return std::string(std::invoke(key, *record));
            },
            emptying};
}

// Stores `record` in place of the record read with the same key, or after every stored value
// when none has it, as one change over the revision of `stored` (RecordStore::save_change: the
// other records are not written again); only a successful write makes `stored` hold it.
template <class Record, class Key>
[[nodiscard]] std::expected<void, StoreError> write_one(const RecordStore& store, std::string_view collection,
                                                        StoredRecords<Record>& stored, Record record, Key key) {
    const auto found = std::ranges::find(stored.records, std::invoke(key, record), key);
    const auto index = static_cast<std::size_t>(found - stored.records.begin());
    std::size_t at = stored.values.size();
    if (found != stored.records.end())
        at = static_cast<std::size_t>(std::ranges::find(stored.record_at, std::optional(index)) -
                                      stored.record_at.begin());
    const bool replaces = at < stored.values.size();
    json::Value value = to_record_value(record);
    stored.revision = TRY(
        store.save_change(collection, stored.revision, at, replaces ? 1 : 0, std::span<const json::Value>(&value, 1)));
    if (replaces) {
        stored.values[at] = std::move(value);
        *found = std::move(record);
    } else {
        stored.record_at.emplace_back(stored.records.size());
        stored.records.push_back(std::move(record));
        stored.values.push_back(std::move(value));
    }
    return {};
}

}  // namespace zelvo::apps
