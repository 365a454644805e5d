/*
 * Plain value types, each paired with a json_record overload that ties its members to their JSON
 * names. The overloads stand in the types' own namespace, where argument-dependent lookup finds
 * them through json::For. The defaulted comparisons cover all members, so a new member joins
 * equality by itself but reaches the JSON only once a field is added for it.
 */
#pragma once
// What the pack commands answer and announce: the refreshed catalogue with one status per
// pack, a transfer's progress and its result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_table.hpp"

namespace zelvo::feature_packs {

struct FeaturePackStatus {
    std::string module_id{};
    std::string version{};
    std::uint64_t download_bytes = 0;
    // An absent value is distinct from an empty version text, so readers must test for it before
    // use.
    std::optional<std::string> installed_version{};
    bool update_available = false;
    friend bool operator==(const FeaturePackStatus&, const FeaturePackStatus&) = default;
};

constexpr auto json_record(json::For<FeaturePackStatus>) {
    using json::field;
    using R = FeaturePackStatus;
    // The quoted names are what readers of the JSON see; renaming a member leaves them as they
    // are, while changing a string changes the format.
    return json::record("FeaturePackStatus", field("moduleId", &R::module_id), field("version", &R::version),
                        field("downloadBytes", &R::download_bytes), field("installedVersion", &R::installed_version),
                        field("updateAvailable", &R::update_available));
}

struct FeaturePackCatalogueView {
    std::string revision{};
    std::string generated_at{};
    std::string expires_at{};
    std::vector<FeaturePackStatus> packs{};
    friend bool operator==(const FeaturePackCatalogueView&, const FeaturePackCatalogueView&) = default;
};

constexpr auto json_record(json::For<FeaturePackCatalogueView>) {
    using json::field;
    using R = FeaturePackCatalogueView;
    return json::record("FeaturePackCatalogueView", field("revision", &R::revision),
                        field("generatedAt", &R::generated_at), field("expiresAt", &R::expires_at),
                        field("packs", &R::packs));
}

struct FeaturePackProgress {
    std::string module_id{};
    // Plain text that the type does not check, so a misspelt phase would compile and be sent.
    std::string phase{};  // "preparing", "downloading", "verifying", "ready"
    std::uint64_t downloaded_bytes = 0;
    // Starts at 0, so a percentage needs a zero test before dividing.
    std::uint64_t total_bytes = 0;
    friend bool operator==(const FeaturePackProgress&, const FeaturePackProgress&) = default;
};

constexpr auto json_record(json::For<FeaturePackProgress>) {
    using json::field;
    using R = FeaturePackProgress;
    return json::record("FeaturePackProgress", field("moduleId", &R::module_id), field("phase", &R::phase),
                        field("downloadedBytes", &R::downloaded_bytes), field("totalBytes", &R::total_bytes));
}

struct FeaturePackDownloadResult {
    // Starts as true: code that reports a failure must set it to false itself, as filling in
    // message does not.
    bool ok = true;
    std::string message{};
    std::string module_id{};
    std::optional<std::string> version{};
    friend bool operator==(const FeaturePackDownloadResult&, const FeaturePackDownloadResult&) = default;
};

constexpr auto json_record(json::For<FeaturePackDownloadResult>) {
    using json::field;
    using R = FeaturePackDownloadResult;
    return json::record("FeaturePackDownloadResult", field("ok", &R::ok), field("message", &R::message),
                        field("moduleId", &R::module_id), field("version", &R::version));
}

}  // namespace zelvo::feature_packs
