/*
 * Turns requests about focus preparations into changes of one stored collection, and chosen files
 * into the materials those preparations carry. A change reads the collection, compares its
 * revision with the one the caller quotes, alters a list of places or appends a record, and writes
 * over the same read; the answer is a view built after the write succeeded. Files take a separate
 * path: adopt_chosen_materials remembers a material under each issued token in the locked focus
 * state, and materials_from_tokens later looks those tokens up. The resulting list goes to
 * save_preparation_request, which builds the record and leaves validation, merging and writing to
 * save_preparation.
 */
#include "apps/focus/focus_preparations.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <ranges>
#include <set>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "apps/focus/focus_state.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::focus {
namespace {

constexpr std::string_view preparations_collection = "preparations";

// Builds a message with a single argument, the limit as decimal text, so a limit of 200 travels as
// "200". The name has to be the one the text behind the key uses for its argument.
Message limit(std::string key, std::string_view name, std::size_t value) {
    return Message::key(std::move(key), {{std::string(name), std::to_string(value)}});
}

Message no_longer_exists() { return Message::key("backend.focus.main.thisPreparationNoLonger"); }

// The suffix completes the message key: "2" from a delete and "3" from a duplicate select separate
// keys for the same situation, a quoted revision that differs from the one read.
Message changed_elsewhere(std::string_view suffix) {
    return Message::key("backend.focus.main.thesePreparationsChangedIn" + std::string(suffix));
}

// The stored materials, then each new one whose path is not there yet, numbered on from the
// largest stored id.
std::vector<MaterialRecord> merged_materials(std::vector<MaterialRecord> stored,
                                             const std::vector<MaterialRecord>& added) {
    // Ids go on from the largest stored one, not from the number of materials, so gaps are left
    // alone. Stored ids 2 and 5 make the first new material 6, whatever id it arrived with.
    std::uint64_t next = 0;
    for (const MaterialRecord& material : stored) next = std::max(next, material.id);
    for (MaterialRecord material : added) {
        // The search covers materials appended earlier in this loop too, so a path given twice is
        // added once. For a path already stored the old record wins, with its id, size and time.
        if (std::ranges::find(stored, material.path, &MaterialRecord::path) != stored.end()) continue;
        next = plus_one(next);
        material.id = next;
        stored.push_back(std::move(material));
    }
    return stored;
}

}  // namespace

// Returns at the first broken rule, so a caller learns of one problem at a time. Empty task and
// material lists pass. Task ids are not looked at here; save_preparation_request tests them while
// it builds the list.
std::expected<void, Message> validate_preparation(const Preparation& preparation) {
    if (is_blank(preparation.goal)) return std::unexpected(Message::key("backend.focus.sessions.writeSessionGoal"));
    // Length is measured with count_characters, not with the byte size of the string. A goal of
    // exactly 200 passes and 201 fails.
    if (count_characters(preparation.goal) > max_goal_chars)
        return std::unexpected(limit("backend.focus.sessions.goalHasMaximumOf", "mAXGOALCHARS", max_goal_chars));
    if (preparation.tasks.size() > max_tasks)
        return std::unexpected(limit("backend.focus.sessions.preparationHasMaximumOf", "mAXTASKS", max_tasks));
    for (const MicroTask& task : preparation.tasks) {
        if (is_blank(task.text)) return std::unexpected(Message::key("backend.focus.sessions.microtaskWithoutTextIs"));
        if (count_characters(task.text) > max_task_chars)
            return std::unexpected(
                limit("backend.focus.sessions.eachMicrotaskHasMaximum", "mAXTASKCHARS", max_task_chars));
    }
    if (preparation.materials.size() > max_materials)
        return std::unexpected(
            limit("backend.focus.sessions.preparationAssociatesMaximumOf", "mAXMATERIALS", max_materials));
    // An absent duration is accepted. A given one may equal either bound: 60,000 ms (one minute)
    // and 86,400,000 ms (24 hours) pass, 59,999 does not.
    if (preparation.planned_ms &&
        (*preparation.planned_ms < min_planned_ms || *preparation.planned_ms > max_planned_ms))
        return std::unexpected(Message::key("backend.focus.sessions.estimatedDurationMustBe"));
    return {};
}

MaterialRecord material_of_path(std::uint64_t id, const std::filesystem::path& path) {
    MaterialRecord material{.id = id, .label = path_display_name(path), .path = utf8_lossy(path.string())};
    struct stat attributes {};
    // A file that cannot be examined is no error: the material keeps its id, label and path, with
    // 0 bytes and no time.
    if (::stat(path.c_str(), &attributes) != 0) return material;
    material.bytes = static_cast<std::uint64_t>(attributes.st_size);
    // The upper bound is one second short of the largest whole second, which leaves room for the
    // multiplication by 1000 and up to 999 ms more without signed overflow. Times before 1970 are
    // left absent. 12 s and 345,000,000 ns give 12,345.
    if (attributes.st_mtim.tv_sec >= 0 &&
        attributes.st_mtim.tv_sec <= std::numeric_limits<std::int64_t>::max() / 1000 - 1)
        material.modified_ms =
            static_cast<std::int64_t>(attributes.st_mtim.tv_sec) * 1000 + attributes.st_mtim.tv_nsec / 1'000'000;
    return material;
}

// Callers keep the whole result until they write, because write_preparations needs the same read
// for its revision and for the places of its records.
std::expected<StoredPreparations, Message> read_preparations(const FocusState& state) {
    return TRY_MAP(read_records<Preparation>(state.store(), preparations_collection), store_text);
}

std::expected<void, Message> write_preparations(const FocusState& state, const StoredPreparations& read,
                                                const std::vector<std::optional<Preparation>>& places,
                                                std::span<const Preparation> appended) {
    TRY_VOID_MAP(write_records(state.store(), preparations_collection, read, places, appended), store_text);
    return {};
}

std::expected<std::uint64_t, Message> next_preparation_id(const StoredPreparations& read) {
    const std::optional<std::uint64_t> id = read.next_id();
    if (!id) return std::unexpected(Message::key("backend.focus.main.preparationWasNotSaved"));
    return *id;
}

// Splits the readable records by their template flag, each list keeping the stored order. Building
// a view checks every material on disk, so the cost grows with the materials and not just the
// preparations.
std::expected<PreparationsView, Message> list_preparations(const FocusState& state) {
    const StoredPreparations read = TRY(read_preparations(state));
    PreparationsView view{.revision = read.revision};
    for (const Preparation& preparation : read.records)
        (preparation.is_template ? view.templates : view.preparations).push_back(preparation_view(preparation));
    return view;
}

std::expected<std::vector<MaterialRecord>, Message> materials_from_tokens(FocusState& state, const HandleStore& handles,
                                                                          std::span<const std::string> tokens) {
    // All tokens are resolved before the state is locked, so one that does not resolve as a file
    // of the focus app fails the whole request and no material id is taken.
    const std::vector<HandleTarget> targets = TRY_MAP(
        handles.resolve_all(tokens, app_work::AppId::Focus, HandleKind::File), std::mem_fn(&HandleError::message));
    // The lock is held to the end because the remembered materials are looked up in the shared map
    // and copied out of it.
    auto live = TRY(state.lock());
    std::vector<MaterialRecord> materials;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        const auto* path = std::get_if<std::filesystem::path>(&targets[index]);
        if (path == nullptr) return std::unexpected(Message::key("backend.focus.main.thisItemIsNot"));
        const auto remembered = live->chosen_materials.find(tokens[index]);
        // A remembered material keeps the id, size and time it got when chosen. Only a token
        // missing from the map costs a new id and a fresh look at the file.
        materials.push_back(remembered != live->chosen_materials.end()
                                ? remembered->second
                                : material_of_path(state.take_material_id(), *path));
    }
    return materials;
}

std::expected<PreparationView, Message> save_preparation_request(FocusState& state,
                                                                 const SavePreparationRequest& request,
                                                                 std::vector<MaterialRecord> materials) {
    // One clock reading serves both times, so a new preparation starts with them equal. When the
    // save turns out to be an update, save_preparation puts the stored creation time back.
    const std::int64_t now = state.clock().now().wall_ms;
    Preparation preparation{.id = request.id,
                            .goal = request.goal,
                            .planned_ms = request.planned_ms,
                            .is_template = request.is_template,
                            .materials = std::move(materials),
                            .created_ms = now,
                            .updated_ms = now};
    std::set<std::uint64_t> ids;
    for (std::size_t index = 0; index < request.tasks.size(); ++index) {
        const TaskInput& task = request.tasks[index];
        // A task sent with id 0 gets its position counted from 1, even if other tasks bring their
        // own ids: ids 7, 0, 0 become 7, 2, 3.
        const std::uint64_t id = task.id != 0 ? task.id : index + 1;
        // A session marks and carries its tasks by id: a second task of one id could never be.
        if (!ids.insert(id).second) return std::unexpected(Message::key("backend.focus.sessions.microtaskIdRepeated"));
        preparation.tasks.push_back(MicroTask{.id = id, .text = task.text, .done = task.done});
    }
    return save_preparation(state, request.revision, std::move(preparation));
}

// Creates or updates, depending on whether the id is found. updated_ms is stored as the caller set
// it; no clock is read here.
std::expected<PreparationView, Message> save_preparation(const FocusState& state, std::uint64_t expected_revision,
                                                         Preparation preparation) {
    // Testing the input first rejects a bad request before the store is read at all.
    TRY_VOID(validate_preparation(preparation));
    const StoredPreparations read = TRY(read_preparations(state));
    if (read.revision != expected_revision) return std::unexpected(changed_elsewhere(""));
    // Id 0 is never looked up. An id that is not found leaves this empty as well, and the
    // preparation is then stored as a new one under a new id.
    const std::optional<std::size_t> stored =
        preparation.id != 0 ? read.index_of(preparation.id) : std::optional<std::size_t>{};
    if (stored) {
        const Preparation& before = read.records[*stored];
        // The request cannot carry these three fields, so they come from the stored record;
        // without this an edit would reset the creation time and lose the agenda origin and
        // desktop profile.
        preparation.created_ms = before.created_ms;
        preparation.agenda_origin = before.agenda_origin;
        preparation.desktop_profile = before.desktop_profile;
        preparation.materials = merged_materials(before.materials, preparation.materials);
        // Merging can push the list over its limit although both parts were within it: 30 stored
        // materials and 15 with new paths make 45, above 40. Hence the second test, on the record
        // that will be written.
        TRY_VOID(validate_preparation(preparation));
        auto places = read.unchanged();
        places[*stored] = preparation;
        TRY_VOID(write_preparations(state, read, places, {}));
        return preparation_view(preparation);
    }
    // The limit applies to additions only, so with 200 readable preparations stored an existing
    // one can still be updated.
    if (read.records.size() >= max_preparations)
        return std::unexpected(limit("backend.focus.main.zelvoSavesMaximumOf", "mAXPREPARATIONS", max_preparations));
    preparation.id = TRY(next_preparation_id(read));
    // The span points at the local record, which outlives the call, and every existing place is
    // passed on unchanged.
    TRY_VOID(write_preparations(state, read, read.unchanged(), std::span(&preparation, 1)));
    return preparation_view(preparation);
}

// The copy takes the goal, duration, materials and desktop profile. The agenda origin is left out,
// and so is the template flag, so duplicating a template gives an ordinary preparation.
std::expected<PreparationView, Message> duplicate_preparation(const FocusState& state,
                                                              const PreparationRequest& request) {
    const StoredPreparations read = TRY(read_preparations(state));
    if (read.revision != request.revision) return std::unexpected(changed_elsewhere("3"));
    if (read.records.size() >= max_preparations)
        return std::unexpected(limit("backend.focus.main.zelvoSavesMaximumOf2", "mAXPREPARATIONS", max_preparations));
    const std::optional<std::size_t> source = read.index_of(request.preparation_id);
    if (!source) return std::unexpected(no_longer_exists());
    const std::int64_t now = state.clock().now().wall_ms;
    const std::uint64_t id = TRY(next_preparation_id(read));
    const Preparation& original = read.records[*source];
    Preparation copy{.id = id,
                     .goal = original.goal,
                     .planned_ms = original.planned_ms,
                     .materials = original.materials,
                     .desktop_profile = original.desktop_profile,
                     .created_ms = now,
                     .updated_ms = now};
    // Tasks are renumbered from 1 in list order and start as not done: ids 4 and 9 become 1 and 2.
    for (const MicroTask& task : original.tasks)
        copy.tasks.push_back(MicroTask{.id = copy.tasks.size() + 1, .text = task.text});
    TRY_VOID(write_preparations(state, read, read.unchanged(), std::span(&copy, 1)));
    return preparation_view(copy);
}

std::expected<std::uint64_t, Message> delete_preparation(const FocusState& state, const PreparationRequest& request) {
    const StoredPreparations read = TRY(read_preparations(state));
    if (read.revision != request.revision) return std::unexpected(changed_elsewhere("2"));
    auto places = read.unchanged();
    std::uint64_t removed = 0;
    // Goes through all places instead of stopping at the first match, since reading does not
    // insist on unique ids. With ids 4, 7, 7 a delete of 7 empties two places and returns 2. An
    // emptied place is not visited again, so the access through the optional stays valid.
    for (auto& place : places)
        if (place->id == request.preparation_id) {
            place.reset();
            ++removed;
        }
    // Leaves before the write when nothing matched, so the collection is not rewritten for
    // nothing.
    if (removed == 0) return std::unexpected(no_longer_exists());
    TRY_VOID(write_preparations(state, read, places, {}));
    return removed;
}

std::expected<ChosenMaterials, Message> adopt_chosen_materials(FocusState& state, HandleStore& handles,
                                                               std::vector<std::filesystem::path> paths,
                                                               const platform::Environment& environment) {
    constexpr auto picker_text = std::mem_fn(&PickerError::message);
    if (paths.empty()) return std::unexpected(PickerError{.code = PickerError::Code::NothingSelected}.message());
    // A set, so that files sharing a folder name it once: two files in one folder and a third in
    // another give two folders to validate.
    std::set<std::filesystem::path> parents;
    for (const std::filesystem::path& path : paths) {
        TRY_VOID_MAP(check_picked_path(path, environment), picker_text);
        std::error_code error;
        // The overload with an error code does not throw; a path that cannot be examined counts as
        // not being a regular file and gets the same message as a folder.
        if (!std::filesystem::is_regular_file(path, error))
            return std::unexpected(Message::key("backend.focus.main.materialIsFileChoose"));
        parents.insert(path.parent_path());
    }
    const auto folders = TRY_MAP(validate_picked_roots({parents.begin(), parents.end()}, environment), picker_text);
    // Every path has passed its checks before any handle is issued, so one unsuitable file means
    // no tokens for the whole choice.
    PickedItems issued = TRY_MAP(
        issue_picked_file_handles(handles, app_work::AppId::Focus, HandleKind::File, folders, paths, environment),
        picker_text);
    auto live = TRY(state.lock());
    // Token and path are paired by position, so the issued tokens must come in the order of paths.
    // The token is copied as the key here, which is why the list can be moved into the answer only
    // afterwards.
    for (std::size_t index = 0; index < paths.size(); ++index)
        live->chosen_materials.insert_or_assign(issued.tokens[index],
                                                material_of_path(state.take_material_id(), paths[index]));
    return ChosenMaterials{.revision = issued.revision,
                           .material_tokens = std::move(issued.tokens),
                           .material_labels = std::move(issued.labels)};
}

std::expected<PreparationView, Message> attach_origin_to_preparation(const FocusState& state,
                                                                     std::uint64_t expected_revision,
                                                                     std::uint64_t preparation_id,
                                                                     AgendaOrigin origin) {
    const StoredPreparations read = TRY(read_preparations(state));
    if (read.revision != expected_revision) return std::unexpected(changed_elsewhere(""));
    const std::optional<std::size_t> found = read.index_of(preparation_id);
    if (!found) return std::unexpected(no_longer_exists());
    auto places = read.unchanged();
    // A reference into places, so the edits below land in the list that is written, and the view
    // is made from the same record.
    Preparation& preparation = *places[*found];
    preparation.agenda_origin = std::move(origin);
    preparation.updated_ms = state.clock().now().wall_ms;
    TRY_VOID(write_preparations(state, read, places, {}));
    return preparation_view(preparation);
}

}  // namespace zelvo::apps::focus
