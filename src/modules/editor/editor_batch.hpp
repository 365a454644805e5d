#pragma once
// Batch writes: many finished documents written into one folder the user picked, never
// over an existing file. A pick grants the folder under a token; a planning spends the
// token, decodes and names every item and keeps the batch in memory; a run writes its ready
// items one by one on a blocking worker; a cancel drops a planned batch or stops a running
// one after its current item. At most one batch is planned or running.
//
// The folder is held as an open directory descriptor and every item is written relative to
// it. Before each item the path must still name that same directory (device and inode) with
// no link on any of its components; otherwise the item fails and the rest are cancelled.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "core/unique_fd.hpp"
#include "modules/editor/editor_errors.hpp"
#include "modules/editor/file_primitives.hpp"
#include "platform/environment.hpp"

namespace zelvo::editor {

inline constexpr std::size_t max_batch_items = 2000;
inline constexpr std::uint64_t max_batch_bytes = 67108864;       // 64 MiB, one item or all together
inline constexpr std::size_t max_batch_base64_chars = 89478488;  // the encoded length of 64 MiB
inline constexpr std::size_t max_folder_token_bytes = 96;
inline constexpr std::size_t max_folder_tokens = 16;

struct BatchItemInput {
    std::string file_name;
    EditorExportFormat format = EditorExportFormat::Txt;
    std::string base64;
};
constexpr auto json_record(json::For<BatchItemInput>) {
    using json::field;
    return json::record("BatchItemInput", field("fileName", &BatchItemInput::file_name),
                        field("format", &BatchItemInput::format), field("base64", &BatchItemInput::base64));
}

struct BeginBatchRequest {
    std::string folder_token;
    std::vector<BatchItemInput> items;
};
constexpr auto json_record(json::For<BeginBatchRequest>) {
    return json::record("BeginBatchRequest", json::field("folderToken", &BeginBatchRequest::folder_token),
                        json::field("items", &BeginBatchRequest::items));
}

struct PickedBatchFolder {
    std::string token;
};
constexpr auto json_record(json::For<PickedBatchFolder>) {
    return json::record("PickedBatchFolder", json::field("token", &PickedBatchFolder::token));
}

enum class BatchPlanStatus : std::uint8_t { Ready, Collision };
constexpr auto json_enum(json::For<BatchPlanStatus>) {
    return json::enum_names<BatchPlanStatus>(
        {{BatchPlanStatus::Ready, "ready"}, {BatchPlanStatus::Collision, "collision"}});
}

struct BatchPlanItem {
    std::uint64_t index = 0;
    std::string file_name;
    BatchPlanStatus status = BatchPlanStatus::Ready;
    std::string detail;
};
constexpr auto json_record(json::For<BatchPlanItem>) {
    using json::field;
    using I = BatchPlanItem;
    return json::record("BatchPlanItem", field("index", &I::index), field("fileName", &I::file_name),
                        field("status", &I::status), field("detail", &I::detail));
}

struct BatchPlan {
    std::string operation_id;
    std::vector<BatchPlanItem> items;
    std::uint64_t ready_count = 0;
    std::uint64_t collision_count = 0;
};
constexpr auto json_record(json::For<BatchPlan>) {
    using json::field;
    return json::record("BatchPlan", field("operationId", &BatchPlan::operation_id), field("items", &BatchPlan::items),
                        field("readyCount", &BatchPlan::ready_count),
                        field("collisionCount", &BatchPlan::collision_count));
}

enum class BatchWriteStatus : std::uint8_t { Written, Collision, Cancelled, Failed };
constexpr auto json_enum(json::For<BatchWriteStatus>) {
    using enum BatchWriteStatus;
    return json::enum_names<BatchWriteStatus>(
        {{Written, "written"}, {Collision, "collision"}, {Cancelled, "cancelled"}, {Failed, "failed"}});
}

struct BatchWriteItem {
    std::uint64_t index = 0;
    std::string file_name;
    BatchWriteStatus status = BatchWriteStatus::Written;
    std::string detail;
};
constexpr auto json_record(json::For<BatchWriteItem>) {
    using json::field;
    using I = BatchWriteItem;
    return json::record("BatchWriteItem", field("index", &I::index), field("fileName", &I::file_name),
                        field("status", &I::status), field("detail", &I::detail));
}

struct BatchWriteResult {
    std::string operation_id;
    bool cancelled = false;
    std::vector<BatchWriteItem> items;
};
constexpr auto json_record(json::For<BatchWriteResult>) {
    using json::field;
    return json::record("BatchWriteResult", field("operationId", &BatchWriteResult::operation_id),
                        field("cancelled", &BatchWriteResult::cancelled), field("items", &BatchWriteResult::items));
}

// A folder the user picked, pinned by an open descriptor; freed with its last holder.
struct BatchFolderGrant {
    std::filesystem::path path;
    UniqueFd folder;
    dev_t device = 0;
    ino_t inode = 0;
};

struct PlannedBatchItem {
    std::string file_name;
    std::string bytes;
    std::uint64_t index = 0;
    bool collision = false;
};

struct BatchOperation {
    std::vector<PlannedBatchItem> items;
    std::shared_ptr<const BatchFolderGrant> grant;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// A directory, following links, with no link on the path itself or any of its parents (a
// component that cannot be examined at all is passed over). "o destino escolhido não é válido".
[[nodiscard]] std::expected<void, EditorFileError> check_batch_folder(const std::filesystem::path& path);

// Writes the ready items in plan order; every problem is the item's outcome.
[[nodiscard]] BatchWriteResult write_batch_items(const std::string& operation_id, const BatchOperation& operation);

class EditorBatches {
public:
    // `environment`: what the folder picker judges a chosen path by.
    explicit EditorBatches(std::shared_ptr<const platform::Environment> environment)
        : environment_(std::move(environment)) {}
    [[nodiscard]] const platform::Environment& environment() const { return *environment_; }

    using RunningMap = Poisonable<std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>>>;

    // Removes its id from the running map when it goes, even from a poisoned map.
    class RunningGuard {
    public:
        RunningGuard(std::string id, std::shared_ptr<RunningMap> running)
            : id_(std::move(id)), running_(std::move(running)) {}
        RunningGuard(RunningGuard&&) = default;
        RunningGuard& operator=(RunningGuard&&) = delete;
        RunningGuard(const RunningGuard&) = delete;
        RunningGuard& operator=(const RunningGuard&) = delete;
        ~RunningGuard();

    private:
        std::string id_;
        std::shared_ptr<RunningMap> running_;
    };

    [[nodiscard]] std::expected<std::string, EditorFileError> grant_folder(const std::filesystem::path& path);
    [[nodiscard]] std::expected<BatchPlan, EditorFileError> plan(const BeginBatchRequest& request);
    // The planned operation, now running, and the guard that ends its running entry.
    [[nodiscard]] std::expected<std::pair<BatchOperation, RunningGuard>, EditorFileError> start(
        const std::string& operation_id);
    [[nodiscard]] std::expected<void, EditorFileError> cancel(const std::string& operation_id);
    // At exit: no grant, planning or start any more; every planned and running batch cancelled.
    [[nodiscard]] std::expected<void, EditorFileError> cancel_all();

    // Test hooks: a lock poisoned, as by a holder that failed.
    void poison_planned_for_test() { planned_.poison_for_test(); }
    void poison_running_for_test() { running_->poison_for_test(); }

private:
    [[nodiscard]] std::expected<std::shared_ptr<const BatchFolderGrant>, EditorFileError> take_folder(
        std::string_view token);

    std::shared_ptr<const platform::Environment> environment_;
    Poisonable<std::map<std::string, std::shared_ptr<const BatchFolderGrant>>> tokens_;
    Poisonable<std::unordered_map<std::string, BatchOperation>> planned_;
    std::shared_ptr<RunningMap> running_ = std::make_shared<RunningMap>();
    std::atomic<bool> shutting_down_{false};
};

}  // namespace zelvo::editor
