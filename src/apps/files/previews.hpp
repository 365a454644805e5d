#pragma once
// The plan previews of the files app: each turns a request on the current selection into a
// plan of items in the shared plan store and records in the files state what the plan will
// do, without touching a file. Every preview first checks the selection revision, then
// resolves its tokens in request order; an item that cannot be carried out stays in the
// plan, blocked with its reason. The undo preview plans the reverse of a history entry.
//
// Each answers what the interface shows, or one finished text.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apps/files/files_requests.hpp"
#include "apps/files/history.hpp"
#include "apps/files/rename_engine.hpp"
#include "apps/files/transfer.hpp"
#include "apps/files/zip_archive.hpp"
#include "apps/shared/plans.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps {
class HandleStore;
class PlanStore;
}  // namespace zelvo::apps

namespace zelvo::apps::files {

class FilesState;

// The answers that put a plan beside what it was made from.
struct TransferPreviewAnswer {
    Plan plan;
    TransferPreview preview;
    std::string policy_label;
};
constexpr auto json_record(json::For<TransferPreviewAnswer>) {
    using json::field;
    using A = TransferPreviewAnswer;
    return json::record("TransferPreviewAnswer", field("plan", &A::plan), field("preview", &A::preview),
                        field("policyLabel", &A::policy_label));
}

struct ExtractPreviewAnswer {
    Plan plan;
    ArchiveListing inspection;
};
constexpr auto json_record(json::For<ExtractPreviewAnswer>) {
    using json::field;
    return json::record("ExtractPreviewAnswer", field("plan", &ExtractPreviewAnswer::plan),
                        field("inspection", &ExtractPreviewAnswer::inspection));
}

struct RenamePreviewAnswer {
    Plan plan;
    RenameCheck batch;
};
constexpr auto json_record(json::For<RenamePreviewAnswer>) {
    using json::field;
    return json::record("RenamePreviewAnswer", field("plan", &RenamePreviewAnswer::plan),
                        field("batch", &RenamePreviewAnswer::batch));
}

// The stored history, oldest first, and how many entries it keeps at most.
struct HistoryList {
    std::vector<HistoryPageEntry> entries;
    std::uint64_t maximum = 0;
};
constexpr auto json_record(json::For<HistoryList>) {
    using json::field;
    return json::record("HistoryList", field("entries", &HistoryList::entries),
                        field("maximum", &HistoryList::maximum));
}

inline constexpr std::size_t max_archive_name_characters = 200;

// The archive name trimmed, with ".zip" appended unless it ends so in any case; or the
// text of an empty name, a name that is a path, or one of more than 200 characters.
[[nodiscard]] std::expected<std::string, std::string> validate_archive_name(std::string_view name);

// The fixed text naming how the transfer treats names already taken.
[[nodiscard]] std::string policy_label(ConflictPolicy policy);

[[nodiscard]] std::expected<TransferPreviewAnswer, std::string> preview_transfer(const HandleStore& handles,
                                                                                 PlanStore& plans, FilesState& files,
                                                                                 const PreviewTransferRequest& request);
// The plan: one item making the archive inside the chosen base folders.
[[nodiscard]] std::expected<Plan, std::string> preview_compress(const HandleStore& handles, PlanStore& plans,
                                                                FilesState& files,
                                                                const PreviewCompressRequest& request);
[[nodiscard]] std::expected<ExtractPreviewAnswer, std::string> preview_extract(const HandleStore& handles,
                                                                               PlanStore& plans, FilesState& files,
                                                                               const PreviewExtractRequest& request);
// The plan.
[[nodiscard]] std::expected<Plan, std::string> preview_recycle(const HandleStore& handles, PlanStore& plans,
                                                               FilesState& files, const PreviewRecycleRequest& request);
[[nodiscard]] std::expected<RenamePreviewAnswer, std::string> preview_rename(const HandleStore& handles,
                                                                             PlanStore& plans, FilesState& files,
                                                                             const PreviewRenameRequest& request);

[[nodiscard]] std::expected<HistoryList, std::string> history_list(const FilesState& files);
// The evaluation of the oldest entry with the id.
[[nodiscard]] std::expected<UndoEvaluation, std::string> evaluate_history_undo(FilesState& files,
                                                                               const UndoRequest& request);
// The plan taking the entry's moves back; a refused undo fails with its reason.
[[nodiscard]] std::expected<Plan, std::string> preview_undo(PlanStore& plans, FilesState& files,
                                                            const UndoRequest& request);

}  // namespace zelvo::apps::files
