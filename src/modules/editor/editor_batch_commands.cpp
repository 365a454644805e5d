// The batch commands. The pick and the run are tasks that hand their dialog and their
// writing to the blocking pool; planning and cancelling answer at once.
#include <memory>
#include <optional>
#include <utility>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "modules/editor/editor_batch.hpp"
#include "modules/editor/editor_batch_commands.hpp"
#include "modules/editor/editor_batch_contract.hpp"
#include "services/active_work/active_work.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::editor {
namespace {

constexpr auto on_batches = hub::bind<EditorBatches>({"authority"});
constexpr auto on_batches_and_ledger =
    hub::bind<EditorBatches, active_work::ActiveWorkLedger>({"authority", "activeWork"});

using hub::Call;
using hub::Outcome;

std::string refusal_text(FileRefusal refusal) { return render(EditorFileError(refusal).message()); }

// Selecting nothing is a success with an empty answer; a token goes back only after grant_folder
// has pinned the folder.
Outcome<std::optional<PickedBatchFolder>> pick_batch_folder(Call& call, EditorBatches& batches) {
    auto picked = apps::pick_in_host_dialog(call.app(), apps::PickedKind::Folders, batches.environment());
    if (!picked) {
        switch (picked.error().code) {
            case apps::PickerError::Code::NothingSelected: return std::nullopt;
            case apps::PickerError::Code::Failed:
                return std::unexpected(render(Message::key("backend.editorFiles.folderDialogEndedUnexpectedly")));
            default: return std::unexpected(refusal_text(FileRefusal::InvalidDestination));
        }
    }
    // An empty list would leave front() undefined, and a batch has one folder.
    if (picked->size() != 1) return std::unexpected(refusal_text(FileRefusal::InvalidDestination));
    std::string token = TRY(hub::in_words(batches.grant_folder(picked->front())));
    return PickedBatchFolder{std::move(token)};
}

Outcome<BatchPlan> begin_batch_write(EditorBatches& batches, const BeginBatchRequest& request) {
    return hub::in_words(batches.plan(request));
}

// Hands the planned batch to a blocking worker, whose job owns what keeps it registered: the
// ledger entry and the running entry.
Outcome<BatchWriteResult> run_batch_write(Call& call, EditorBatches& batches, active_work::ActiveWorkLedger& ledger) {
    const auto id = TRY(call.arg<std::string>("operationId"));
    // Begun before start, as start removes the planned batch: a ledger refusal here leaves it
    // planned, while in the other order it would be lost.
    auto work = TRY(
        hub::in_words(ledger.begin(active_work::ActiveWorkModule::ZelvoEditor, active_work::ActiveWorkKind::LongJob)));
    auto started = TRY(hub::in_words(batches.start(id)));  // a refusal drops the work entry with `work`
    // RunningGuard cannot be copied, so a direct capture would make the lambda move-only; behind
    // shared pointers, copies of the job share one guard and one set of item bytes. The body
    // resets captured pointers, hence mutable.
    auto job = [id, work = std::make_shared<active_work::ActiveWorkGuard>(std::move(work)),
                running = std::make_shared<EditorBatches::RunningGuard>(std::move(started.second)),
                operation = std::make_shared<BatchOperation>(std::move(started.first))]() mutable {
        BatchWriteResult result = write_batch_items(id, *operation);
        // Let go before the result is returned, so the running entry does not block a plan that
        // follows the answer. An exception skips both resets, and the entries then end with the
        // job.
        running.reset();
        work.reset();
        return result;
    };
    return hub::on_blocking_pool(call, std::move(job),
                                 hub::WorkerText::key("backend.editorFiles.batchExecutionEndedUnexpectedly"));
}

// Success for a running batch means the flag is set, not that writing has ended; the run's own
// answer tells what was written.
Outcome<void> cancel_batch(Call& call, EditorBatches& batches) {
    const auto id = TRY(call.arg<std::string>("operationId"));
    return hub::in_words(batches.cancel(id));
}

}  // namespace

void attach_batch_commands(hub::CommandRegistry::Module& module) {
    on_batches.attach<editor_batch_contract, "editor_pick_batch_folder">(module, pick_batch_folder);
    on_batches.attach<editor_batch_contract, "editor_begin_batch_write">(module, begin_batch_write);
    on_batches_and_ledger.attach<editor_batch_contract, "editor_run_batch_write">(module, run_batch_write);
    on_batches.attach<editor_batch_contract, "editor_cancel_batch">(module, cancel_batch);
}

void cancel_batches_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto batches = app.states().find<EditorBatches>();
    // No state means nothing to cancel. Otherwise the flags are set without waiting for an item
    // being written.
    if (!batches) return;
    if (auto cancelled = batches->cancel_all(); !cancelled)
        failures.push_back("Zelvo Editor: " + render(cancelled.error().message()));
}

}  // namespace zelvo::editor
