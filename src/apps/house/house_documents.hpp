#pragma once
// The attachment commands: planning the picked documents as a plan of the shared plan store,
// confirming it (copies into the attachments folder, or a check that references are still
// there), and detaching one document from its item.
//
// The interface sends no path: documents arrive as handles of the house's document picker,
// and every path used comes from the handle store, the data folder or a stored record. An
// internal copy is published without replacing anything at its name.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/house/house_requests.hpp"
#include "apps/house/house_state.hpp"
#include "apps/house/house_views.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_table.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::apps::house {

// What a confirmation did: the runner's report, a view per document recorded, the overview.
struct AttachmentConfirmation {
    PlanRunReport report;
    std::vector<AttachmentView> attached;
    HouseOverview snapshot;
};

constexpr auto json_record(json::For<AttachmentConfirmation>) {
    using json::field;
    using C = AttachmentConfirmation;
    return json::record("AttachmentConfirmation", field("report", &C::report), field("attached", &C::attached),
                        field("snapshot", &C::snapshot));
}

// What a detach did. A user's own file is never deleted, so deletedUserFiles is 0.
struct DocumentDetach {
    std::string sentence;
    bool deleted_internal_copy = false;
    HouseOverview snapshot;
};

constexpr auto json_record(json::For<DocumentDetach>) {
    using json::field;
    using D = DocumentDetach;
    return json::record("DocumentDetach", field("sentence", &D::sentence),
                        field("deletedInternalCopy", &D::deleted_internal_copy),
                        json::computed<D>("deletedUserFiles", [](const D&) { return std::uint64_t{0}; }),
                        field("snapshot", &D::snapshot));
}

// Resolves every token (all or none), checks the item and the 64 documents it may hold, then,
// without the inventory lock, makes one plan item per document (an internal copy above
// 64 MiB or a path that is no longer a file is blocked) and keeps the plan as the one
// pending attachment plan, replacing any earlier one.
[[nodiscard]] HouseResult<Plan> plan_attachment(HouseState& state, const HandleStore& handles, PlanStore& plans,
                                                const PlanAttachmentRequest& request);

// Runs the pending plan under a work ticket with the inventory locked, records a document for
// each item done and writes "attachments" even when none arrived.
[[nodiscard]] HouseResult<AttachmentConfirmation> confirm_attachment(HouseState& state, PlanStore& plans,
                                                                     const ConfirmAttachmentRequest& request);

// Releases the document's file first (a failed removal is DiskOperation and nothing changes),
// then removes the document and writes "attachments".
[[nodiscard]] HouseResult<DocumentDetach> detach_document(HouseState& state, const DetachRequest& request);

// The runner's steps for a reference: the file must still be there, before and after.
class ReferenceCheckOperation final : public PlanExecutor {
public:
    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
};

}  // namespace zelvo::apps::house
