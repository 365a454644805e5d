#pragma once
// The pack commands' arguments and answers, as the interface's contract is written from them
// (hub/command_contract.hpp).
#include <string>
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/feature_packs/pack_views.hpp"

namespace zelvo::feature_packs {

namespace contract {

struct DownloadArgs {
    std::string module_id;
    std::string expected_catalogue_revision;
};
constexpr auto json_record(json::For<DownloadArgs>) {
    return json::record("FeaturePackDownloadArgs", json::field("moduleId", &DownloadArgs::module_id),
                        json::field("expectedCatalogueRevision", &DownloadArgs::expected_catalogue_revision));
}

}  // namespace contract

inline constexpr auto feature_packs_contract = std::tuple{
    hub::command<void, FeaturePackCatalogueView>("refresh_feature_pack_catalogue"),
    hub::command<contract::DownloadArgs, FeaturePackDownloadResult>("download_feature_pack"),
};

}  // namespace zelvo::feature_packs
