// Retention: the decisions, the policy setting, the clean-up plan and its run.
#include "apps/backup/retention.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "apps/backup/backup_state.hpp"
#include "apps/backup/version_paths.hpp"
#include "apps/backup/version_store.hpp"
#include "core/file_ops.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;

// Both the rules sentence and the preview of a disabled policy use this text, so they cannot
// disagree.
constexpr std::string_view disabled_sentence =
    "A limpeza automática está desligada. Nenhuma versão é retirada sem que a ligues.";
// Fits what the decisions do: with no limit set, retire_reasons finds nothing against any version.
constexpr std::string_view no_rules_sentence =
    "A limpeza está ligada mas não tem nenhuma regra, por isso nada é retirado.";
constexpr std::uint64_t day_ms = 86'400'000;
constexpr std::uint64_t mebibyte = 1'048'576;

std::string say(std::string key, Message::Values values = {}) {
    return render(Message::key(std::move(key), std::move(values)));
}
std::unexpected<std::string> refused(std::string key) { return std::unexpected(say(std::move(key))); }

// Any level other than Copied counts, so a level added to the enum is taken as verified here
// unless this test changes.
bool is_verified(VerificationLevel level) { return level != VerificationLevel::Copied; }

// The reasons the rules give to retire a version that is not protected, in rule order.
std::vector<std::string> retire_reasons(const RetentionPolicy& policy, const VersionSummary& version,
                                        std::uint64_t position, std::uint64_t kept_bytes, std::uint64_t now_ms) {
    std::vector<std::string> reasons;
    // Positions start at 0 for the newest version. With keep_versions = 3, positions 0, 1 and 2
    // stay and position 3 is the first to get this reason.
    if (policy.keep_versions && position >= *policy.keep_versions)
        reasons.push_back(
            say("backend.backup.retention.moreThanVersionsAre", {{"count", std::to_string(*policy.keep_versions)}}));
    // The bound keeps the product below from wrapping. Past 213,503,982,334 days the limit in
    // milliseconds exceeds 64 bits, so no age could reach it and leaving the rule out gives the
    // same answer.
    if (policy.keep_days && *policy.keep_days <= std::numeric_limits<std::uint64_t>::max() / day_ms) {
        // A version dated after `now_ms`, as when the clock was set back, has age 0; the plain
        // subtraction would wrap to a huge age and retire it.
        const std::uint64_t age = version.created_at_ms > now_ms ? 0 : now_ms - version.created_at_ms;
        // Strictly older: with keep_days = 30 a version aged exactly 2,592,000,000 ms stays, and
        // one millisecond more gives the reason.
        if (age > *policy.keep_days * day_ms)
            reasons.push_back(
                say("backend.backup.retention.olderThanDays", {{"days", std::to_string(*policy.keep_days)}}));
    }
    // The sum saturates because a wrapped one would look small and pass the limit. With a limit of
    // 100 and 70 kept, a version of 40 is over (110) and goes; the next older one of 30 then fits
    // at exactly 100 and stays.
    if (policy.keep_bytes && saturating_add(kept_bytes, version.total_bytes) > *policy.keep_bytes)
        reasons.push_back(say("backend.backup.retention.archiveWouldExceedSpace"));
    return reasons;
}

// Needs at least one reason, since front() of an empty vector is undefined; decide_retention calls
// it only for a retiring version. Three reasons nest to the left: first and second are joined,
// then that text with the third.
std::string joined_reasons(const std::vector<std::string>& reasons) {
    std::string joined = reasons.front();
    for (std::size_t i = 1; i < reasons.size(); ++i)
        joined = say("backend.backup.retention.reasonsJoined", {{"first", joined}, {"second", reasons[i]}});
    return say("backend.backup.retention.wouldBeRetiredBecause", {{"reasons", joined}});
}

RetentionPreview disabled_preview(const std::vector<VersionSummary>& versions) {
    RetentionPreview preview{.sentence = std::string(disabled_sentence)};
    for (const VersionSummary& version : versions)
        preview.decisions.push_back({version.version_id, false, say("backend.backup.retention.automaticCleanupIsOff")});
    preview.keeping = preview.decisions.size();
    return preview;
}

}  // namespace

std::string retention_rules_sentence(const RetentionPolicy& policy) {
    if (!policy.enabled) return std::string(disabled_sentence);
    std::string rules;
    const auto add = [&rules](std::string part) { rules += (rules.empty() ? "" : "; ") + part; };
    if (policy.keep_versions)
        add(say("backend.backup.retention.keepMostRecentVersions", {{"count", std::to_string(*policy.keep_versions)}}));
    if (policy.keep_days)
        add(say("backend.backup.retention.removeVersionsOlderThan", {{"days", std::to_string(*policy.keep_days)}}));
    // Whole mebibytes for display only: a limit of 1,572,864 bytes reads as 1, while
    // retire_reasons compares the exact bytes.
    if (policy.keep_bytes)
        add(say("backend.backup.retention.keepArchiveBelowMb",
                {{"megabytes", std::to_string(*policy.keep_bytes / mebibyte)}}));
    if (rules.empty()) return std::string(no_rules_sentence);
    return say("backend.backup.retention.activeRulesMostRecent", {{"rules", rules}});
}

// One pass from newest to oldest, in that order because a version's position and the bytes already
// kept both depend on the newer ones. Example: of v1 to v4 only v2 is verified and keep_versions
// is 1. v4 stays as the newest, v3 goes (position 1), v2 stays as verified and v1 goes (position
// 3).
RetentionPreview decide_retention(const RetentionPolicy& policy, const std::vector<VersionSummary>& versions,
                                  const LevelOf& level_of, std::uint64_t now_ms) {
    if (!policy.enabled) return disabled_preview(versions);
    // Pointers into `versions`, so the caller's list is neither copied nor reordered, and a
    // version can be recognised below by its address.
    std::vector<const VersionSummary*> newest_first;
    for (const VersionSummary& version : versions) newest_first.push_back(&version);
    // Age order comes from the ids, not from created_at_ms, so the ids must sort as text in the
    // order the versions were made.
    std::ranges::sort(newest_first, std::ranges::greater{}, &VersionSummary::version_id);
    // The search stops at the first verified version, so levels of older ones are not read;
    // retention_inputs passes a reader that goes to each version's folder.
    const auto verified = std::ranges::find_if(newest_first, [&level_of](const VersionSummary* version) {
        return is_verified(level_of(version->version_id));
    });

    RetentionPreview preview{.enabled = true, .sentence = retention_rules_sentence(policy)};
    std::uint64_t kept_bytes = 0;
    for (std::uint64_t position = 0; position < newest_first.size(); ++position) {
        const VersionSummary& version = *newest_first[position];
        RetentionDecision decision{.version_id = version.version_id};
        std::vector<std::string> reasons;
        // Protection is settled before any rule is asked. A newest version that is also verified
        // takes this reason and not the next; when none is verified, only position 0 is protected.
        if (verified != newest_first.end() && *verified == &version) {
            decision.reason = say("backend.backup.retention.thisIsMostRecent");
        } else if (position == 0) {
            decision.reason = say("backend.backup.retention.thisIsMostRecent2");
        } else {
            reasons = retire_reasons(policy, version, position, kept_bytes, now_ms);
            decision.retire = !reasons.empty();
            decision.reason =
                decision.retire ? joined_reasons(reasons) : say("backend.backup.retention.thisIsWithinYour");
        }
        // Protected versions use up the byte limit too, even when they exceed it alone, while a
        // retired one leaves its room to older versions.
        if (!decision.retire) kept_bytes = saturating_add(kept_bytes, version.total_bytes);
        preview.decisions.push_back(std::move(decision));
    }
    // Newest first served only the judging; from here the decisions go by ascending id, so
    // retention_items lists the oldest version first.
    std::ranges::sort(preview.decisions, {}, &RetentionDecision::version_id);
    preview.retiring =
        static_cast<std::uint64_t>(std::ranges::count(preview.decisions, true, &RetentionDecision::retire));
    preview.keeping = preview.decisions.size() - preview.retiring;
    return preview;
}

std::vector<PlanItem> retention_items(const std::filesystem::path& versions_dir, const RetentionPreview& preview) {
    std::vector<PlanItem> items;
    for (const RetentionDecision& decision : preview.decisions) {
        if (!decision.retire) continue;
        // Numbers start at 1 and have no gaps, as only retiring decisions are counted: if the
        // first and third of three retire, they become items 1 and 2.
        items.push_back(PlanItem::create(items.size() + 1, PlanAction::Move, versions_dir / decision.version_id,
                                         versions_dir / retired_folder_name / decision.version_id));
    }
    return items;
}

std::expected<void, std::string> RetentionExecutor::check(const PlanItem& item) {
    std::error_code unexaminable;
    // A source that cannot be examined makes is_directory return false, so it is refused like one
    // that is gone.
    if (!item.source || !std::filesystem::is_directory(*item.source, unexaminable))
        return refused("backend.backup.retention.thisVersionIsNo");
    // symlink_status does not follow a link, so even a dangling link under the destination's name
    // counts as taken.
    if (item.destination && std::filesystem::exists(std::filesystem::symlink_status(*item.destination, unexaminable)))
        return refused("backend.backup.retention.removedVersionWithThis");
    return {};
}

// Nothing is copied to the temporary path, since commit renames the version folder itself; this
// step only makes the folder that receives it.
std::expected<void, std::string> RetentionExecutor::stage(const PlanItem& item, const std::filesystem::path&) {
    if (!item.destination) return refused("backend.backup.retention.thisItemHasNo");
    // A bare name has no parent to create, and a path ending in a separator has no name to rename
    // to.
    if (!item.destination->has_parent_path() || item.destination->filename().empty())
        return refused("backend.backup.retention.thisItemHasNo2");
    std::error_code failed;
    // An existing folder is no error here, so later items pass once the first has made it.
    std::filesystem::create_directories(item.destination->parent_path(), failed);
    if (failed) return refused("backend.backup.retention.couldNotPrepareRemoved");
    return {};
}

// Keeps a folder that is not a version from being moved: one of the two marker names is enough,
// and its content is not read.
std::expected<void, std::string> RetentionExecutor::verify(const PlanItem& item, const std::filesystem::path&) {
    if (!item.source) return refused("backend.backup.retention.thisItemHasNo3");
    for (const std::string_view marker : {"manifest.json", "pending.json"}) {
        std::error_code unexaminable;
        if (std::filesystem::exists(std::filesystem::symlink_status(*item.source / marker, unexaminable))) return {};
    }
    return refused("backend.backup.retention.thisFolderDoesNot");
}

std::expected<void, std::string> RetentionExecutor::commit(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.source) return refused("backend.backup.retention.thisItemHasNo3");
    if (!item.destination) return refused("backend.backup.retention.thisItemHasNo");
    std::error_code ignored;
    // stage leaves nothing at `temp` and the rename does not use it, so a failed removal must not
    // stop the item.
    std::filesystem::remove(temp, ignored);
    // Never over a folder that appeared in "retired" since the check.
    if (!file_ops::rename_no_replace(*item.source, *item.destination))
        return refused("backend.backup.retention.couldNotRemoveThis");
    return {};
}

BackupResult<void> BackupState::set_retention(std::string_view plan_id, RetentionPolicy policy) {
    auto runs = TRY(lock_runs());
    TRY_VOID(ensure_plans_loaded(*runs));
    const auto found = runs->plans.find(std::string(plan_id));
    if (found == runs->plans.end()) return std::unexpected(plan_not_found(std::string(plan_id)));
    // Only a revoked authorisation refuses the change; a plan with none may still get a policy.
    if (found->second.authorisation && found->second.authorisation->revoked)
        return std::unexpected(BackupError::of(Code::AuthorisationRevoked));
    // The new policy stays in memory even when the write fails.
    found->second.retention = std::move(policy);
    // Only a plan marked Saved causes a write; for the others the policy lives in memory alone.
    if (found->second.plan.persistence == PlanPersistence::Saved) TRY_VOID(save_plans(*runs));
    return {};
}

BackupResult<BackupState::RetentionInputs> BackupState::retention_inputs(std::string_view plan_id) {
    RetentionInputs inputs;
    {
        // The lock covers only this block, so the slower reading of version folders below does not
        // hold up other users of the state.
        auto runs = TRY(lock_runs());
        TRY_VOID(ensure_plans_loaded(*runs));
        inputs.plan = TRY(authorised_plan(*runs, plan_id));
        inputs.policy = runs->plans.at(std::string(plan_id)).retention;
    }
    const std::filesystem::path versions = inputs.plan.versions_dir();
    inputs.preview = decide_retention(
        inputs.policy, list_version_summaries(inputs.plan),
        [&versions](const std::string& id) { return read_verification_level(versions / id); }, clock_->now_ms());
    return inputs;
}

BackupResult<RetentionPreview> BackupState::retention_preview(std::string_view plan_id) {
    return TRY(retention_inputs(plan_id)).preview;
}

BackupResult<Plan> BackupState::plan_retention(std::string_view plan_id) {
    const RetentionInputs inputs = TRY(retention_inputs(plan_id));
    // Tested before the items: a disabled policy retires nothing and would otherwise be reported
    // as NothingToRetire.
    if (!inputs.policy.enabled) return std::unexpected(BackupError::of(Code::RetentionDisabled));
    std::vector<PlanItem> items = retention_items(inputs.plan.versions_dir(), inputs.preview);
    if (items.empty()) return std::unexpected(BackupError::of(Code::NothingToRetire));
    Plan stored = TRY_MAP(plan_store_.insert(app_work::AppId::Backup, std::move(items)), BackupError::from);
    auto runs = TRY(lock_runs());
    // Ties the stored clean-up plan to its backup plan; run_retention refuses an id that has no
    // entry here.
    runs->pending_retentions.insert_or_assign(stored.id, inputs.plan.plan.id);
    return stored;
}

BackupResult<PlanRunReport> BackupState::run_retention(std::uint64_t retention_plan_id, std::uint64_t revision) {
    {
        auto runs = TRY(lock_runs());
        const auto pending = runs->pending_retentions.find(retention_plan_id);
        if (pending == runs->pending_retentions.end())
            return std::unexpected(
                BackupError::from(PlanError{.code = PlanError::Code::NotOpen, .plan_id = retention_plan_id}));
        // The authorisation is examined again because it may have been revoked since the clean-up
        // was planned.
        TRY_VOID(ensure_plans_loaded(*runs));
        (void)TRY(authorised_plan(*runs, pending->second));
    }
    (void)TRY_MAP(plan_store_.check(retention_plan_id, revision), BackupError::from);
    // Held until the function returns, so it spans the whole run.
    const auto ticket = TRY(begin_work());
    std::error_code unmade;
    std::filesystem::create_directories(staging_dir_, unmade);
    if (unmade) return std::unexpected(working_folder_error(unmade));
    RetentionExecutor executor;
    // Stays false, so the run gets no request to stop through this flag.
    const std::atomic<bool> never{false};
    return TRY_MAP(plan_store_.run({.plan_id = retention_plan_id, .revision = revision, .app = app_work::AppId::Backup},
                                   staging_dir_, executor, never),
                   BackupError::from);
}

}  // namespace zelvo::apps::backup
