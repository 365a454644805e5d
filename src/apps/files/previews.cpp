/*
 * Turns file requests into stored plans, and answers the history list and undo evaluations. A
 * preview resolves its tokens to paths inside the roots, lets the transfer, archive or rename code
 * work out the items, and hands them to store_plan with a record of what kind of work they are.
 * store_plan gives the items to PlanStore first, because the id that comes back is the key under
 * which FilesState remembers that record. The undo functions take no tokens: they find a history
 * entry by its id and judge it against the current roots.
 */
#include "apps/files/previews.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "apps/files/browse.hpp"
#include "apps/files/files_records.hpp"
#include "apps/files/files_state.hpp"
#include "apps/files/history.hpp"
#include "apps/files/rename_engine.hpp"
#include "apps/files/transfer.hpp"
#include "apps/files/worker_support.hpp"
#include "apps/files/zip_archive.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/text_case.hpp"
#include "services/handles/handles.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

using std::filesystem::path;

// The file's length as its metadata gives it (links followed); 0 for anything but a
// regular file and when the metadata cannot be read. No folder is walked.
std::uint64_t size_of(const path& item) {
    struct stat info {};
    if (::stat(item.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// One path per token, in token order. The first token that does not resolve ends the whole call
// with its text, so a caller never works on part of a selection. Nothing is deduplicated here.
std::expected<std::vector<path>, std::string> resolve_files(const HandleStore& handles, std::span<const path> roots,
                                                            std::span<const std::string> tokens) {
    std::vector<path> files;
    files.reserve(tokens.size());
    for (const std::string& token : tokens) files.push_back(TRY(resolve_file(handles, roots, token)));
    return files;
}

// Selection check, then the folder token, then the file tokens.
struct Selection {
    path folder;
    std::vector<path> files;
};
std::expected<Selection, std::string> resolve_selection(const HandleStore& handles, FilesState& files,
                                                        std::uint64_t revision, std::string_view folder_token,
                                                        std::span<const std::string> file_tokens) {
    // Checked before a token is looked up, so an outdated selection is reported as that and not as
    // a token that fails to resolve.
    TRY_VOID(check_selection_revision(handles, revision));
    // Fetched once, so the folder and the files are judged against the same roots.
    const auto roots = TRY(files.roots());
    Selection selection;
    selection.folder = TRY(resolve_folder(handles, roots, folder_token));
    selection.files = TRY(resolve_files(handles, roots, file_tokens));
    return selection;
}

// The items as a new plan of this app, and what it will do recorded under its id.
std::expected<Plan, std::string> store_plan(PlanStore& plans, FilesState& files, std::vector<PlanItem> items,
                                            PlanKind kind) {
    // The insert comes first because the record below needs the id of the new plan.
    auto plan = plans.insert(app_work::AppId::Files, std::move(items));
    if (!plan) return std::unexpected(render(plan.error().message()));
    TRY_VOID(files.remember_plan(plans, plan->id, std::move(kind)));
    return std::move(*plan);
}

// The characters of Unicode's White_Space property, as UTF-8.
constexpr std::array<std::string_view, 25> white_space = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// The result is a view into the caller's text and lives no longer than it does. Whole characters
// of one to three bytes are removed, so a UTF-8 character is never cut: a space, "a" and U+00A0
// make four bytes, of which one goes at the front and two at the end, leaving "a".
std::string_view trim_white_space(std::string_view text) {
    const auto leading = [&] {
        return std::ranges::find_if(white_space, [&](std::string_view space) { return text.starts_with(space); });
    };
    const auto trailing = [&] {
        return std::ranges::find_if(white_space, [&](std::string_view space) { return text.ends_with(space); });
    };
    // Both lambdas hold the text by reference and search the shortened view each time. No entry of
    // the table is empty, so a text used up entirely matches nothing and the loop ends.
    for (auto space = leading(); space != white_space.end(); space = leading()) text.remove_prefix(space->size());
    for (auto space = trailing(); space != white_space.end(); space = trailing()) text.remove_suffix(space->size());
    return text;
}

// Lowers ASCII letters only, whatever the locale: "A.ZIP" gives ".zip" and matches. The length
// test must come first, since size() - 4 would wrap around for a shorter name.
bool ends_with_zip(std::string_view name) {
    if (name.size() < 4) return false;
    std::string last(name.substr(name.size() - 4));
    for (char& c : last) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return last == ".zip";
}

// Every entry counts, folders and links included, because each of them occupies a name. The names
// are lower-cased since the rename check looks them up in that form. A folder that cannot be
// opened gives an empty set, and a listing that fails midway gives the names read until then;
// neither fails the preview.
ExistingNames lower_case_names_in(const path& folder) {
    ExistingNames names;
    std::error_code failed;
    for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
        names.insert(unicode_lower(it->path().filename().string()));
    return names;
}

// Reads the stored history afresh on each call and moves the entry out of that private list, so
// the caller owns it.
std::expected<HistoryEntry, std::string> find_history_entry(const FilesState& files, std::uint64_t history_id) {
    auto entries = load_history(files.store());
    if (!entries) return std::unexpected(render(entries.error().message()));
    // The oldest of entries that share an id.
    for (HistoryEntry& entry : *entries)
        if (entry.id == history_id) return std::move(entry);
    return std::unexpected(i18n::translate("backend.files.main.thisOperationIsNo"));
}

}  // namespace

// The checks run on the trimmed name, and the first one that fails decides the text.
std::expected<std::string, std::string> validate_archive_name(std::string_view name) {
    const std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) return std::unexpected(i18n::translate("backend.files.main.giveFileName"));
    // Two dots in a row are refused anywhere in the name, so "a..b" fails as well as "../b".
    if (trimmed.find_first_of("\\/:") != std::string_view::npos || trimmed.find("..") != std::string_view::npos)
        return std::unexpected(i18n::translate("backend.files.main.fileNameMustBe"));
    // The limit applies before the suffix is added: 200 characters without ".zip" pass and come
    // back as 204.
    if (character_count(trimmed) > max_archive_name_characters)
        return std::unexpected(i18n::translate("backend.files.main.fileNameIsToo"));
    return ends_with_zip(trimmed) ? std::string(trimmed) : std::string(trimmed) + ".zip";
}

// Overwrite leaves the switch and shares the final return, which gives the function a result on
// every path. With no default label, a compiler can still warn about a policy added later.
std::string policy_label(ConflictPolicy policy) {
    switch (policy) {
        case ConflictPolicy::Skip: return i18n::translate("backend.files.transfer.policySkipExisting");
        case ConflictPolicy::KeepBoth: return i18n::translate("backend.files.transfer.policyKeepBoth");
        case ConflictPolicy::Overwrite: break;
    }
    return i18n::translate("backend.files.transfer.policyReplaceExisting");
}

std::expected<TransferPreviewAnswer, std::string> preview_transfer(const HandleStore& handles, PlanStore& plans,
                                                                   FilesState& files,
                                                                   const PreviewTransferRequest& request) {
    const Selection selection =
        TRY(resolve_selection(handles, files, request.revision, request.destination_token, request.file_tokens));
    std::vector<TransferSource> sources;
    sources.reserve(selection.files.size());
    for (const path& file : selection.files) sources.push_back(TransferSource{file, size_of(file)});
    // The free space is measured at this moment, for the preview; it reserves nothing.
    TransferPreview preview =
        plan_transfer(sources, selection.folder, request.mode, request.policy, available_space(selection.folder));
    // The items are passed as a copy because the preview is answered whole below, with its own
    // items still in it.
    Plan plan = TRY(
        store_plan(plans, files, preview.items,
                   TransferPlan{.mode = request.mode, .cross_volume = preview.cross_volume, .policy = request.policy}));
    return TransferPreviewAnswer{std::move(plan), std::move(preview), policy_label(request.policy)};
}

std::expected<Plan, std::string> preview_compress(const HandleStore& handles, PlanStore& plans, FilesState& files,
                                                  const PreviewCompressRequest& request) {
    // The destination and the archive name are settled before the file tokens are looked at, so a
    // bad name is reported ahead of a file that does not resolve.
    TRY_VOID(check_selection_revision(handles, request.revision));
    const auto roots = TRY(files.roots());
    const path destination = TRY(resolve_folder(handles, roots, request.destination_token));
    const std::string name = TRY(validate_archive_name(request.archive_name));
    auto archive = child_path_in_roots(roots, destination, name, files.environment());
    if (!archive) return std::unexpected(archive.error().message());
    std::vector<path> sources = TRY(resolve_files(handles, roots, request.file_tokens));
    // The sum stays at the largest value instead of wrapping to a small one. A source whose size
    // cannot be read adds 0.
    std::uint64_t total = 0;
    for (const path& source : sources) total = saturating_add(total, size_of(source));
    // The base folder and the item must be worked out while the sources are still here; the plan
    // record takes them over in the last line.
    path base_folder = compress_base_folder(sources, destination);
    auto items = compress_plan_item(*archive, sources, total);
    return store_plan(plans, files, std::move(items), CompressPlan{std::move(sources), std::move(base_folder)});
}

std::expected<ExtractPreviewAnswer, std::string> preview_extract(const HandleStore& handles, PlanStore& plans,
                                                                 FilesState& files,
                                                                 const PreviewExtractRequest& request) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    const auto roots = TRY(files.roots());
    const path archive = TRY(resolve_file(handles, roots, request.archive_token));
    const path destination = TRY(resolve_folder(handles, roots, request.destination_token));
    // Judged by the path alone and only after both tokens have resolved, so a failing token is
    // reported first.
    if (!is_zip_path(archive)) return std::unexpected(i18n::translate("backend.files.archive.zelvoOnlyExtractsZip"));
    // Inspected through the file the walk from its base folder reached.
    auto opened = open_regular_in_roots(roots, archive);
    // Whatever stopped the open, the answer is the same could-not-open text.
    if (!opened) return std::unexpected(render(ArchiveOpenError{ArchiveOpenError::Code::CouldNotOpen, {}}.message()));
    // The opened file is handed over to the inspection, which also gets the overwrite choice. The
    // plan record below stores that same choice, so what was shown and what is carried out start
    // from one setting.
    auto inspection = inspect_zip_archive(std::move(*opened), destination, InspectionLimits{}, request.overwrite);
    if (!inspection) return std::unexpected(render(inspection.error().message()));
    auto items = extraction_plan_items(*inspection, archive);
    // The record keeps the entries as they were inspected. Both it and the items read the
    // inspection, so the plan must be stored before the inspection is moved into the answer.
    Plan plan =
        TRY(store_plan(plans, files, std::move(items),
                       ExtractPlan{archive, ExtractWorker::reviewed_entries(inspection->entries), request.overwrite}));
    return ExtractPreviewAnswer{std::move(plan), std::move(*inspection)};
}

std::expected<Plan, std::string> preview_recycle(const HandleStore& handles, PlanStore& plans, FilesState& files,
                                                 const PreviewRecycleRequest& request) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    const std::vector<path> selected = TRY(resolve_files(handles, TRY(files.roots()), request.file_tokens));
    std::vector<PlanItem> items;
    items.reserve(selected.size());
    for (const path& file : selected) {
        // Ids count from 1 in selection order: with two items already in the list, the third file
        // gets id 3.
        PlanItem item = PlanItem::create(items.size() + 1, PlanAction::Recycle, file);
        item.bytes = size_of(file);
        items.push_back(std::move(item));
    }
    // The record carries no data, because each item's source already says what goes to the Trash.
    return store_plan(plans, files, std::move(items), RecyclePlan{});
}

std::expected<RenamePreviewAnswer, std::string> preview_rename(const HandleStore& handles, PlanStore& plans,
                                                               FilesState& files, const PreviewRenameRequest& request) {
    const Selection selection =
        TRY(resolve_selection(handles, files, request.revision, request.folder_token, request.file_tokens));
    std::vector<RenameItem> items;
    items.reserve(selection.files.size());
    for (const path& file : selection.files) {
        // A file whose identity cannot be read stays in the batch without a time; the rename check
        // then decides what becomes of it.
        const auto identity = read_file_identity(file);
        items.push_back(RenameItem{.modified_ms = identity ? identity->modified_ms : std::nullopt, .path = file});
    }
    RenameCheck batch = check_rename_batch(items, request.rules, lower_case_names_in(selection.folder));
    // The items are built from the batch before it is moved into the answer. Blocked rows go into
    // the plan too, each with its reason.
    Plan plan = TRY(store_plan(plans, files, build_rename_plan_items(batch), RenamePlan{}));
    return RenamePreviewAnswer{std::move(plan), std::move(batch)};
}

// An empty history is a list without entries, not a failure.
std::expected<HistoryList, std::string> history_list(const FilesState& files) {
    auto entries = load_history(files.store());
    if (!entries) return std::unexpected(render(entries.error().message()));
    HistoryList list{.entries = {}, .maximum = max_history_entries};
    list.entries.reserve(entries->size());
    for (HistoryEntry& entry : *entries) list.entries.push_back({std::move(entry)});
    return list;
}

// Only evaluates: no plan is stored, and a refused undo is still a successful answer that carries
// its reason.
std::expected<UndoEvaluation, std::string> evaluate_history_undo(FilesState& files, const UndoRequest& request) {
    const HistoryEntry entry = TRY(find_history_entry(files, request.history_id));
    return evaluate_undo(entry, TRY(files.roots()));
}

// Evaluates again instead of relying on an earlier evaluate_history_undo, so the plan follows the
// history and roots as they are now.
std::expected<Plan, std::string> preview_undo(PlanStore& plans, FilesState& files, const UndoRequest& request) {
    const HistoryEntry entry = TRY(find_history_entry(files, request.history_id));
    const UndoEvaluation evaluation = evaluate_undo(entry, TRY(files.roots()));
    // Absent moves mean the undo is refused, and the reason becomes the error text.
    if (!evaluation.moves) return std::unexpected(evaluation.reason);
    return store_plan(plans, files, undo_plan_items(*evaluation.moves), UndoPlan{});
}

}  // namespace zelvo::apps::files
