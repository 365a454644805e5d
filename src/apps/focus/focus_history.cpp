#include "apps/focus/focus_history.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/focus/focus_preparations.hpp"
#include "core/result.hpp"

namespace zelvo::apps::focus {
namespace {

Message history_changed() { return Message::key("backend.focus.main.historyChangedInAnother"); }

bool is_interrupted(const SessionRecord& record) { return record.interruptions > 0 || record.suspended_ms > 0; }

// The chosen micro-tasks, in the session's order, renumbered from 1 and not done; the
// checks of every chosen id come before any material's.
std::expected<std::vector<MicroTask>, Message> carried_tasks(const SessionRecord& session,
                                                             const std::set<std::uint64_t>& ids) {
    for (const std::uint64_t id : ids) {
        const auto task = std::ranges::find(session.tasks, id, &MicroTask::id);
        if (task == session.tasks.end())
            return std::unexpected(Message::key("backend.focus.sessions.thisMicrotaskNoLonger"));
        if (task->done) return std::unexpected(Message::fixed(std::string(done_task_refused)));
    }
    std::vector<MicroTask> tasks;
    for (const MicroTask& task : session.tasks)
        if (ids.contains(task.id)) tasks.push_back(MicroTask{.id = tasks.size() + 1, .text = task.text});
    return tasks;
}

std::expected<std::vector<MaterialRecord>, Message> carried_materials(const SessionRecord& session,
                                                                      const std::set<std::uint64_t>& ids) {
    for (const std::uint64_t id : ids)
        if (std::ranges::find(session.materials, id, &MaterialRecord::id) == session.materials.end())
            return std::unexpected(Message::key("backend.focus.sessions.thisMaterialWasNot"));
    std::vector<MaterialRecord> materials;
    std::ranges::copy_if(session.materials, std::back_inserter(materials),
                         [&](const MaterialRecord& material) { return ids.contains(material.id); });
    return materials;
}

}  // namespace

bool passes(const HistoryFilter& filter, const SessionRecord& record) {
    return (!filter.from_ms || record.started_wall_ms >= *filter.from_ms) &&
           (!filter.to_ms || record.started_wall_ms <= *filter.to_ms) &&
           (!filter.only_interrupted || is_interrupted(record)) &&
           (!filter.preparation_id || record.preparation_id == filter.preparation_id);
}

std::expected<HistoryView, Message> history(const FocusState& state, const HistoryFilter& filter) {
    const StoredSessions read = TRY_MAP(state.read_sessions(), store_text);
    std::vector<SessionRecord> kept;
    std::ranges::copy_if(read.records, std::back_inserter(kept),
                         [&](const SessionRecord& record) { return passes(filter, record); });
    HistoryView view{.revision = read.revision, .totals = history_totals(kept)};
    for (const SessionRecord& record : kept) view.sessions.push_back(session_summary(record));
    return view;
}

std::expected<std::vector<MicroTask>, Message> pending_tasks(const FocusState& state, std::uint64_t session_id) {
    const SessionRecord session = TRY(state.find_session_record(session_id));
    std::vector<MicroTask> pending;
    std::ranges::copy_if(session.tasks, std::back_inserter(pending), std::not_fn(&MicroTask::done));
    return pending;
}

std::expected<std::uint64_t, Message> delete_session(const FocusState& state, const DeleteSessionRequest& request) {
    const StoredSessions read = TRY_MAP(state.read_sessions(), store_text);
    if (request.revision != read.revision) return std::unexpected(history_changed());
    std::vector<SessionRecord> records = read.records;
    const auto removed = std::erase_if(records, [&](const SessionRecord& r) { return r.id == request.session_id; });
    if (removed == 0) return std::unexpected(Message::key("backend.focus.main.thisSessionIsNo"));
    TRY_VOID_MAP(state.write_sessions(read, std::move(records)), store_text);
    return removed;
}

std::expected<std::uint64_t, Message> clear_history(const FocusState& state, std::uint64_t revision) {
    const StoredSessions read = TRY_MAP(state.read_sessions(), store_text);
    if (revision != read.revision) return std::unexpected(history_changed());
    TRY_VOID_MAP(state.write_sessions(read, {}), store_text);
    return read.records.size();
}

std::expected<PreparationView, Message> carry_forward(const FocusState& state, const CarryForwardRequest& request) {
    const SessionRecord session = TRY(state.find_session_record(request.session_id));
    const StoredPreparations read = TRY(read_preparations(state));
    if (request.revision != read.revision)
        return std::unexpected(Message::key("backend.focus.main.thesePreparationsChangedIn"));
    if (read.records.size() >= max_preparations)
        return std::unexpected(Message::key("backend.focus.main.zelvoSavesMaximumOf2",
                                            {{"mAXPREPARATIONS", std::to_string(max_preparations)}}));
    const std::uint64_t id = TRY(next_preparation_id(read));
    const std::int64_t now = state.clock().now().wall_ms;
    const CarryForwardChoice& choice = request.choice;
    auto tasks = TRY(carried_tasks(session, {choice.task_ids.begin(), choice.task_ids.end()}));
    auto materials = TRY(carried_materials(session, {choice.material_ids.begin(), choice.material_ids.end()}));
    Preparation preparation{.id = id,
                            .goal = choice.goal ? *choice.goal : (choice.keep_goal ? session.goal : std::string()),
                            .tasks = std::move(tasks),
                            .materials = std::move(materials),
                            .desktop_profile = session.desktop_profile,
                            .created_ms = now,
                            .updated_ms = now};
    TRY_VOID(validate_preparation(preparation));
    TRY_VOID(write_preparations(state, read, read.unchanged(), std::span(&preparation, 1)));
    return preparation_view(preparation);
}

}  // namespace zelvo::apps::focus
