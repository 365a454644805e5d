#pragma once
// Plans: apps that change many files at once first prepare a numbered list of items that
// the interface shows for review, then apply exactly that list once the user confirms it.
// The plan store keeps the prepared plans of one app state between the two steps and
// refuses a confirmation that does not match; the runner applies a confirmed plan item by
// item through an executor the app supplies.
//
// Each item is put in place on its own; the set is not a transaction. When a run stops or
// an item fails, the items already done stay done and the report says so. The runner never
// touches an item's source and never leaves a temporary file behind.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "apps/shared/beneath.hpp"
#include "core/eviction.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "core/unique_fd.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
}  // namespace zelvo::hub

namespace zelvo::apps {

inline constexpr std::uint64_t max_plan_items = 5000;

enum class PlanAction : std::uint8_t { Copy, Move, Rename, Recycle, Write, Compress, Extract, Convert, Restore };
// "copy", "move", ...: the JSON form.
constexpr auto json_enum(json::For<PlanAction>) {
    using enum PlanAction;
    return json::enum_names<PlanAction>({{Copy, "copy"},
                                         {Move, "move"},
                                         {Rename, "rename"},
                                         {Recycle, "recycle"},
                                         {Write, "write"},
                                         {Compress, "compress"},
                                         {Extract, "extract"},
                                         {Convert, "convert"},
                                         {Restore, "restore"}});
}

struct PlanItem {
    std::uint64_t id = 0;  // given by the app that prepares the plan
    PlanAction action = PlanAction::Copy;
    std::string label{};  // display name of the source
    std::optional<std::string> destination_label{};
    std::uint64_t bytes = 0;
    // A finished user text saying why the item will not be done; absent for a doable item.
    std::optional<std::string> blocked_reason{};
    // Never sent to the interface.
    std::optional<std::filesystem::path> source{};
    std::optional<std::filesystem::path> destination{};
    // The folder the destination was chosen under. When set, the destination is reached
    // from it without following links, so a link planted inside it cannot carry the write
    // elsewhere.
    std::optional<std::filesystem::path> destination_root{};

    // Labels from path_display_name; bytes 0, nothing blocked, no destination root.
    [[nodiscard]] static PlanItem create(std::uint64_t id, PlanAction action, std::filesystem::path source,
                                         std::optional<std::filesystem::path> destination = std::nullopt);
};

// Paths never reach the interface.
constexpr auto json_record(json::For<PlanItem>) {
    using json::field;
    return json::record("PlanItem", field("id", &PlanItem::id), field("action", &PlanItem::action),
                        field("label", &PlanItem::label), field("destinationLabel", &PlanItem::destination_label),
                        field("bytes", &PlanItem::bytes), field("blockedReason", &PlanItem::blocked_reason));
}

struct Plan {
    std::uint64_t id = 0;
    std::uint64_t revision = 1;
    app_work::AppId app = app_work::AppId::Files;
    std::vector<PlanItem> items;
};
constexpr auto json_record(json::For<Plan>) {
    using json::field;
    return json::record("Plan", field("id", &Plan::id), field("revision", &Plan::revision), field("app", &Plan::app),
                        field("items", &Plan::items));
}

// What the interface confirmed, and the app that asks.
struct PlanConfirmation {
    std::uint64_t plan_id = 0;
    std::uint64_t revision = 0;
    app_work::AppId app = app_work::AppId::Files;
    friend bool operator==(const PlanConfirmation&, const PlanConfirmation&) = default;
};

struct PlanError {
    enum class Code : std::uint8_t {
        NotOpen,       // plan_id
        SetChanged,    // expected (the confirmation's revision), actual (the plan's)
        TooManyItems,  // count, maximum
        NothingToDo,   // count 0, maximum
        OtherAppConfirmation,
        InternalState,
        AlreadyRunning,  // plan_id: a run of the same plan is under way
    };
    Code code = Code::InternalState;
    std::uint64_t plan_id = 0;
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
    std::uint64_t count = 0;
    std::uint64_t maximum = 0;

    // SetChanged is a fixed text, the same in every locale.
    [[nodiscard]] Message message() const;
    friend bool operator==(const PlanError&, const PlanError&) = default;
};

// Items a batching executor stages before each flush. An executor may hold a descriptor per
// item from its stage to its settle, two batches at most: well below the usual limit of 1024.
inline constexpr std::size_t plan_flush_batch = 200;

// How an app carries out its items. Every failure is a finished user text.
// The stop of a run as an executor sees it inside one item (a long copy, an archive being
// written), so it breaks off at once rather than after the item; without one, a run stops only
// between items.
class RunStop {
public:
    RunStop() = default;
    explicit RunStop(const std::atomic<bool>& stop) : stop_(&stop) {}
    [[nodiscard]] bool asked() const { return stop_ != nullptr && stop_->load(); }

private:
    const std::atomic<bool>* stop_ = nullptr;
};

class PlanExecutor {
public:
    virtual ~PlanExecutor() = default;
    // Whether the item can be done now; the failure says why not (the item is skipped).
    [[nodiscard]] virtual std::expected<void, std::string> check(const PlanItem& item) = 0;
    // The item's temporary file as the runner created it, open for reading and writing, handed
    // over just before its stage: an executor that keeps it writes through it instead of
    // opening `temp` again. Dropped (closed) unless kept.
    virtual void adopt_temp(const PlanItem& item, UniqueFd file) {
        (void)item;
        (void)file;
    }
    // Produces the item's result in `temp`, which the runner has created empty.
    [[nodiscard]] virtual std::expected<void, std::string> stage(const PlanItem& item,
                                                                 const std::filesystem::path& temp) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> verify(const PlanItem& item,
                                                                  const std::filesystem::path& temp) = 0;
    // Puts the result in its final place.
    [[nodiscard]] virtual std::expected<void, std::string> commit(const PlanItem& item,
                                                                  const std::filesystem::path& temp) = 0;
    // For an executor whose check leaves a costly proof to its stage and verify: after either
    // failed, the reason the check would have skipped the item for, had it made that proof
    // itself; the item is then skipped with it rather than failed. Nothing when the failure
    // stands.
    [[nodiscard]] virtual std::optional<std::string> skip_reason_after_failure(const PlanItem& item) {
        (void)item;
        return std::nullopt;
    }
    // Whether a commit that succeeds has renamed `temp` away, so that nothing is left at its
    // name for the runner to remove.
    [[nodiscard]] virtual bool commit_moves_temp() const { return false; }

    // An executor whose stage and commit leave their writes unflushed says so here; the
    // runner then applies items in batches: every stage and verify of a batch, one flush(),
    // every commit of the batch; the next flush() (after the next batch's stages, or the
    // last one) makes those commits durable, and only then is settle() called for each and
    // the item counted done. Nothing is reported done before it is on the disk, and no
    // result is put in place before its bytes are.
    [[nodiscard]] virtual bool batches_flushes() const { return false; }
    // How many items may be between their check and their verify at once. Above 1, the
    // runner checks, stages and verifies items on that many threads of its own (each item's
    // steps on one thread) and commits them on its own thread in plan order; so those three
    // steps must be safe to run for different items at the same time. With batched flushes,
    // a batch's items are prepared on those threads and committed on the runner's, in plan
    // order, after the batch's flush.
    [[nodiscard]] virtual std::size_t concurrent_items() const { return 1; }
    // How many items a batch stages before its flush: plan_flush_batch for an executor that
    // may hold a descriptor per item until its settle; one that holds them for less time may
    // take more, for fewer flushes.
    [[nodiscard]] virtual std::size_t flush_batch_items() const { return plan_flush_batch; }
    // How many bytes (the items' planned sizes) a batch stages before its flush: a batch ends
    // at whichever bound it reaches first, and holds at least one item.
    [[nodiscard]] virtual std::uint64_t flush_batch_bytes() const { return UINT64_MAX; }
    // Makes durable everything the steps so far wrote under temp_folder and at the items'
    // destinations (one file system).
    [[nodiscard]] virtual std::expected<void, std::string> flush(const std::filesystem::path& temp_folder) {
        (void)temp_folder;
        return {};
    }
    // What is left of an item once its result is durably in place (a move's source deleted).
    [[nodiscard]] virtual std::expected<void, std::string> settle(const PlanItem& item) {
        (void)item;
        return {};
    }
};

enum class OutcomeKind : std::uint8_t { Done, Partial, Skipped, Failed, Cancelled };
constexpr auto json_enum(json::For<OutcomeKind>) {
    using enum OutcomeKind;
    return json::enum_names<OutcomeKind>(
        {{Done, "done"}, {Partial, "partial"}, {Skipped, "skipped"}, {Failed, "failed"}, {Cancelled, "cancelled"}});
}

struct ItemOutcome {
    std::uint64_t item_id = 0;
    std::string label;
    OutcomeKind outcome = OutcomeKind::Done;
    std::optional<std::string> message;  // already translated

    [[nodiscard]] static ItemOutcome create(const PlanItem& item, OutcomeKind outcome,
                                            std::optional<std::string> message);
    friend bool operator==(const ItemOutcome&, const ItemOutcome&) = default;
};
constexpr auto json_record(json::For<ItemOutcome>) {
    using json::field;
    return json::record("ItemOutcome", field("itemId", &ItemOutcome::item_id), field("label", &ItemOutcome::label),
                        field("outcome", &ItemOutcome::outcome), field("message", &ItemOutcome::message));
}

struct PlanRunReport {
    std::uint64_t plan_id = 0;
    std::uint64_t revision = 0;
    app_work::AppId app = app_work::AppId::Files;
    std::vector<ItemOutcome> items;  // one per plan item, in plan order
    bool cancelled = false;
};
// atomicBatch is always false.
constexpr auto json_record(json::For<PlanRunReport>) {
    using json::computed;
    using json::field;
    using R = PlanRunReport;
    return json::record("PlanRunReport", field("planId", &R::plan_id), field("revision", &R::revision),
                        field("app", &R::app), field("items", &R::items), field("cancelled", &R::cancelled),
                        computed<R>("atomicBatch", [](const R&) { return false; }),
                        computed<R>("atomicityNote", [](const R&) {
                            return render(Message::key("backend.shared.plan.eachFileIsActivatedAtOnce"));
                        }));
}

struct PlanHeader {
    std::uint64_t id = 0;
    std::uint64_t revision = 0;
    app_work::AppId app = app_work::AppId::Files;
    friend bool operator==(const PlanHeader&, const PlanHeader&) = default;
};

// How many prepared plans a store keeps, and how much they may hold together.
inline constexpr KeepBounds open_plan_bounds{.max_count = 64, .max_bytes = 64ULL * 1024 * 1024};

// The prepared plans of one app state. Copies share the plans and the id counter; ids are
// unique within one store (and its copies) only. The lock is held for the map operation
// alone, never while a run works on its items.
//
// Plans nobody confirms are not kept for ever: an insert that takes the store beyond its
// bounds drops the least recently used plans (inserted, read, checked or run) that are not
// being applied; a dropped plan answers NotOpen, as a removed one does.
class PlanStore {
public:
    explicit PlanStore(KeepBounds bounds = open_plan_bounds);

    // Stores a new plan with revision 1 under the next id (an id is used up even when the
    // store then fails). NothingToDo, TooManyItems (more than `max_items`), InternalState.
    [[nodiscard]] std::expected<Plan, PlanError> insert(app_work::AppId app, std::vector<PlanItem> items,
                                                        std::uint64_t max_items = max_plan_items);
    [[nodiscard]] std::expected<Plan, PlanError> get(std::uint64_t plan_id) const;
    // Whether the plan is still open, without counting as a use; false when the lock is poisoned.
    [[nodiscard]] bool holds(std::uint64_t plan_id) const;
    // NotOpen, SetChanged, InternalState.
    [[nodiscard]] std::expected<PlanHeader, PlanError> check(std::uint64_t plan_id,
                                                             std::uint64_t expected_revision) const;
    [[nodiscard]] std::expected<void, PlanError> remove(std::uint64_t plan_id);

    // Applies the confirmed plan and reports every item. Before any item is touched:
    // NotOpen, OtherAppConfirmation, SetChanged, AlreadyRunning (a second run of a plan
    // that is being applied), InternalState. `stop` is read before each item and after its
    // stage and verify. Temporary files go to temp_folder under names unique in the process
    // (".zelvo-plan-<item>-<pid>-<counter>.tmp"), created exclusively. An executor that
    // batches its flushes has its items committed batch by batch (see PlanExecutor); the
    // outcomes are the same as one by one. The plan stays in the store: the caller removes
    // it when done with it.
    [[nodiscard]] std::expected<PlanRunReport, PlanError> run(const PlanConfirmation& confirmation,
                                                              const std::filesystem::path& temp_folder,
                                                              PlanExecutor& executor, const std::atomic<bool>& stop);

    void poison_for_test() { shared_->state.poison_for_test(); }

private:
    struct OpenPlan {
        Plan plan;
        std::uint64_t last_used = 0;
        std::uint64_t bytes = 0;
    };
    struct State {
        std::map<std::uint64_t, OpenPlan> plans;
        std::set<std::uint64_t> running;
        std::uint64_t use_tick = 0;

        // The open plan, marked as used now; nullptr when there is none.
        [[nodiscard]] OpenPlan* use(std::uint64_t plan_id);
        // Drops what lies beyond the bounds; `kept` (the plan just inserted) stays.
        void evict_beyond(KeepBounds bounds, std::uint64_t kept);
    };
    struct Shared {
        explicit Shared(KeepBounds limits) : bounds(limits) {}
        const KeepBounds bounds;
        std::atomic<std::uint64_t> id_counter{1};
        Poisonable<State> state;
    };
    std::shared_ptr<Shared> shared_;
};

// Where moving an item's result onto its destination failed, with the system's error.
struct PublishFailure {
    enum class Step : std::uint8_t {
        Folder,   // the destination's folder could not be reached or made beneath its root
        Exists,   // ReplaceExisting::No, and the destination's name is taken (file_exists)
        Publish,  // the move itself
    };
    Step step = Step::Publish;
    std::error_code error{};
};
// Moves `temp` onto the item's destination, which the caller has checked is set: its folder
// is created with the missing ones above it (reached beneath the item's destination root
// when it has one, its own folder otherwise, so a planted link is never followed), then the
// file is published in one rename. With ReplaceExisting::Yes an existing file is replaced by
// the new one in one rename (across volumes the new file is first copied beside it), never
// deleted first; with No an existing destination fails with Exists and is never overwritten.
// A destination outside its root, or one without a name, fails with Publish. `flush` says
// when the new name is made durable (publish_into).
[[nodiscard]] std::expected<void, PublishFailure> publish_item_result(const PlanItem& item,
                                                                      const std::filesystem::path& temp,
                                                                      ReplaceExisting replace,
                                                                      FlushFolder flush = FlushFolder::Now);

// The same, the destination's folder reached through `folders`, which keeps it for the next
// item (KeptFolders).
[[nodiscard]] std::expected<void, PublishFailure> publish_item_result(const PlanItem& item,
                                                                      const std::filesystem::path& temp,
                                                                      ReplaceExisting replace, FlushFolder flush,
                                                                      KeptFolders& folders);

// The catalogue keys that word a failed publish: the destination's folder and the move itself
// (each with {error}), and a name already taken.
struct PublishTexts {
    std::string_view folder;
    std::string_view taken;
    std::string_view publish;
};
[[nodiscard]] std::string publish_failure_text(const PublishFailure& failure, const PublishTexts& keys);

// The item steps of a plain file copy: the source's bytes to the temporary file, checked by
// length, then published at the destination. With ReplaceExisting::No an existing
// destination skips the item at the check and, should a file appear there later, fails it at
// the commit: it is never overwritten. Every failure is a finished text of the user's. Its
// writes are flushed by batch, one flush of the staging folder's file system for many files
// (the destinations lie on it; a copy to another one flushes its own folder as it lands).
class PlanCopyOperation final : public PlanExecutor {
public:
    explicit PlanCopyOperation(ReplaceExisting replace) : replace_(replace) {}
    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] bool batches_flushes() const override { return true; }
    [[nodiscard]] std::expected<void, std::string> flush(const std::filesystem::path& temp_folder) override;

private:
    ReplaceExisting replace_;
};

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor plans_descriptor;

}  // namespace zelvo::apps
