/*
 * Attaches picked files to an inventory item in two steps, plan then confirm, and detaches them
 * again. Planning turns handles into numbered plan items and, at the same positions, into pending
 * records that wait in one slot of the state; the plan id ties the slot to the plan store.
 * Confirmation runs the plan and matches each outcome back to its pending record by number, so
 * both lists must keep the same order. Confirming and detaching hold the inventory lock
 * throughout, edit a copy of the attachment list, write it and then advance the revision.
 */
#include "apps/house/house_documents.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "apps/house/house_attachments.hpp"
#include "apps/house/house_items.hpp"
#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/app_work/app_id.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {

namespace {

using Code = HouseError::Code;
namespace fs = std::filesystem;

std::string file_gone_text() { return i18n::translate("backend.house.commands.thisFileIsNo"); }

// The item must be there, and hold room for `more` documents; under the inventory lock.
HouseResult<void> check_room_for(HouseState& state, const PlanAttachmentRequest& request) {
    // The lock ends with this function, so planning touches the disk without it. Confirmation does
    // not count again; it relies on the inventory still being at the planned revision.
    auto guard = TRY(state.lock_with_item(request.revision, request.item_id));
    const HouseData& data = (*guard)->data;
    const auto held =
        static_cast<std::size_t>(std::ranges::count(data.attachments, request.item_id, &Attachment::item_id));
    // The whole request is refused, not just the excess: with 62 held, two more make 64 and pass,
    // while three make 65 and fail.
    if (held + request.document_tokens.size() > max_attachments_per_item)
        return std::unexpected(HouseError::of(Code::TooManyAttachments));
    return {};
}

// On failure file_size returns the largest uintmax_t, which would read as a huge file, so an error
// becomes 0 instead.
std::uint64_t length_or_zero(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t length = fs::file_size(path, error);
    return error ? 0 : length;
}

// One document's plan item and what its confirmation records.
struct PlannedDocument {
    PlanItem item;
    PendingDocument document;
};

// There are two kinds of refusal: a handle without a path, or a folder, fails the whole request,
// while an oversized or vanished file still gets its item, marked with a blocked reason. `number`
// is the item's id in the plan.
HouseResult<PlannedDocument> plan_document(HouseState& state, const PlanAttachmentRequest& request,
                                           std::uint64_t number, const HandleTarget& target) {
    const fs::path* picked = std::get_if<fs::path>(&target);
    // Taking the error code keeps is_directory from throwing; a path that cannot be examined
    // counts as no folder here and goes on to the existence test below.
    std::error_code unread;
    if (picked == nullptr || fs::is_directory(*picked, unread))
        return std::unexpected(
            HouseError::carrying(Code::Handles, Message::key("backend.house.commands.thisItemIsNot")));
    const std::uint64_t bytes = length_or_zero(*picked);
    // The id is drawn before the destination because an internal copy's file name is built from
    // it.
    std::string id = TRY(state.new_record_id("doc"));
    const bool copy = request.mode == AttachmentMode::InternalCopy;
    // A reference has its own source as destination, so the recorded location is the user's file.
    fs::path destination = copy ? state.attachments_folder() / internal_copy_name(id, *picked) : *picked;
    PlanItem item = PlanItem::create(number, copy ? PlanAction::Copy : PlanAction::Write, *picked, destination);
    item.bytes = bytes;
    // Exactly 67108864 bytes still pass; one more blocks the copy. References have no size limit.
    // A file whose length could not be read counts as 0 and falls through to the existence test.
    if (copy && bytes > max_internal_copy_bytes)
        item.blocked_reason = render(HouseError::of(Code::InternalCopyTooLarge).message());
    else if (!names_existing_file(*picked)) item.blocked_reason = file_gone_text();
    PendingDocument document{.attachment_id = std::move(id),
                             .label = path_display_name(*picked),
                             .location = std::move(destination),
                             .bytes = bytes};
    return PlannedDocument{std::move(item), std::move(document)};
}

// The pending plan that `plan_id` confirms, copied out of its slot.
HouseResult<PendingAttachmentPlan> pending_plan(HouseState& state, std::uint64_t plan_id) {
    // Returning a copy releases the slot before the caller takes the inventory lock, so the slot
    // is not held while waiting for the inventory or during the run. A poisoned slot, an empty one
    // and another plan's id all give the same error.
    auto slot = state.pending_attachment_plan().lock();
    if (!slot || !(*slot)->has_value() || (**slot)->plan_id != plan_id)
        return std::unexpected(HouseError::plan_not_open());
    return ***slot;
}

// The run of a checked plan, the attachments folder made first: copies never replace
// anything, references are looked for.
HouseResult<PlanRunReport> run_attachment_plan(HouseState& state, PlanStore& plans, const PlanHeader& header,
                                               AttachmentMode mode) {
    if (auto made = file_ops::create_folders(state.attachments_folder()); !made)
        return std::unexpected(HouseError::disk(made.error()));
    // Both executors live on this stack frame and are lent by reference, so they last exactly as
    // long as the run. The cast gives the two branches of the conditional a common type.
    PlanCopyOperation copy(ReplaceExisting::No);
    ReferenceCheckOperation reference;
    return run_house_plan(state, plans, header,
                          mode == AttachmentMode::InternalCopy ? static_cast<PlanExecutor&>(copy) : reference);
}

// Only an outcome of Done counts; a number absent from the report is treated as not arrived.
bool arrived(const PlanRunReport& report, std::uint64_t number) {
    return std::ranges::any_of(report.items, [&](const ItemOutcome& outcome) {
        return outcome.item_id == number && outcome.outcome == OutcomeKind::Done;
    });
}

}  // namespace

HouseResult<Plan> plan_attachment(HouseState& state, const HandleStore& handles, PlanStore& plans,
                                  const PlanAttachmentRequest& request) {
    // Tokens are resolved before any lock is taken, and only as file handles issued to the house.
    const auto targets = TRY_MAP(handles.resolve_all(request.document_tokens, app_work::AppId::House, HandleKind::File),
                                 HouseError::from);
    TRY_VOID(check_room_for(state, request));
    std::vector<PlanItem> items;
    PendingAttachmentPlan pending{
        .item_id = request.item_id, .revision = request.revision, .mode = request.mode, .role = request.role};
    for (std::size_t at = 0; at < targets.size(); ++at) {
        // Numbers start at 1, so the document at index 0 is item 1; confirmation repeats the same
        // `at + 1`. An error here returns before anything is stored, leaving an earlier pending
        // plan in place.
        PlannedDocument planned = TRY(plan_document(state, request, at + 1, targets[at]));
        items.push_back(std::move(planned.item));
        pending.documents.push_back(std::move(planned.document));
    }
    Plan plan = TRY_MAP(plans.insert(app_work::AppId::House, std::move(items)), HouseError::from);
    // The id exists only once the store has accepted the plan, so the slot is filled last.
    pending.plan_id = plan.id;
    // A poisoned slot keeps what it held; confirming this plan then finds it not open.
    if (auto slot = state.pending_attachment_plan().lock()) **slot = std::move(pending);
    return plan;
}

// Two revisions must agree with the inventory: the one the plan was made at and the one the caller
// last saw. The guard then stays held through the run and the write, so the item found below
// cannot disappear in between.
HouseResult<AttachmentConfirmation> confirm_attachment(HouseState& state, PlanStore& plans,
                                                       const ConfirmAttachmentRequest& request) {
    const PendingAttachmentPlan pending = TRY(pending_plan(state, request.plan_id));
    auto guard = TRY(state.lock_at_revision(pending.revision));
    if (request.revision != pending.revision) return std::unexpected(HouseError::of(Code::RevisionChanged));
    HouseInventory& inventory = **guard;
    if (std::ranges::find(inventory.data.items, pending.item_id, &HouseItem::id) == inventory.data.items.end())
        return std::unexpected(HouseError::of(Code::ItemMissing));
    const PlanHeader header = TRY_MAP(plans.check(request.plan_id, request.plan_revision), HouseError::from);
    // An error of the run as a whole returns here with no record added; failures of single items
    // arrive inside the report.
    PlanRunReport report = TRY(run_attachment_plan(state, plans, header, pending.mode));

    AttachmentConfirmation confirmation;
    std::vector<Attachment> attachments = inventory.data.attachments;
    for (std::size_t at = 0; at < pending.documents.size(); ++at) {
        const PendingDocument& document = pending.documents[at];
        // Documents that did not arrive are left out while the others are recorded: if item 2 of 3
        // fails, documents 1 and 3 are attached.
        if (!arrived(report, at + 1)) continue;
        attachments.push_back({.id = document.attachment_id,
                               .item_id = pending.item_id,
                               .role = pending.role,
                               .mode = pending.mode,
                               .label = document.label,
                               .location = utf8_lossy(document.location.native()),
                               .bytes = document.bytes,
                               .added_at_ms = request.now_ms});
        confirmation.attached.push_back(build_attachment_view(attachments.back()));
    }
    TRY_VOID(state.write(inventory, collections::attachments, std::move(attachments)));
    // Reached only after a successful write. It makes requests that still name the old revision
    // stale.
    advance_revision(inventory);
    // With the slot empty, confirming the same plan id again answers that the plan is not open.
    if (auto slot = state.pending_attachment_plan().lock()) (*slot)->reset();
    (void)plans.remove(request.plan_id);
    // The report is moved only now because the loop above reads it.
    confirmation.report = std::move(report);
    confirmation.snapshot = build_overview(inventory);
    return confirmation;
}

HouseResult<DocumentDetach> detach_document(HouseState& state, const DetachRequest& request) {
    auto guard = TRY(state.lock_at_revision(request.revision));
    HouseInventory& inventory = **guard;
    std::vector<Attachment> attachments = inventory.data.attachments;
    // The iterator points into the local copy, so the erase below must act on this same vector.
    const auto found = std::ranges::find(attachments, request.attachment_id, &Attachment::id);
    if (found == attachments.end()) return std::unexpected(HouseError::of(Code::DocumentMissing));
    // Needs the record's mode and location, so it runs before the erase.
    const auto released = release_attachment_file(*found, request.internal_copies, state.attachments_folder());
    if (!released) return std::unexpected(HouseError::disk(released.error()));
    attachments.erase(found);
    TRY_VOID(state.write(inventory, collections::attachments, std::move(attachments)));
    advance_revision(inventory);
    return DocumentDetach{.sentence = i18n::translate_source_text(released->sentence),
                          .deleted_internal_copy = released->internal_copy_released,
                          .snapshot = build_overview(inventory)};
}

std::expected<void, std::string> ReferenceCheckOperation::check(const PlanItem& item) {
    if (!item.source || !names_existing_file(*item.source)) return std::unexpected(file_gone_text());
    return {};
}

// A reference produces no temporary file, so staging has nothing to do.
std::expected<void, std::string> ReferenceCheckOperation::stage(const PlanItem&, const std::filesystem::path&) {
    return {};
}

// Looks at the source again, since there is no staged file to compare; a file removed after the
// first check fails its item here.
std::expected<void, std::string> ReferenceCheckOperation::verify(const PlanItem& item, const std::filesystem::path&) {
    return check(item);
}

std::expected<void, std::string> ReferenceCheckOperation::commit(const PlanItem&, const std::filesystem::path&) {
    return {};
}

}  // namespace zelvo::apps::house
