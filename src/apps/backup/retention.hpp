#pragma once
// Retention: which of a plan's versions its policy would retire and why, the clean-up plan of
// those versions in the backup state's plan store, and the item steps that retire them. A
// retired version is moved whole into the versions folder's "retired" folder, never deleted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/backup/plan_records.hpp"
#include "apps/backup/version_records.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::backup {

struct RetentionDecision {
    std::string version_id;
    bool retire = false;
    std::string reason{};  // translated
    friend bool operator==(const RetentionDecision&, const RetentionDecision&) = default;
};
constexpr auto json_record(json::For<RetentionDecision>) {
    using json::field;
    using D = RetentionDecision;
    return json::record("RetentionDecision", field("versionId", &D::version_id), field("retire", &D::retire),
                        field("reason", &D::reason));
}

struct RetentionPreview {
    bool enabled = false;
    std::vector<RetentionDecision> decisions{};  // in byte order of the ids
    std::uint64_t retiring = 0;
    std::uint64_t keeping = 0;
    std::string sentence;
    friend bool operator==(const RetentionPreview&, const RetentionPreview&) = default;
};
constexpr auto json_record(json::For<RetentionPreview>) {
    using json::field;
    using P = RetentionPreview;
    return json::record("RetentionPreview", field("enabled", &P::enabled), field("decisions", &P::decisions),
                        field("retiring", &P::retiring), field("keeping", &P::keeping),
                        field("sentence", &P::sentence));
}

// The effective verification level of the version of that id.
using LevelOf = std::function<VerificationLevel(const std::string& version_id)>;

// The policy's sentence in the user's words.
[[nodiscard]] std::string retention_rules_sentence(const RetentionPolicy& policy);

// One decision per listed version. The newest version (the highest id, finished or not) and
// the newest verified one are never retired; the others are judged, newest first, by their
// position (every version in front counts), their age at `now` and the bytes kept so far.
// A disabled policy reads no level and retires nothing.
[[nodiscard]] RetentionPreview decide_retention(const RetentionPolicy& policy,
                                                const std::vector<VersionSummary>& versions, const LevelOf& level_of,
                                                std::uint64_t now_ms);

// One move item per retiring decision: <versions>/<id> into <versions>/retired/<id>.
[[nodiscard]] std::vector<PlanItem> retention_items(const std::filesystem::path& versions_dir,
                                                    const RetentionPreview& preview);

// The item steps of a clean-up run: a version folder that is still there and looks like a
// version is renamed into "retired" in one step, never over anything already there.
class RetentionExecutor final : public PlanExecutor {
public:
    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
};

}  // namespace zelvo::apps::backup
