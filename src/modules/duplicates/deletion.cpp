// Deleting duplicates: every requested file of the complete scan's byte-identical groups is
// proved again and sent to the Trash only when the new proof equals the stored one, in
// batches of 50, and only while its name still holds the file that proof read; the scan's
// groups lose the files confirmed in the Trash. A request that would leave a byte-identical
// group without a file of its own, still as its proof read it, is refused whole.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "modules/duplicates/duplicates_texts.hpp"
#include "modules/duplicates/scanner.hpp"
#include "platform/trash.hpp"
#include "services/active_work/active_work.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::duplicates {
namespace {

using std::filesystem::path;

inline constexpr std::size_t max_delete_per_call = 200;
inline constexpr std::size_t batch_size = 50;
inline constexpr std::size_t max_observations = 400;

// The "pt-PT" texts of catalogue sentences, said in the active locale.
constexpr std::string_view proof_missing_text = "a prova privada deste ficheiro não está disponível; volta a analisar";
constexpr std::string_view proof_failed_text =
    "o ficheiro ou a cadeia de pastas mudou desde a análise; volta a analisar";

// Replaced: the item's name no longer held the file its proof read, which stayed in place.
enum class RecycleOutcome : std::uint8_t { Recycled, DeletedWithoutRecycle, Aborted, Refused, Replaced, Unconfirmed };
struct ItemOutcome {
    path item{};
    RecycleOutcome outcome = RecycleOutcome::Unconfirmed;
    std::string detail{};  // Refused: why
};
struct RecycleBatchResult {
    std::vector<ItemOutcome> items{};  // in the order they were queued
    std::optional<std::string> operation_failure{};
    bool aborted = false;
};

struct Candidate {
    path file{};
    std::string text{};
    std::uint64_t size = 0;
    FileIdentity identity{};  // as the fresh proof read it
};

// A batch that failed as a whole: its text, and what the Trash had reported before it failed
// (nothing when it failed before sending anything or its reports cannot be read).
struct BatchFailure {
    std::string text;
    std::vector<platform::TrashObservation> seen{};
};

// What the operation reported, at most 400 reports; one more raises the overflow flag.
class DeleteProgressSink final : public platform::TrashProgress {
public:
    void item_done(platform::TrashObservation observation) override {
        auto list = observations_.lock();
        if (!list) return;
        if ((*list)->size() >= max_observations) {
            overflow_ = true;
            return;
        }
        (*list)->push_back(std::move(observation));
    }
    // A copy of the reports; none when their lock was poisoned.
    std::optional<std::vector<platform::TrashObservation>> reports() {
        auto list = observations_.lock();
        if (!list) return std::nullopt;
        return **list;
    }
    Poisonable<std::vector<platform::TrashObservation>> observations_;
    std::atomic<bool> overflow_{false};
};

std::string batch_failure_text(const platform::TrashFailure& failure) {
    using enum platform::TrashStep;
    const std::string error = system_text(failure.error);
    switch (failure.step) {
        case Prepare: return render(Message::key("backend.duplicatesModule.couldNotInitializeCom", {{"init", error}}));
        case Start:
            return render(Message::key("backend.duplicatesModule.couldNotCreateIfileoperation", {{"error", error}}));
        case Configure:
            return render(Message::key("backend.duplicatesModule.couldNotConfigureShell", {{"error", error}}));
        case MakeItem: return render(Message::key("backend.duplicatesModule.couldNotCreateShell", {{"error", error}}));
        case IdentifyItem: return render(Message::key("backend.duplicatesModule.couldNotObtainIunknown"));
        case Enqueue: return render(Message::key("backend.duplicatesModule.couldNotEnqueueShell", {{"error", error}}));
        case QueryAborted:
            return render(Message::key("backend.duplicatesModule.couldNotQueryShell", {{"error", error}}));
    }
    return render(Message::key("backend.duplicatesModule.couldNotQueryShell", {{"error", error}}));
}

ItemOutcome outcome_of(const path& item, const std::vector<platform::TrashObservation>& seen,
                       const RecycleBatchResult& batch) {
    std::vector<const platform::TrashObservation*> own{};
    for (const auto& observation : seen)
        if (observation.item == item) own.push_back(&observation);
    if (own.size() != 1) return {item, RecycleOutcome::Unconfirmed, {}};
    if (batch.aborted) return {item, RecycleOutcome::Aborted, {}};
    if (batch.operation_failure) return {item, RecycleOutcome::Refused, *batch.operation_failure};
    if (own.front()->failure == std::errc::no_such_file_or_directory) return {item, RecycleOutcome::Replaced, {}};
    if (own.front()->failure) return {item, RecycleOutcome::Refused, system_text(own.front()->failure)};
    if (own.front()->in_trash) return {item, RecycleOutcome::Recycled, {}};
    return {item, RecycleOutcome::DeletedWithoutRecycle, {}};
}

// One batch in one operation of the Trash, each item only while its name holds the file its
// proof read, or how the batch failed as a whole.
std::expected<RecycleBatchResult, BatchFailure> recycle_files(platform::Trash& trash,
                                                              std::span<const platform::CheckedTrashItem> batch) {
    if (batch.empty())
        return std::unexpected(
            BatchFailure{render(Message::key("backend.duplicatesModule.shellOperationReceivedEmpty"))});
    DeleteProgressSink sink;
    const auto run = trash.send_checked(batch, sink);
    auto seen = sink.reports();
    if (!run)
        return std::unexpected(
            BatchFailure{batch_failure_text(run.error()), seen.value_or(std::vector<platform::TrashObservation>{})});
    RecycleBatchResult result{.aborted = run->aborted};
    if (run->operation_failure) result.operation_failure = system_text(*run->operation_failure);
    if (!seen)
        return std::unexpected(
            BatchFailure{render(Message::key("backend.duplicatesModule.progressSinkBecameUnavailable"))});
    if (sink.overflow_)
        return std::unexpected(BatchFailure{
            render(Message::key("backend.duplicatesModule.progressSinkExceededObservation")), std::move(*seen)});
    for (const auto& checked : batch) result.items.push_back(outcome_of(checked.item, *seen, result));
    return result;
}

std::string outcome_reason(const ItemOutcome& outcome) {
    switch (outcome.outcome) {
        case RecycleOutcome::DeletedWithoutRecycle:
            return render(Message::key("backend.duplicatesModule.windowsConfirmedDeletionWithout"));
        case RecycleOutcome::Aborted:
            return render(Message::key("backend.duplicatesModule.windowsOperationWasAborted"));
        case RecycleOutcome::Refused:
            return render(
                Message::key("backend.duplicatesModule.windowsRefusedOperation", {{"detail", outcome.detail}}));
        case RecycleOutcome::Replaced: return render(Message::key("backend.duplicatesModule.fileHasChangedSince"));
        case RecycleOutcome::Unconfirmed: return render(Message::key("backend.duplicatesModule.windowsDidNotProvide"));
        case RecycleOutcome::Recycled: break;
    }
    return {};
}

struct Admitted {
    std::uint64_t scan_id = 0;
    std::vector<DuplicateGroup> groups{};
    std::map<std::string, FileIdentityProof> proofs{};
};

const DuplicateFile* find_file(const std::vector<DuplicateGroup>& groups, const std::string& wanted,
                               GroupConfirmation* confirmation) {
    for (const auto& group : groups)
        for (const auto& file : group.files)
            if (file.path == wanted) {
                *confirmation = group.confirmation;
                return &file;
            }
    return nullptr;
}

// The checks of one requested file: a candidate, or the reason it is skipped.
std::expected<Candidate, std::string> check_request(const Admitted& admitted, const std::string& requested,
                                                    const platform::Environment& environment) {
    GroupConfirmation confirmation{};
    const DuplicateFile* file = find_file(admitted.groups, requested, &confirmation);
    if (file == nullptr) return std::unexpected(render(Message::key("backend.duplicatesModule.doesNotBelongTo")));
    if (confirmation == GroupConfirmation::SampleOnly)
        return std::unexpected(render(Message::key("backend.duplicatesModule.thisFileIsOnly")));
    const path native(requested);
    if (apps::is_protected_system_path(native, environment))
        return std::unexpected(render(Message::key("backend.duplicatesModule.isInProtectedSystem")));
    const auto stored = admitted.proofs.find(requested);
    if (stored == admitted.proofs.end()) return std::unexpected(i18n::translate_source_text(proof_missing_text));
    const std::atomic<bool> never{false};
    const auto fresh = prove_file_identity(stored->second.root, native, never);
    if (!fresh) return std::unexpected(i18n::translate_source_text(proof_failed_text));
    if (!same_proof(*fresh, stored->second))
        return std::unexpected(render(Message::key("backend.duplicatesModule.fileHasChangedSince")));
    if (fresh->identity.size != file->size_bytes)
        return std::unexpected(render(Message::key("backend.duplicatesModule.fileSizeHasChanged")));
    return Candidate{native, requested, file->size_bytes, fresh->identity};
}

// Whether the file its proof names still stands at `file`.
bool still_in_place(const path& file, const FileIdentity& proved) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == proved.volume_serial &&
           static_cast<std::uint64_t>(status.st_ino) == proved.file_index;
}

// Whether the file of the proof still stands at its name as the proof read it: the same file,
// size and modification time, so one edited in place since does not count as a kept copy.
bool still_as_proved(const FileIdentityProof& proof) {
    struct stat status {};
    return ::lstat(proof.target.c_str(), &status) == 0 && identity_of(status) == proof.identity;
}

// The first byte-identical group the request touches that it would leave without a file of
// its own: one outside the request, still in its place, and not another name of a requested
// file.
std::optional<std::uint64_t> group_left_without_a_file(const Admitted& admitted, const std::set<std::string>& request) {
    const auto key_of = [](const FileIdentity& identity) {
        return std::pair(identity.volume_serial, identity.file_index);
    };
    std::set<std::pair<std::uint64_t, std::uint64_t>> requested_files;
    for (const auto& text : request)
        if (const auto proof = admitted.proofs.find(text); proof != admitted.proofs.end())
            requested_files.insert(key_of(proof->second.identity));
    const auto requested = [&](const DuplicateFile& file) { return request.contains(file.path); };
    const auto keeps = [&](const DuplicateFile& file) {
        const auto proof = admitted.proofs.find(file.path);
        return !requested(file) && proof != admitted.proofs.end() &&
               !requested_files.contains(key_of(proof->second.identity)) && still_as_proved(proof->second);
    };
    for (const auto& group : admitted.groups)
        if (group.confirmation == GroupConfirmation::ByteIdentical && std::ranges::any_of(group.files, requested) &&
            std::ranges::none_of(group.files, keeps))
            return group.id;
    return std::nullopt;
}

// The groups without the deleted files, each group's reclaimable recomputed, groups of fewer
// than two files dropped and the rest numbered again.
void remove_deleted(std::vector<DuplicateGroup>& groups, const std::set<std::string>& deleted) {
    for (auto& group : groups) {
        std::erase_if(group.files, [&](const DuplicateFile& file) { return deleted.contains(file.path); });
        group.reclaimable_bytes = reclaimable_of(group.file_size, group.files.size());
    }
    std::erase_if(groups, [](const DuplicateGroup& group) { return group.files.size() < 2; });
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i].id = i + 1;
}

// Why the `index`th file of a batch that ran is not deleted; none when it is in the Trash.
std::optional<std::string> reason_of(const RecycleBatchResult& result, std::size_t index, const Candidate& candidate) {
    if (result.aborted) return render(Message::key("backend.duplicatesModule.windowsOperationWasAborted"));
    if (result.operation_failure)
        return render(
            Message::key("backend.duplicatesModule.windowsRefusedOperation2", {{"error", *result.operation_failure}}));
    if (std::ranges::count(result.items, candidate.file, &ItemOutcome::item) != 1)
        return render(Message::key("backend.duplicatesModule.windowsDidNotProvide2"));
    if (const ItemOutcome& outcome = result.items[index]; outcome.outcome != RecycleOutcome::Recycled)
        return outcome_reason(outcome);
    return std::nullopt;
}

// Why a file of a batch that failed as a whole is not deleted; none when the Trash had
// reported it there, once, before the failure, and it has left its place.
std::optional<std::string> reason_of(const BatchFailure& failure, const Candidate& candidate) {
    if (outcome_of(candidate.file, failure.seen, {}).outcome == RecycleOutcome::Recycled &&
        !still_in_place(candidate.file, candidate.identity))
        return std::nullopt;
    return failure.text;
}

void send_batch(platform::Trash& trash, std::span<const Candidate> batch, DeletionReport& report,
                std::set<std::string>& deleted) {
    std::vector<platform::CheckedTrashItem> items{};
    for (const auto& candidate : batch)
        items.push_back({candidate.file,
                         {static_cast<dev_t>(candidate.identity.volume_serial),
                          static_cast<ino_t>(candidate.identity.file_index)}});
    const auto result = recycle_files(trash, items);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Candidate& candidate = batch[i];
        auto reason = result ? reason_of(*result, i, candidate) : reason_of(result.error(), candidate);
        if (reason) {
            report.skipped.push_back({candidate.text, std::move(*reason)});
            continue;
        }
        ++report.deleted;
        report.freed_bytes = saturating_add(report.freed_bytes, candidate.size);
        deleted.insert(candidate.text);
    }
}

}  // namespace

std::expected<DeletionReport, std::string> DuplicatesScanner::delete_files(std::uint64_t scan_id,
                                                                           const std::vector<std::string>& paths) {
    if (paths.empty()) return std::unexpected(render(Message::key("backend.duplicatesModule.noFilesWereSelected")));
    if (paths.size() > max_delete_per_call)
        return std::unexpected(render(Message::key("backend.duplicatesModule.maximumOfFilesPer",
                                                   {{"mAXDELETEPERCALL", std::to_string(max_delete_per_call)}})));
    ScanOperationGuard operation = TRY(acquire_operation(ScanOperationKind::Deletion));
    auto work = ledger_->begin(active_work::ActiveWorkModule::ZelvoDuplicates, active_work::ActiveWorkKind::LongJob);
    if (!work) return std::unexpected(work.error().text());

    Admitted admitted;
    {
        auto state = shared_->state.lock();
        if (!state) return std::unexpected(render(Message::key("backend.duplicatesModule.zelvoDuplicadosStateBecame")));
        if ((*state)->phase != DuplicateScanPhase::Complete)
            return std::unexpected(render(Message::key("backend.duplicatesModule.deletionIsOnlyPossible")));
        if ((*state)->scan_id != scan_id)
            return std::unexpected(render(Message::key("backend.duplicatesModule.scanHasBeenSuperseded")));
        auto proofs = shared_->proof_store.lock();
        if (!proofs)
            return std::unexpected(render(Message::key("backend.duplicatesModule.zelvoDuplicadosPrivateProof")));
        if ((*proofs)->scan_id != (*state)->scan_id)
            return std::unexpected(render(Message::key("backend.duplicatesModule.scanPrivateProofIs")));
        admitted = Admitted{scan_id, (*state)->groups, (*proofs)->proofs};
    }

    DeletionReport report{.requested = paths.size()};
    std::set<std::string> seen;
    std::vector<const std::string*> firsts{};
    for (const auto& requested : paths) {
        if (seen.insert(requested).second) firsts.push_back(&requested);
        else report.skipped.push_back({requested, render(Message::key("backend.duplicatesModule.fileWasRepeatedIn"))});
    }
    // Before the proofs, so that a request that cannot go costs no reading, and again after
    // them, so that a kept file changed while the candidates were read counts too.
    const auto refused_group = [&]() -> std::optional<std::string> {
        const auto group = group_left_without_a_file(admitted, seen);
        if (!group) return std::nullopt;
        return render(
            Message::key("backend.duplicatesModule.groupWouldKeepNoFile", {{"group", std::to_string(*group)}}));
    };
    if (auto refused = refused_group()) return std::unexpected(std::move(*refused));
    std::vector<Candidate> candidates{};
    for (const std::string* requested : firsts) {
        auto candidate = check_request(admitted, *requested, *environment_);
        if (candidate) candidates.push_back(std::move(*candidate));
        else report.skipped.push_back({*requested, std::move(candidate).error()});
    }
    if (auto refused = refused_group()) return std::unexpected(std::move(*refused));
    std::set<std::string> deleted;
    for (std::size_t from = 0; from < candidates.size(); from += batch_size)
        send_batch(*trash_, std::span(candidates).subspan(from, std::min(batch_size, candidates.size() - from)), report,
                   deleted);

    auto state = shared_->state.lock();
    if (!state) return std::unexpected(render(Message::key("backend.duplicatesModule.zelvoDuplicadosStateBecame")));
    if ((*state)->scan_id != admitted.scan_id) {
        if (auto proofs = shared_->proof_store.lock()) (*proofs)->proofs.clear();
        return std::unexpected(render(Message::key("backend.duplicatesModule.scanHasBeenSuperseded")));
    }
    remove_deleted((*state)->groups, deleted);
    if (auto proofs = shared_->proof_store.lock())
        for (const auto& text_of_path : deleted) (*proofs)->proofs.erase(text_of_path);
    return report;
}

}  // namespace zelvo::duplicates
