#pragma once
// Preparations and their materials: the rules every stored preparation passes, listing,
// saving (a new one, or an update that merges materials and never removes one), duplicating,
// deleting, the agenda origin the intent bus attaches, and the files chosen as materials.
//
// "preparations" is read whole and written whole over the revision the interface quotes, so
// of two overlapping changes the later fails. A stored value that does not read as a
// preparation is left out of every list, id and count, and kept in its place by every write.
//
// Chosen files become material tokens (file handles of the focus app, 30 minutes); the focus
// state remembers the material made from each token, and a save turns tokens into materials.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/focus/focus_records.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "apps/shared/stored_records.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::platform {
class Environment;
}

namespace zelvo::apps {
class HandleStore;
}

namespace zelvo::apps::focus {

class FocusState;

inline constexpr std::size_t max_preparations = 200;
inline constexpr std::size_t max_goal_chars = 200;
inline constexpr std::size_t max_tasks = 40;
inline constexpr std::size_t max_task_chars = 160;
inline constexpr std::size_t max_materials = 40;
inline constexpr std::uint64_t min_planned_ms = 60'000;
inline constexpr std::uint64_t max_planned_ms = 86'400'000;

struct TaskInput {
    std::uint64_t id = 0;  // 0: its place in the list, from 1
    std::string text{};
    bool done = false;
};
constexpr auto json_record(json::For<TaskInput>) {
    using json::field;
    return json::record("TaskInput", field("id", &TaskInput::id), field("text", &TaskInput::text),
                        field("done", &TaskInput::done, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct SavePreparationRequest {
    std::uint64_t id = 0;  // 0, or an id no longer stored: a new preparation
    std::uint64_t revision = 0;
    std::string goal{};
    std::optional<std::uint64_t> planned_ms{};
    bool is_template = false;
    std::vector<TaskInput> tasks{};
    std::vector<std::string> material_tokens{};
};
constexpr auto json_record(json::For<SavePreparationRequest>) {
    using json::field;
    using json::IfMissing;
    using R = SavePreparationRequest;
    return json::record("SavePreparationRequest", field("id", &R::id), field("revision", &R::revision),
                        field("goal", &R::goal), field("plannedMs", &R::planned_ms, IfMissing::KeepDefault),
                        field("isTemplate", &R::is_template, IfMissing::KeepDefault),
                        field("tasks", &R::tasks, IfMissing::KeepDefault),
                        field("materialTokens", &R::material_tokens, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct PreparationRequest {
    std::uint64_t preparation_id = 0;
    std::uint64_t revision = 0;
};
constexpr auto json_record(json::For<PreparationRequest>) {
    using json::field;
    return json::record("PreparationRequest", field("preparationId", &PreparationRequest::preparation_id),
                        field("revision", &PreparationRequest::revision))
        .with(json::ArrayForm::Accept);
}

struct PreparationsView {
    std::uint64_t revision = 0;
    std::vector<PreparationView> preparations{};
    std::vector<PreparationView> templates{};
};
constexpr auto json_record(json::For<PreparationsView>) {
    using json::computed;
    using json::field;
    using V = PreparationsView;
    return json::record("PreparationsView", field("revision", &V::revision), field("preparations", &V::preparations),
                        field("templates", &V::templates),
                        computed<V>("maximum", [](const V&) { return std::uint64_t{max_preparations}; }));
}

struct ChosenMaterials {
    std::uint64_t revision = 0;  // the focus app's selection generation
    std::vector<std::string> material_tokens{};
    std::vector<std::string> material_labels{};
};
constexpr auto json_record(json::For<ChosenMaterials>) {
    using json::field;
    using C = ChosenMaterials;
    return json::record("ChosenMaterials", field("revision", &C::revision),
                        field("materialTokens", &C::material_tokens), field("materialLabels", &C::material_labels));
}

// The first rule broken: blank goal, goal length, task count, each task's text, material
// count, planned duration.
[[nodiscard]] std::expected<void, Message> validate_preparation(const Preparation& preparation);

// A material made from a file as it is now (size and time when the file system gives them).
[[nodiscard]] MaterialRecord material_of_path(std::uint64_t id, const std::filesystem::path& path);

[[nodiscard]] std::expected<PreparationsView, Message> list_preparations(const FocusState& state);
// One material per token, in order: the remembered one, or one made from the token's file.
[[nodiscard]] std::expected<std::vector<MaterialRecord>, Message> materials_from_tokens(
    FocusState& state, const HandleStore& handles, std::span<const std::string> tokens);
// The request with its materials turned into a preparation, then saved.
[[nodiscard]] std::expected<PreparationView, Message> save_preparation_request(FocusState& state,
                                                                               const SavePreparationRequest& request,
                                                                               std::vector<MaterialRecord> materials);
[[nodiscard]] std::expected<PreparationView, Message> save_preparation(const FocusState& state,
                                                                       std::uint64_t expected_revision,
                                                                       Preparation preparation);
[[nodiscard]] std::expected<PreparationView, Message> duplicate_preparation(const FocusState& state,
                                                                            const PreparationRequest& request);
[[nodiscard]] std::expected<std::uint64_t, Message> delete_preparation(const FocusState& state,
                                                                       const PreparationRequest& request);
// The chosen files (sorted, checked) issued as tokens and remembered as materials.
[[nodiscard]] std::expected<ChosenMaterials, Message> adopt_chosen_materials(FocusState& state, HandleStore& handles,
                                                                             std::vector<std::filesystem::path> paths,
                                                                             const platform::Environment& environment);
[[nodiscard]] std::expected<PreparationView, Message> attach_origin_to_preparation(const FocusState& state,
                                                                                   std::uint64_t expected_revision,
                                                                                   std::uint64_t preparation_id,
                                                                                   AgendaOrigin origin);

// The focus state as the intent bus reaches it (registered as a managed state of that type).
[[nodiscard]] std::shared_ptr<FocusIntentPort> focus_intent_port(std::shared_ptr<FocusState> state);

// "preparations" as read: its revision, the readable records in order, and every stored
// value (the unreadable ones are written back unchanged in their places).
using StoredPreparations = StoredRecords<Preparation>;
[[nodiscard]] std::expected<StoredPreparations, Message> read_preparations(const FocusState& state);
// Writes `records` over the revision read: each readable place takes the record of its index
// (a removed record's place is dropped), unreadable values stay, new records are appended.
[[nodiscard]] std::expected<void, Message> write_preparations(const FocusState& state, const StoredPreparations& read,
                                                              const std::vector<std::optional<Preparation>>& places,
                                                              std::span<const Preparation> appended);
// The largest id read plus one, 1 when none was read; "The preparation was not saved." once the
// largest id is the 64-bit maximum.
[[nodiscard]] std::expected<std::uint64_t, Message> next_preparation_id(const StoredPreparations& read);

}  // namespace zelvo::apps::focus
