// Save plans: nothing received is written into the user's folders but through a plan of the
// link's plan store that the user reviewed and confirmed. Each plan is bound to its revision
// and to what it saves (received files or one payload), so a confirmation can never run a
// plan as the other kind. The binding lock is taken before the plan store's.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apps/link/link_names.hpp"
#include "apps/link/link_state.hpp"
#include "core/result.hpp"

namespace zelvo::apps::link {
namespace {

std::unexpected<LinkError> plan_refused(const PlanError& error) {
    return std::unexpected(LinkError::service_failed(render(error.message())));
}

SavePlan save_plan_of(Plan plan) {
    SavePlan saved;
    for (const PlanItem& item : plan.items) {
        saved.total_bytes += item.bytes;
        if (item.blocked_reason) {
            ++saved.blocked_count;
            continue;
        }
        ++saved.actionable_count;
        saved.irreversible = saved.irreversible || item.action == PlanAction::Move || item.action == PlanAction::Rename;
    }
    saved.plan = std::move(plan);
    return saved;
}

}  // namespace

std::filesystem::path LinkState::inbound_folder() const { return data_root_ / "apps" / "link" / "inbound"; }

LinkResult<SavePlan> LinkState::record_save_plan(SaveKind kind, std::vector<PlanItem> items) {
    auto bindings = TRY_MAP(save_bindings_.lock(), LinkError::from);
    auto plan = plans_.insert(app_work::AppId::Link, std::move(items));
    if (!plan) return plan_refused(plan.error());
    bindings->insert_or_assign(plan->id, SaveBinding{.revision = plan->revision, .kind = kind});
    return save_plan_of(std::move(*plan));
}

LinkResult<PlanConfirmation> LinkState::check_save_plan(std::uint64_t plan_id, std::uint64_t revision, SaveKind kind) {
    const auto bindings = TRY_MAP(save_bindings_.lock(), LinkError::from);
    const auto bound = bindings->find(plan_id);
    if (bound == bindings->end() || bound->second.revision != revision || bound->second.kind != kind)
        return std::unexpected(LinkError::service_failed(render(Message::key("backend.link.state.thisPlanDoesNot"))));
    if (auto checked = plans_.check(plan_id, revision); !checked) return plan_refused(checked.error());
    return PlanConfirmation{.plan_id = plan_id, .revision = revision, .app = app_work::AppId::Link};
}

LinkResult<PlanRunReport> LinkState::run_save_plan(const PlanConfirmation& confirmation, PlanExecutor& step) {
    const std::atomic<bool> never_stopped{false};
    auto report = plans_.run(confirmation, inbound_folder(), step, never_stopped);
    if (!report) return plan_refused(report.error());
    return std::move(*report);
}

LinkResult<SavePlan> LinkState::plan_save(const std::vector<std::uint64_t>& transfer_ids) {
    const std::filesystem::path folder = TRY(destination());
    const std::set<std::uint64_t> wanted(transfer_ids.begin(), transfer_ids.end());
    std::vector<PlanItem> items;
    for (const ReceivedFile& file : transfers_.received_files_snapshot()) {
        if (!wanted.contains(file.transfer_id)) continue;
        // Each name is made free against the folder as it is now, on its own: two files of one
        // name get one destination, and the second is skipped when the first is written.
        std::filesystem::path target = TRY(free_path_in_folder(folder, file.name));
        PlanItem item = PlanItem::create(file.transfer_id, PlanAction::Write, file.stored_path, std::move(target));
        item.bytes = file.bytes;
        item.destination_root = folder;
        items.push_back(std::move(item));
    }
    if (items.empty()) return std::unexpected(LinkError::of(LinkError::Code::TransferGone));
    return record_save_plan(SaveKind::ReceivedFiles, std::move(items));
}

LinkResult<PlanRunReport> LinkState::confirm_save(std::uint64_t plan_id, std::uint64_t revision) {
    const PlanConfirmation confirmation = TRY(check_save_plan(plan_id, revision, SaveKind::ReceivedFiles));
    std::map<std::uint64_t, std::string> digests;
    for (ReceivedFile& file : transfers_.received_files_snapshot())
        digests.emplace(file.transfer_id, std::move(file.digest));
    ReceivedFileStep step(std::move(digests));
    PlanRunReport report = TRY(run_save_plan(confirmation, step));
    // A file that cannot be taken (gone meanwhile) changes nothing of what was saved.
    for (const ItemOutcome& item : report.items)
        if (item.outcome == OutcomeKind::Done) (void)transfers_.take_received_file(item.item_id);
    return report;
}

LinkResult<void> LinkState::discard_save_plan(std::uint64_t plan_id) {
    auto bindings = TRY_MAP(save_bindings_.lock(), LinkError::from);
    const auto removed = plans_.remove(plan_id);
    bindings->erase(plan_id);
    if (!removed) return plan_refused(removed.error());
    return {};
}

}  // namespace zelvo::apps::link
