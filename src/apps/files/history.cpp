/*
 * Builds, stores and reads back the record of finished file operations, and decides whether a
 * rename or move can be taken back. A finished run becomes an entry, which is appended by loading
 * the whole collection, trimming it and saving it over the revision that was loaded. For an undo,
 * the recorded moves are compared with what stands on disk now, turned into reversed plan items
 * and run by UndoAction. Its check picks the executor that stage, verify and commit then use, so
 * each item must pass through check first.
 */
#include "apps/files/history.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "apps/files/files_records.hpp"
#include "apps/files/inside_roots.hpp"
#include "apps/shared/record_store.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "services/app_work/app_work.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

constexpr std::string_view history_collection = "history";

// Whether anything stands at `path`, a link that leads nowhere included.
bool something_stands_at(const std::string& path) {
    struct stat info {};
    // lstat looks at the name itself; stat would fail on a dangling link and make the name look
    // free.
    return ::lstat(path.c_str(), &info) == 0;
}

// Whether the path lies in the roots and its folder is reached there with no link on the
// way; with AtName::MayBeLink whatever stands at the name itself is left to the later checks.
enum class AtName : bool { NoLink, MayBeLink };
bool reachable_in_roots(std::span<const std::filesystem::path> roots, const std::string& path, AtName at_name) {
    if (at_name == AtName::MayBeLink) {
        // Io counts as reachable: only Link and Outside are refusals here, and move_refusal's
        // later reads of the disk decide about the rest.
        const auto reached = reach_in_roots(roots, path);
        return reached || reached.error().code == BrowseError::Code::Io;
    }
    // Unlike reach_in_roots, check_reachable also refuses a link standing at the name itself.
    const auto reached = check_reachable(roots, path);
    return reached || reached.error().code == BrowseError::Code::Io;
}

// The reason the move cannot be taken back now, or nothing.
std::optional<std::string> move_refusal(const MoveRecord& move, std::span<const std::filesystem::path> roots) {
    const Message::Values destination{{"destination", path_display_name(move.to)}};
    // A link now standing at `from` passes this line on purpose, so that the last test reports the
    // name as taken instead of the item as missing.
    if (!reachable_in_roots(roots, move.to, AtName::NoLink) || !reachable_in_roots(roots, move.from, AtName::MayBeLink))
        return i18n::translate_with("backend.files.history.isNoLongerWhere", destination);
    const auto now = read_file_identity(move.to);
    if (!now) return i18n::translate_with("backend.files.history.isNoLongerWhere", destination);
    // The time catches an edit that keeps the size: 1200 bytes at 5000 ms against 1200 bytes at
    // 5001 ms is refused. A time known on one side only also counts as a change.
    if (now->bytes != move.bytes || now->modified_ms != move.modified_ms)
        return i18n::translate_with("backend.files.history.wasModifiedAfterThis", destination);
    if (something_stands_at(move.from))
        return i18n::translate_with("backend.files.history.itemNamedAlreadyExists",
                                    {{"origin", path_display_name(move.from)}});
    return std::nullopt;
}

}  // namespace

// build_history_entry copies this text into the entry, so a new wording reaches only entries built
// afterwards. The page shows irreversibility_text instead.
std::string_view irreversibility_note(HistoryKind kind) {
    switch (kind) {
        case HistoryKind::Copy: return "Uma cópia não se desfaz: podes apagar a cópia que criaste.";
        case HistoryKind::Compress: return "Um arquivo criado não se desfaz: podes apagá-lo.";
        case HistoryKind::Extract: return "Uma extração não se desfaz: podes apagar os ficheiros extraídos.";
        case HistoryKind::Recycle:
            return "O Zelvo não desfaz um envio para o Lixo. Podes recuperar o ficheiro no Lixo.";
        case HistoryKind::Rename:
        case HistoryKind::Move: break;
    }
    return "";
}

// Takes the whole entry, not just its kind, because the text for a compression depends on `done`.
std::string irreversibility_text(const HistoryEntry& entry) {
    switch (entry.kind) {
        case HistoryKind::Copy: return i18n::translate("backend.files.history.noteCopy");
        case HistoryKind::Compress:
            // A compression stopped or failed leaves its unfinished archive unpublished: there
            // is nothing to delete.
            return i18n::translate(entry.done == 0 ? "backend.files.history.noteCompressUnfinished"
                                                   : "backend.files.history.noteCompress");
        case HistoryKind::Extract: return i18n::translate("backend.files.history.noteExtract");
        case HistoryKind::Recycle: return i18n::translate("backend.files.history.noteRecycle");
        case HistoryKind::Rename:
        case HistoryKind::Move: break;
    }
    return "";
}

// item_count covers every outcome, while an outcome that is neither done, failed nor cancelled
// adds to no other count. With 25 outcomes, 22 done, 2 failed and 1 cancelled, the entry holds
// those counts and the first 20 labels, whatever their outcome.
HistoryEntry build_history_entry(std::uint64_t id, HistoryKind kind, std::int64_t at_ms,
                                 std::span<const ItemOutcome> outcomes, std::vector<MoveRecord> moves) {
    HistoryEntry entry{.id = id, .kind = kind, .at_ms = at_ms, .item_count = outcomes.size()};
    for (const ItemOutcome& outcome : outcomes) {
        if (outcome.outcome == OutcomeKind::Done) ++entry.done;
        if (outcome.outcome == OutcomeKind::Failed) ++entry.failed;
        if (outcome.outcome == OutcomeKind::Cancelled) ++entry.cancelled;
        if (entry.labels.size() < max_history_labels) entry.labels.push_back(outcome.label);
    }
    if (kind == HistoryKind::Rename || kind == HistoryKind::Move) entry.moves = std::move(moves);
    entry.irreversibility_note = std::string(irreversibility_note(kind));
    return entry;
}

std::vector<HistoryEntry> read_history_entries(std::span<const json::Value> records) {
    std::vector<HistoryEntry> entries;
    entries.reserve(records.size());
    for (const json::Value& record : records) {
        // An unreadable record is skipped without an error. As append_history_entry saves what
        // this function returns, such a record also leaves the collection at the next successful
        // append.
        if (auto entry = json::read<HistoryEntry>(record)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::expected<std::vector<HistoryEntry>, StoreError> load_history(const RecordStore& store) {
    auto stored = store.load_collection(history_collection);
    if (!stored) return std::unexpected(std::move(stored).error());
    return read_history_entries(stored->records);
}

std::expected<void, StoreError> append_history_entry(const RecordStore& store, HistoryEntry entry) {
    // Runs that end together would otherwise all load one revision and all but one save
    // would meet a conflict: the appends of this process go one at a time.
    static std::mutex one_append_at_a_time;
    const std::scoped_lock appending(one_append_at_a_time);
    auto stored = store.load_collection(history_collection);
    if (!stored) return std::unexpected(std::move(stored).error());
    std::vector<HistoryEntry> entries = read_history_entries(stored->records);
    entries.push_back(std::move(entry));
    // Entries are stored oldest first, so the surplus is cut from the front: 200 stored plus 1 new
    // gives 201, and 1 is dropped. The comparison keeps the unsigned subtraction from wrapping
    // when there are fewer.
    const std::size_t dropped = entries.size() > max_history_entries ? entries.size() - max_history_entries : 0;
    std::vector<json::Value> records;
    records.reserve(entries.size() - dropped);
    for (auto kept = entries.begin() + static_cast<std::ptrdiff_t>(dropped); kept != entries.end(); ++kept)
        records.push_back(json::to_value(*kept));
    // Passing the loaded revision lets the store notice a change made in between by another
    // process, which the mutex cannot hold back.
    auto saved = store.save_collection(history_collection, stored->revision, std::move(records));
    if (!saved) return std::unexpected(std::move(saved).error());
    return {};
}

std::vector<MoveLabels> move_labels(const HistoryEntry& entry) {
    std::vector<MoveLabels> labels;
    labels.reserve(entry.moves.size());
    for (const MoveRecord& move : entry.moves)
        labels.push_back({path_display_name(move.from), path_display_name(move.to)});
    return labels;
}

json::Value json_write(json::For<UndoEvaluation>, const UndoEvaluation& evaluation) {
    // The presence of `moves` alone decides, so an empty list would be written as possible with no
    // items. evaluate_undo refuses an entry without moves before it gets that far.
    if (evaluation.moves)
        return json::Value::object(
            {{"decision", "possible"}, {"items", json::to_value(undo_plan_items(*evaluation.moves))}});
    return json::Value::object({{"decision", "refused"}, {"reason", evaluation.reason}});
}

UndoEvaluation evaluate_undo(const HistoryEntry& entry, std::span<const std::filesystem::path> roots) {
    if (entry.kind != HistoryKind::Rename && entry.kind != HistoryKind::Move)
        return UndoEvaluation{.reason = irreversibility_text(entry)};
    if (entry.moves.empty())
        return UndoEvaluation{.reason = i18n::translate("backend.files.history.thisOperationDidNot")};
    // All or nothing: the first move that cannot be taken back refuses the whole entry, and its
    // reason is the one shown.
    for (const MoveRecord& move : entry.moves) {
        if (auto reason = move_refusal(move, roots)) return UndoEvaluation{.reason = std::move(*reason)};
    }
    return UndoEvaluation{.moves = entry.moves};
}

std::vector<PlanItem> undo_plan_items(std::span<const MoveRecord> moves) {
    std::vector<PlanItem> items;
    items.reserve(moves.size());
    for (const MoveRecord& move : moves) {
        // Ids count from 1, and source and destination swap: a first move from /a/x to /b/x
        // becomes item 1, renaming /b/x to /a/x. Moves get the Rename action too, since UndoAction
        // finds out for itself whether a copy is needed.
        PlanItem item = PlanItem::create(items.size() + 1, PlanAction::Rename, move.to, move.from);
        item.bytes = move.bytes;
        items.push_back(std::move(item));
    }
    return items;
}

std::expected<void, std::string> UndoAction::check(const PlanItem& item) {
    // The destination's parent is asked, not the destination, because nothing should stand at the
    // old name yet. An item lacking either path goes to rename_.
    const bool across = item.source && item.destination &&
                        app_work::storage_endpoint_for_path(*item.source) !=
                            app_work::storage_endpoint_for_path(item.destination->parent_path());
    // The cast gives both branches one pointer type; the two executors share only their base. The
    // choice stays in force until the next check.
    current_ = across ? static_cast<PlanExecutor*>(&carry_) : &rename_;
    return current_->check(item);
}

std::expected<void, std::string> UndoAction::stage(const PlanItem& item, const std::filesystem::path& temp) {
    return current_->stage(item, temp);
}

std::expected<void, std::string> UndoAction::verify(const PlanItem& item, const std::filesystem::path& temp) {
    return current_->verify(item, temp);
}

std::expected<void, std::string> UndoAction::commit(const PlanItem& item, const std::filesystem::path& temp) {
    if (current_ != &carry_) return current_->commit(item, temp);
    // Carried one item at a time: its copy, then its new name, flushed before its source goes.
    const std::filesystem::path temp_folder = temp.parent_path();
    // Each step returns at its first failure, so settle is reached only after the copy has its
    // name and both flushes succeeded. Until then the source is still there to fall back on.
    TRY_VOID(carry_.flush(temp_folder));
    TRY_VOID(carry_.commit(item, temp));
    TRY_VOID(carry_.flush(temp_folder));
    return carry_.settle(item);
}

}  // namespace zelvo::apps::files
