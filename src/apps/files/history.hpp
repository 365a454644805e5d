#pragma once
// The undo history of the files app: one entry per finished operation in the `history`
// collection (newest 200 kept, oldest first), and the check that tells whether a rename or
// a move can be taken back now.
//
// Stored entries are read leniently so that entries written by a newer program still
// count: unknown keys are ignored, `moves`, `irreversibilityNote` and a move's
// `modifiedMs` may be left out, and the array form holds 7 to 9 values (a move exactly 4).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/files/rename_engine.hpp"
#include "apps/files/transfer.hpp"
#include "apps/shared/plans.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo {
class RecordStore;
struct StoreError;
}  // namespace zelvo

namespace zelvo::apps::files {

inline constexpr std::size_t max_history_entries = 200;
inline constexpr std::size_t max_history_labels = 20;

enum class HistoryKind : std::uint8_t { Rename, Copy, Move, Compress, Extract, Recycle };
constexpr auto json_enum(json::For<HistoryKind>) {
    using enum HistoryKind;
    return json::enum_names<HistoryKind>({{Rename, "rename"},
                                          {Copy, "copy"},
                                          {Move, "move"},
                                          {Compress, "compress"},
                                          {Extract, "extract"},
                                          {Recycle, "recycle"}});
}

// One item a rename or move put in a new place, with what stood at `to` right afterwards.
struct MoveRecord {
    std::string from;
    std::string to;
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> modified_ms{};  // Unix milliseconds; absent when unknown
    friend bool operator==(const MoveRecord&, const MoveRecord&) = default;
};
constexpr auto json_record(json::For<MoveRecord>) {
    using json::field;
    return json::record("MoveRecord", field("from", &MoveRecord::from), field("to", &MoveRecord::to),
                        field("bytes", &MoveRecord::bytes), field("modifiedMs", &MoveRecord::modified_ms))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

struct HistoryEntry {
    std::uint64_t id = 0;
    HistoryKind kind = HistoryKind::Rename;
    std::int64_t at_ms = 0;
    std::uint64_t item_count = 0;
    std::uint64_t done = 0;
    std::uint64_t failed = 0;
    std::uint64_t cancelled = 0;         // items a stop left undone
    std::vector<std::string> labels{};   // of the first 20 items
    std::vector<MoveRecord> moves{};     // renames and moves only
    std::string irreversibility_note{};  // "" for renames and moves
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};
constexpr auto json_record(json::For<HistoryEntry>) {
    using json::field;
    using H = HistoryEntry;
    constexpr auto keep = json::IfMissing::KeepDefault;
    return json::record("HistoryEntry", field("id", &H::id), field("kind", &H::kind), field("atMs", &H::at_ms),
                        field("itemCount", &H::item_count), field("done", &H::done), field("failed", &H::failed),
                        field("labels", &H::labels), field("moves", &H::moves, keep),
                        field("irreversibilityNote", &H::irreversibility_note, keep),
                        // Written last: an entry stored before it was kept reads as it was.
                        field("cancelled", &H::cancelled, keep))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// The entry as the page sees it: each move as the labels of where the item was and where it
// went, never the paths the stored entry keeps for the undo.
struct MoveLabels {
    std::string label;
    std::string destination_label;
};
constexpr auto json_record(json::For<MoveLabels>) {
    return json::record("MoveLabels", json::field("label", &MoveLabels::label),
                        json::field("destinationLabel", &MoveLabels::destination_label));
}
[[nodiscard]] std::vector<MoveLabels> move_labels(const HistoryEntry& entry);

// Why an entry cannot be undone, in the person's language: what it made and how to remove
// it, or that a stopped compression made nothing; "" for renames and moves.
[[nodiscard]] std::string irreversibility_text(const HistoryEntry& entry);

struct HistoryPageEntry {
    HistoryEntry entry;
};
constexpr auto json_record(json::For<HistoryPageEntry>) {
    using json::computed;
    using P = HistoryPageEntry;
    return json::record("HistoryPageEntry", computed<P>("id", [](const P& p) { return p.entry.id; }),
                        computed<P>("kind", [](const P& p) { return p.entry.kind; }),
                        computed<P>("atMs", [](const P& p) { return p.entry.at_ms; }),
                        computed<P>("itemCount", [](const P& p) { return p.entry.item_count; }),
                        computed<P>("done", [](const P& p) { return p.entry.done; }),
                        computed<P>("failed", [](const P& p) { return p.entry.failed; }),
                        computed<P>("cancelled", [](const P& p) { return p.entry.cancelled; }),
                        computed<P>(
                            "labels", [](const P& p) -> const auto& { return p.entry.labels; }),
                        computed<P>("moves", [](const P& p) { return move_labels(p.entry); }),
                        computed<P>("irreversibilityNote", [](const P& p) { return irreversibility_text(p.entry); }));
}

// The fixed note of a kind that cannot be undone, as entries store it (in Portuguese, the
// same in every locale); "" for renames and moves.
[[nodiscard]] std::string_view irreversibility_note(HistoryKind kind);

// The entry of a finished run: counts of done and failed outcomes, the first 20 labels,
// the moves kept only for renames and moves.
[[nodiscard]] HistoryEntry build_history_entry(std::uint64_t id, HistoryKind kind, std::int64_t at_ms,
                                               std::span<const ItemOutcome> outcomes, std::vector<MoveRecord> moves);

// The readable entries of the collection's records, in stored order.
[[nodiscard]] std::vector<HistoryEntry> read_history_entries(std::span<const json::Value> records);

// The stored history: the store's error when the collection cannot be read.
[[nodiscard]] std::expected<std::vector<HistoryEntry>, StoreError> load_history(const RecordStore& store);

// Adds the entry after the readable stored ones, keeps the newest 200 and saves over the
// revision it loaded; the store's error leaves the stored collection as it was. Appends of
// one process never overlap, so concurrent ones never conflict with each other.
[[nodiscard]] std::expected<void, StoreError> append_history_entry(const RecordStore& store, HistoryEntry entry);

// Either the moves to take back, in stored order, or the one reason why not.
struct UndoEvaluation {
    std::optional<std::vector<MoveRecord>> moves{};  // possible
    std::string reason{};                            // refused
    friend bool operator==(const UndoEvaluation&, const UndoEvaluation&) = default;
};
// {"decision": "possible", "items": [...]} or {"decision": "refused", "reason": text}; the
// items are those of the undo plan, with labels and no paths.
[[nodiscard]] json::Value json_write(json::For<UndoEvaluation>, const UndoEvaluation& evaluation);

// Reads metadata only: a move passes while `to` and `from` both lie in the current `roots`,
// reached from their base folder with no link on the way or at them, its item is still at
// `to` with the recorded size and time (two unknown times match) and nothing stands at `from`.
[[nodiscard]] UndoEvaluation evaluate_undo(const HistoryEntry& entry, std::span<const std::filesystem::path> roots);

// The undo plan's items: one rename per move, in order, from `to` back to `from`.
[[nodiscard]] std::vector<PlanItem> undo_plan_items(std::span<const MoveRecord> moves);

// Runs the undo plan's items: a rename when the item and the folder it goes back to lie on
// one file system; across file systems the item is carried back as a move is, a copy checked
// by content put in place, then the source deleted. Each item's check chooses its way.
class UndoAction final : public PlanExecutor {
public:
    explicit UndoAction(const std::vector<std::filesystem::path>& roots)
        : rename_(roots), carry_(roots, TransferMode::Move, true, ConflictPolicy::Skip) {}

    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;

private:
    RenameAction rename_;
    TransferWorker carry_;
    PlanExecutor* current_ = &rename_;
};

}  // namespace zelvo::apps::files
