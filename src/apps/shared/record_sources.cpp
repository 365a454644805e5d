#include "apps/shared/record_sources.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"

namespace zelvo {
namespace {

struct SourceSpec {
    app_work::AppId app;
    std::vector<std::string> private_collections;
};

}  // namespace

std::string RecordStoreSource::describe() const {
    return fmt::format("RecordStoreSource {{ app: {}, root: \"{}\", private_collections: [{}] }}",
                       app_work::app_key(store_.app()), store_.root().string(), fmt::join(private_collections_, ", "));
}

std::expected<StoreSnapshot, StoreError> RecordStoreSource::export_records() const {
    return store_.export_snapshot(private_collections_);
}

std::expected<std::vector<std::string>, StoreError> RecordStoreSource::import_records(StoreSnapshot snapshot) const {
    return store_.import_snapshot(std::move(snapshot), records_as_stored(store_.collections()));
}

std::vector<std::unique_ptr<RecordSource>> data_snapshot_sources(const std::filesystem::path& data_folder) {
    const std::array<SourceSpec, 3> specs = {
        SourceSpec{app_work::AppId::House, {"repairs", "contacts"}},
        SourceSpec{app_work::AppId::Agenda, {"reminder-ledger"}},
        SourceSpec{app_work::AppId::Focus, {}},
    };
    std::vector<std::unique_ptr<RecordSource>> sources;
    for (const SourceSpec& spec : specs) {
        sources.push_back(std::make_unique<RecordStoreSource>(
            RecordStore(data_folder, spec.app, app_collection_names(spec.app), StoreLimits{}),
            spec.private_collections));
    }
    return sources;
}

std::expected<Selection, json::ReadError> Selection::deserialize(const json::Value& value) {
    return json::read<Selection>(value);
}

}  // namespace zelvo
