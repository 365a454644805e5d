#pragma once
// The plan previews of the files app: each turns a request on the current selection into a
// plan of items in the shared plan store and records in the files state what the plan will
// do, without touching a file. Every preview first checks the selection revision, then
// resolves its tokens in request order; an item that cannot be carried out stays in the
// plan, blocked with its reason. The undo preview plans the reverse of a history entry.
//
// Each answers the JSON the interface shows, or one finished text.
#include <expected>
#include <string>
#include <string_view>

#include "apps/files/files_requests.hpp"
#include "core/json.hpp"

namespace zelvo::apps {
class HandleStore;
class PlanStore;
}  // namespace zelvo::apps

namespace zelvo::apps::files {

class FilesState;

inline constexpr std::size_t max_archive_name_characters = 200;

// The archive name trimmed, with ".zip" appended unless it ends so in any case; or the
// text of an empty name, a name that is a path, or one of more than 200 characters.
[[nodiscard]] std::expected<std::string, std::string> validate_archive_name(std::string_view name);

// The fixed text naming how the transfer treats names already taken.
[[nodiscard]] std::string_view policy_label(ConflictPolicy policy);

// {plan, preview, policyLabel}.
[[nodiscard]] std::expected<json::Value, std::string> preview_transfer(const HandleStore& handles, PlanStore& plans,
                                                                       FilesState& files,
                                                                       const PreviewTransferRequest& request);
// The plan: one item making the archive inside the chosen base folders.
[[nodiscard]] std::expected<json::Value, std::string> preview_compress(const HandleStore& handles, PlanStore& plans,
                                                                       FilesState& files,
                                                                       const PreviewCompressRequest& request);
// {plan, inspection}.
[[nodiscard]] std::expected<json::Value, std::string> preview_extract(const HandleStore& handles, PlanStore& plans,
                                                                      FilesState& files,
                                                                      const PreviewExtractRequest& request);
// The plan.
[[nodiscard]] std::expected<json::Value, std::string> preview_recycle(const HandleStore& handles, PlanStore& plans,
                                                                      FilesState& files,
                                                                      const PreviewRecycleRequest& request);
// {plan, batch}.
[[nodiscard]] std::expected<json::Value, std::string> preview_rename(const HandleStore& handles, PlanStore& plans,
                                                                     FilesState& files,
                                                                     const PreviewRenameRequest& request);

// {entries, maximum}: the stored history, oldest first.
[[nodiscard]] std::expected<json::Value, std::string> history_list(const FilesState& files);
// The evaluation of the oldest entry with the id.
[[nodiscard]] std::expected<json::Value, std::string> evaluate_history_undo(FilesState& files,
                                                                            const UndoRequest& request);
// The plan taking the entry's moves back; a refused undo fails with its reason.
[[nodiscard]] std::expected<json::Value, std::string> preview_undo(PlanStore& plans, FilesState& files,
                                                                   const UndoRequest& request);

}  // namespace zelvo::apps::files
