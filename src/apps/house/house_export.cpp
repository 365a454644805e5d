/*
 * Carries the inventory out to files and back in. plan_export copies the records under the
 * inventory lock, renders them to text, stores a plan and keeps the text in the state's single
 * pending-export slot. confirm_export finds that text by plan id and lets ExportWrite put it on
 * disk through the plan runner, so planning has to come first. import_picked reads and parses a
 * document and hands it to import_transfer, which merges, checks and writes it under one lock. The
 * runner's callbacks report translated text; failures elsewhere travel as HouseError.
 */
#include "apps/house/house_export.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "apps/house/house_items.hpp"
#include "apps/house/house_readable.hpp"
#include "apps/house/house_transfer.hpp"
#include "apps/shared/record_json.hpp"
#include "core/documents.hpp"
#include "core/file_ops.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "services/app_work/app_id.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {

namespace {

using Code = HouseError::Code;
namespace fs = std::filesystem;

// The largest exchange document read from a picked file: far above what the inventory's own
// limits let an export hold.
constexpr std::uint64_t max_imported_bytes = 64ULL * 1024 * 1024;

// One refusal for three cases in import_picked: a handle that holds no path, text that is not
// JSON, and JSON without the shape of a HouseTransfer.
HouseError not_an_export() {
    return HouseError::carrying(Code::Exchange, Message::key("backend.house.exchange.thisFileIsNot"));
}

// The refusal of a document in which two records of one collection share an id: which of
// them an import would keep is no one's choice.
template <class Record>
std::optional<HouseError> repeated_id_in(std::string_view collection, const std::vector<Record>& records) {
    // The views point into the records' own ids, so the records must stay unchanged while the set
    // lives. With the ids "a", "b", "a" the third insert reports false and the refusal names "a".
    std::unordered_set<std::string_view> ids;
    for (const Record& record : records)
        if (!ids.insert(record.id).second)
            return HouseError::carrying(Code::Exchange,
                                        Message::key("backend.shared.store.importRepeatedId",
                                                     {{"id", record.id}, {"collection", std::string(collection)}}));
    return std::nullopt;
}

// Runs repeated_id_in over the collections in the order of collections::all. Once one refusal is
// found the conditional only passes it along, so later collections are not scanned and the first
// repeat is the one reported.
std::optional<HouseError> repeated_id(const HouseData& data) {
    std::optional<HouseError> found;
    std::apply(
        [&](const auto&... collection) {
            ((found = found ? std::move(found) : repeated_id_in(collection.name, data.*collection.records)), ...);
        },
        collections::all);
    return found;
}

// Translates at once, because the plan runner's callbacks return plain strings; a HouseError
// carries the message key instead.
std::string text(std::string_view key) { return i18n::translate(std::string(key)); }

std::string text_with_error(std::string_view key, std::error_code error) {
    return i18n::translate_with(std::string(key), {{"error", error.message()}});
}

// Looks at the path itself without following a symbolic link, so a link whose target is gone still
// counts as a taken name. The error_code overload keeps a failing lookup from throwing.
bool something_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The runner's steps for the export's one item: its content written to the temporary file,
// checked by length, then published where nothing is yet.
class ExportWrite final : public PlanExecutor {
public:
    explicit ExportWrite(std::string content) : content_(std::move(content)) {}

    // Repeats the test plan_export made, since a file may have appeared at the destination between
    // planning and confirming.
    std::expected<void, std::string> check(const PlanItem& item) override {
        if (!item.destination) return std::unexpected(text("backend.house.commands.thisItemHasNo"));
        if (something_at(*item.destination)) return std::unexpected(text("backend.house.commands.fileWithThisName"));
        return {};
    }
    std::expected<void, std::string> stage(const PlanItem&, const fs::path& temp) override {
        // Without O_CREAT the open succeeds only for an existing file, so the temporary file must
        // be there before this step; O_TRUNC drops whatever it held.
        auto file = file_ops::open_file(temp, O_WRONLY | O_TRUNC | O_CLOEXEC);
        // A failed open puts its error into written, so file is not dereferenced below and both
        // failures end in the same message.
        auto written = file ? file_ops::write_all(file->get(), content_) : std::unexpected(file.error());
        // Synced before commit gives the file its final name, so a failure to reach the disk is
        // reported while nothing is published yet.
        if (written) written = file_ops::sync(file->get());
        if (!written)
            return std::unexpected(text_with_error("backend.house.commands.couldNotPrepareFile", written.error()));
        return {};
    }
    std::expected<void, std::string> verify(const PlanItem&, const fs::path& temp) override {
        std::error_code error;
        const std::uintmax_t length = fs::file_size(temp, error);
        // Tested before the length is used: on failure file_size returns the largest uintmax_t
        // value, which would otherwise be reported as a differing length.
        if (error) return std::unexpected(text_with_error("backend.house.commands.couldNotVerifyFile", error));
        if (length != content_.size()) return std::unexpected(text("backend.house.commands.preparedFileHasDifferent"));
        return {};
    }
    std::expected<void, std::string> commit(const PlanItem& item, const fs::path& temp) override {
        if (!item.destination) return std::unexpected(text("backend.house.commands.thisItemHasNo"));
        // The check for an existing file and this step are separate moments; ReplaceExisting::No
        // keeps a file that appeared in between from being overwritten.
        auto published = publish_item_result(item, temp, ReplaceExisting::No);
        if (published) return {};
        // The taken case uses the same key as check, so the user reads one sentence whichever step
        // noticed the existing file.
        return std::unexpected(
            publish_failure_text(published.error(), {.folder = "backend.house.commands.couldNotPrepareDestination",
                                                     .taken = "backend.house.commands.fileWithThisName",
                                                     .publish = "backend.house.commands.couldNotSaveTo"}));
    }

private:
    std::string content_;
};

// The records to export, copied under the inventory lock: all, or one item's.
HouseResult<HouseData> records_to_export(HouseState& state, const PlanExportRequest& request) {
    // The result is a copy of its own, so the guard can go at the return and the caller renders
    // the content without holding the inventory lock.
    if (!request.item_id) return (*TRY(state.lock_at_revision(request.revision)))->data;
    auto guard = TRY(state.lock_with_item(request.revision, *request.item_id));
    return select_item_export((*guard)->data, *request.item_id);
}

HouseResult<std::string> export_content(const HouseTransfer& transfer, ExportFormat format) {
    if (format == ExportFormat::Readable) return render_readable_inventory(transfer);
    auto document = exchange_document_text(transfer);
    // Only the structured format can fail here, on text that is not valid UTF-8; the writer's
    // message goes into detail.
    if (!document) return std::unexpected(HouseError{.code = Code::DiskOperation, .detail = document.error()});
    return std::move(*document);
}

// The pending export's content when it belongs to `plan_id`.
HouseResult<std::string> pending_content(HouseState& state, std::uint64_t plan_id) {
    auto slot = state.pending_export().lock();
    // A slot that cannot be locked, an empty slot and one holding a later plan's content all read
    // as a plan that is not open.
    if (!slot || !(*slot)->has_value() || (**slot)->plan_id != plan_id)
        return std::unexpected(HouseError::plan_not_open());
    // Copied, not moved: the slot keeps its content in case the run fails, and is not locked while
    // the file is written.
    return (**slot)->content;
}

// Writes the merged records collection after collection, in the stored order; the first
// failure ends it, those before it staying written.
HouseResult<void> write_merged(const HouseState& state, HouseInventory& inventory, HouseData merged) {
    std::optional<HouseError> failure;
    std::apply(
        [&](const auto&... collection) {
            // A fold expression cannot break off, so after the first failure the remaining calls
            // return without writing.
            auto write = [&](const auto& each) {
                if (failure) return;
                auto written = state.write(inventory, each, std::move(merged.*each.records));
                if (!written) failure = std::move(written.error());
            };
            (write(collection), ...);
        },
        collections::all);
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

}  // namespace

// Six digits are a minimum, not a limit: 1234567 gives "zelvo-casa-1234567.txt" for the readable
// format.
std::string export_file_name(std::uint64_t number, ExportFormat format) {
    return fmt::format("zelvo-casa-{:06}.{}", number, format == ExportFormat::Readable ? "txt" : "json");
}

HouseResult<Plan> plan_export(HouseState& state, const HandleStore& handles, PlanStore& plans,
                              const PlanExportRequest& request) {
    const HandleTarget target = TRY_MAP(
        handles.resolve(request.destination_token, app_work::AppId::House, HandleKind::Folder), HouseError::from);
    const fs::path* folder = std::get_if<fs::path>(&target);
    if (folder == nullptr)
        return std::unexpected(
            HouseError::carrying(Code::Handles, Message::key("backend.house.commands.thisItemIsNot2")));
    HouseData data = TRY(records_to_export(state, request));
    std::string content =
        TRY(export_content(build_exchange_transfer(std::move(data), request.exclusions), request.format));

    // The number is asked for only after the content was built, so an export that fails to render
    // does not get this far.
    const fs::path destination = *folder / export_file_name(state.next_sequence(), request.format);
    PlanItem item = PlanItem::create(1, PlanAction::Write, destination, destination);
    item.bytes = content.size();
    // A taken name is no error at this point: the plan is still stored and returned, with the
    // reason on its item.
    if (something_at(destination)) item.blocked_reason = text("backend.house.commands.fileWithThisName");
    // Has to come before the slot is filled, because the plan's id, by which confirm_export finds
    // the content, comes from the store.
    Plan plan = TRY_MAP(plans.insert(app_work::AppId::House, {std::move(item)}), HouseError::from);
    // A poisoned slot drops the content; confirming this plan then finds it not open.
    if (auto slot = state.pending_export().lock())
        **slot = PendingExport{.plan_id = plan.id, .content = std::move(content)};
    return plan;
}

HouseResult<PlanRunReport> confirm_export(HouseState& state, PlanStore& plans, const ConfirmExportRequest& request) {
    std::string content = TRY(pending_content(state, request.plan_id));
    const PlanHeader header = TRY_MAP(plans.check(request.plan_id, request.plan_revision), HouseError::from);
    ExportWrite write(std::move(content));
    // An error returned from the run leaves through TRY, before the slot is emptied and the plan
    // removed below.
    PlanRunReport report = TRY(run_house_plan(state, plans, header, write));
    // The slot was unlocked during the run, and another plan_export may have filled it meanwhile;
    // comparing the id keeps that newer content.
    if (auto slot = state.pending_export().lock(); slot && (*slot)->has_value() && (**slot)->plan_id == request.plan_id)
        (*slot)->reset();
    (void)plans.remove(request.plan_id);
    return report;
}

HouseResult<StoreSnapshot> export_house_snapshot(const HouseState& state, bool leave_private_out) {
    // Stays empty when nothing is to be left out. The flag covers both collections together,
    // unlike ExportExclusions with its separate switches.
    std::vector<std::string> left_out;
    if (leave_private_out) left_out = {"repairs", "contacts"};
    return TRY_MAP(state.record_store().export_snapshot(std::move(left_out)), HouseError::from);
}

HouseResult<ImportOutcome> import_picked(HouseState& state, const HandleStore& handles,
                                         const ImportPickedRequest& request) {
    const HandleTarget target =
        TRY_MAP(handles.resolve(request.document_token, app_work::AppId::House, HandleKind::File), HouseError::from);
    const fs::path* file = std::get_if<fs::path>(&target);
    if (file == nullptr) return std::unexpected(not_an_export());
    // This local hides the text() helper for the rest of the function. The inventory is not locked
    // while the file is read and parsed; import_transfer checks the revision afterwards.
    auto text = read_limited(*file, max_imported_bytes);
    if (!text && text.error() == DocumentError::Kind::TooLarge)
        return std::unexpected(HouseError::carrying(
            Code::Exchange, Message::key("backend.house.exchange.fileTooLargeForExport",
                                         {{"maximum", std::to_string(max_imported_bytes / (1024 * 1024))}})));
    if (!text)
        return std::unexpected(HouseError::carrying(
            Code::Exchange,
            Message::key("backend.house.exchange.couldNotReadFile", {{"error", text.error().code.message()}})));
    auto document = json::parse(*text);
    if (!document) return std::unexpected(not_an_export());
    auto transfer = read_request_value<HouseTransfer>(document->value());
    if (!transfer) return std::unexpected(not_an_export());
    return import_transfer(state,
                           ImportTransferRequest{.revision = request.revision, .transfer = std::move(*transfer)});
}

HouseResult<ImportOutcome> import_transfer(HouseState& state, const ImportTransferRequest& request) {
    // Held to the end of the function, so the merge, the writes and the returned overview all see
    // the same inventory.
    auto guard = TRY(state.lock_at_revision(request.revision));
    HouseInventory& inventory = **guard;
    auto merged = merge_import(inventory.data, request.transfer);
    if (!merged) return std::unexpected(HouseError::carrying(Code::Exchange, import_refusal_message(merged.error())));
    // Both refusals, this one and the merge's, come before the first write, which is what leaves
    // the inventory untouched by a refused document. Only the document's own records are examined
    // here.
    if (auto repeated = repeated_id(request.transfer.data)) return std::unexpected(std::move(*repeated));
    TRY_VOID(write_merged(state, inventory, std::move(merged->data)));
    // Reached only when all collections were written; the overview is built afterwards and so
    // shows the merged inventory.
    advance_revision(inventory);
    return ImportOutcome{.report = std::move(merged->report), .snapshot = build_overview(inventory)};
}

}  // namespace zelvo::apps::house
