#pragma once
// A data snapshot's text held against what the apps' record stores can hold, before it is
// parsed: a parsed value costs many times its bytes, so a file on a backup disk that no
// snapshot wrote must be refused while it is still text.
//
// One pass over the bytes keeps only the stack of open arrays and objects. It follows the
// bundle's members (or their places in the array forms) down to each collection's records
// and stops at the first of: more apps than a snapshot takes, more collections in one app
// than any app has, more records in one collection, a record or a collection's records
// longer (as compact JSON: the bytes outside white space) than a store keeps. Nothing is
// checked for well-formedness here; the parser that follows does that.
#include <cstdint>
#include <string_view>

namespace zelvo::apps::backup {

struct SnapshotLimits {
    std::uint64_t max_apps = 0;
    std::uint64_t max_collections = 0;  // in one app
    std::uint64_t max_records = 0;      // in one collection
    std::uint64_t max_record_bytes = 0;
    std::uint64_t max_collection_bytes = 0;  // of one collection's records
};

// The limits of the registered stores: 16 apps, the longest collection list of any app and
// the record store's limits.
[[nodiscard]] SnapshotLimits store_snapshot_limits();

// Whether the text stays within the limits (and within 256 levels of nesting).
[[nodiscard]] bool snapshot_within_limits(std::string_view text, const SnapshotLimits& limits);

}  // namespace zelvo::apps::backup
