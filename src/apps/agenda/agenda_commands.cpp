// The agenda commands and its place in start-up. Every command takes the managed AgendaState
// (argument `state`), reads its `request` with every object's keys in byte order, runs one
// operation of the state and answers its JSON, or the one text of its AgendaError; the
// calendar-file commands take the handle store (`handles`) or the plan store (`plans`) too,
// and the two pickers wait for the system dialog.
#include <filesystem>
#include <string>
#include <vector>

#include "apps/agenda/agenda.hpp"
#include "apps/agenda/agenda_attention.hpp"
#include "apps/agenda/agenda_contract.hpp"
#include "apps/agenda/agenda_intents.hpp"
#include "apps/agenda/agenda_requests.hpp"
#include "apps/agenda/agenda_state.hpp"
#include "apps/shared/record_sources.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"

namespace zelvo::apps::agenda {
namespace {

// The agenda state (and the shared stores an operation takes), taken before the request is
// read with its keys in byte order.
constexpr auto on_state = hub::bind<AgendaState>({"state"}, {.order = hub::KeyOrder::Sorted});
// The argument names stand in the order of the template's types, "state" for AgendaState and
// "handles" for HandleStore, so a type added or moved needs its name added or moved with it.
constexpr auto on_handles = hub::bind<AgendaState, HandleStore>({"state", "handles"}, {.order = hub::KeyOrder::Sorted});
constexpr auto on_plans = hub::bind<AgendaState, PlanStore>({"state", "plans"}, {.order = hub::KeyOrder::Sorted});
// Needed by plan_export alone: it is the one command here that takes both the handle store and the
// plan store.
constexpr auto on_handles_and_plans =
    hub::bind<AgendaState, HandleStore, PlanStore>({"state", "handles", "plans"}, {.order = hub::KeyOrder::Sorted});
// A picker: the agenda state and the handle store, then the system dialog, whose paths the
// state turns into handles of the agenda.
constexpr auto on_pick = hub::bind<AgendaState, HandleStore>({"state", "handles"});

// Takes the module by reference, so these commands join the same module as those of
// attach_agenda_commands. Each name is a template argument given together with agenda_contract,
// and has to be spelled as it is in that tuple. Every operation here is bound to the agenda state
// only.
void attach_meeting_commands(hub::CommandRegistry::Module& module) {
    on_state.attach<agenda_contract, "zelvo_agenda_save_meeting">(module, &AgendaState::save_meeting);
    on_state.attach<agenda_contract, "zelvo_agenda_meeting_detail">(module, &AgendaState::meeting_detail);
    on_state.attach<agenda_contract, "zelvo_agenda_add_participant">(module, &AgendaState::add_participant);
    on_state.attach<agenda_contract, "zelvo_agenda_add_date_option">(module, &AgendaState::add_date_option);
    on_state.attach<agenda_contract, "zelvo_agenda_record_vote">(module, &AgendaState::record_vote);
    on_state.attach<agenda_contract, "zelvo_agenda_choose_date">(module, &AgendaState::choose_date);
    on_state.attach<agenda_contract, "zelvo_agenda_save_task">(module, &AgendaState::save_task);
    on_state.attach<agenda_contract, "zelvo_agenda_assign_task">(module, &AgendaState::assign_task);
    on_state.attach<agenda_contract, "zelvo_agenda_set_task_state">(module, &AgendaState::set_task_state);
    on_state.attach<agenda_contract, "zelvo_agenda_save_expense">(module, &AgendaState::save_expense);
    on_state.attach<agenda_contract, "zelvo_agenda_declare_settlement">(module, &AgendaState::declare_settlement);
    on_state.attach<agenda_contract, "zelvo_agenda_open_meeting_session">(module, &AgendaState::open_meeting_session);
    on_state.attach<agenda_contract, "zelvo_agenda_admit_participant">(module, &AgendaState::admit_participant);
    on_state.attach<agenda_contract, "zelvo_agenda_revoke_participant">(module, &AgendaState::revoke_participant);
    on_state.attach<agenda_contract, "zelvo_agenda_close_meeting_session">(module, &AgendaState::close_meeting_session);
    on_state.attach<agenda_contract, "zelvo_agenda_participant_view">(module, &AgendaState::participant_view);
}

// Two flows that each start with a picker: pick a file, preview it, confirm the import; or pick a
// folder, plan the export, confirm it. The stores bound to each command show what it can reach:
// the preview reads handles, the export plan reads handles and plans, its confirmation only plans,
// and confirm_import the state alone.
void attach_calendar_file_commands(hub::CommandRegistry::Module& module) {
    // A picker takes no request, so it is attached with two steps instead of one: the dialog
    // function first, then the state's method that adopts what was picked. The kind given to the
    // dialog (files here, folders below) has to suit the adopting method beside it.
    on_pick.pick(module, hub::entry<agenda_contract, "zelvo_agenda_pick_calendar_file">,
                 in_host_dialog<AgendaState>(PickedKind::Files), &AgendaState::adopt_picked_calendar_files);
    on_pick.pick(module, hub::entry<agenda_contract, "zelvo_agenda_pick_export_folder">,
                 in_host_dialog<AgendaState>(PickedKind::Folders), &AgendaState::adopt_picked_export_folders);
    on_handles.attach<agenda_contract, "zelvo_agenda_preview_import">(module, &AgendaState::preview_import);
    on_state.attach<agenda_contract, "zelvo_agenda_confirm_import">(module, &AgendaState::confirm_import);
    on_handles_and_plans.attach<agenda_contract, "zelvo_agenda_plan_export">(module, &AgendaState::plan_export);
    on_plans.attach<agenda_contract, "zelvo_agenda_confirm_export">(module, &AgendaState::confirm_export);
}

void attach_agenda_commands(hub::CommandRegistry& commands) {
    // Passed as a function, so the text is rendered when the function is called, in the locale
    // active then, and not once while the commands are being attached.
    auto module = commands.module([] { return render(AgendaError::internal_state().message()); });
    // The lambda names the request type it takes, which has to be the one agenda_contract lists
    // for this command; the same holds for the others below.
    on_state.attach<agenda_contract, "zelvo_agenda_open">(
        module, [](AgendaState& s, const OpenRequest& r) { return s.open(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_set_zone">(
        module, [](AgendaState& s, const SetZoneRequest& r) { return s.set_zone(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_view">(
        module, [](AgendaState& s, const ViewRequest& r) { return s.view(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_save_event">(
        module, [](AgendaState& s, const SaveEventRequest& r) { return s.save_event(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_duplicate_event">(
        module, [](AgendaState& s, const DuplicateEventRequest& r) { return s.duplicate_event(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_delete_event">(
        module, [](AgendaState& s, const DeleteEventRequest& r) { return s.delete_event(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_receive_house_links">(
        module, [](AgendaState& s, const ReceiveLinksRequest& r) { return s.receive_links(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_sweep_reminders">(
        module, [](AgendaState& s, const SweepRequest& r) { return s.sweep_reminders(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_answer_reminder">(
        module, [](AgendaState& s, const ReminderActionRequest& r) { return s.answer_reminder(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_export_snapshot">(
        module, [](AgendaState& s, const SnapshotRequest& r) { return s.export_snapshot(r); });
    on_state.attach<agenda_contract, "zelvo_agenda_import_snapshot">(
        module, [](AgendaState& s, const ImportSnapshotRequest& r) { return s.import_snapshot(r); });
    // Both calls add to `module`, which lives only until the end of this function, so they have to
    // stay inside it.
    attach_meeting_commands(module);
    attach_calendar_file_commands(module);
}

// Builds the agenda's state and the objects that share it, then hands them to the application. The
// session hub and the work port must already be among the managed states, so their modules have to
// start before this one; if either is absent the function returns a text and nothing has been
// built or offered yet.
std::expected<void, std::string> start_agenda(const hub::StartContext& start) {
    auto session_hub = start.states.find<transport::SessionHub>();
    if (!session_hub) return std::unexpected(std::string("the agenda: the session hub is not built yet"));
    auto work = start.states.find<app_work::AppWorkPort>();
    if (!work) return std::unexpected(std::string("the agenda: the apps' work port is not built yet"));
    // The hub and the work port found above are moved into the state, so neither local pointer may
    // be used after this statement.
    auto state = std::make_shared<AgendaState>(start.data_folder, std::move(session_hub), system_random(),
                                               AgendaFilePorts{std::move(work), start.ports.environment});
    // Offered under the agenda's app id, before any of the agenda's own objects is managed.
    shared_import_readers(start.states)->offer(app_work::AppId::Agenda, agenda_import_readers());
    // Built while `state` still holds its pointer. AgendaAttention and AgendaIntents both receive
    // that same state, so they have to be made before it is moved away two statements below.
    auto neighbours = std::make_shared<AgendaIntents>(state);
    // A failure here returns at once, leaving the state and the intents unmanaged.
    TRY_VOID(start.manage(std::make_shared<AgendaAttention>(state, start.ports.notifications)));
    TRY_VOID(start.manage(std::move(state)));
    // Managed under the interface type AgendaIntentPort, not under AgendaIntents.
    return start.manage<AgendaIntentPort>(neighbours);
}

// Closes every meeting session. Its failure texts already begin with the agenda's name.
void close_meeting_sessions_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    // No state means there are no sessions to close, so the exit goes on without a failure.
    const auto state = app.states().find<AgendaState>();
    if (!state) return;
    // Texts are appended, so whatever `failures` already holds is kept.
    for (std::string& text : state->close_all_meeting_sessions()) failures.push_back(std::move(text));
}

// The reminders reach the person from the backend once the application runs.
std::expected<void, std::string> start_reminder_sweeps(const hub::AppHandle& app) {
    // An absent AgendaAttention is no error: the sweeps are not started and the step still
    // succeeds.
    if (const auto attention = app.states().find<AgendaAttention>()) attention->start(app);
    return {};
}

// The counterpart of start_reminder_sweeps. The list of failures is left unnamed because stopping
// reports none.
void stop_reminder_sweeps(const hub::AppHandle& app, std::vector<std::string>&) {
    if (const auto attention = app.states().find<AgendaAttention>()) attention->stop();
}

}  // namespace

// The pair repeats the `id` and `name` of the descriptor below, so the three places have to change
// together.
constexpr hub::SettingsFile agenda_settings[] = {{"com.zelvo.agenda", "agenda"}};

// `constinit` makes the compiler reject an initialiser that would need to run at start-up, so the
// descriptor is complete before any dynamic initialisation. The members must stay in their
// declared order, as designated initialisers require. Sessions are closed in the `ask_to_stop`
// step and the sweeps stopped in the `loop_end` step.
constinit const hub::ModuleDescriptor agenda_descriptor{
    .name = "agenda",
    .id = "com.zelvo.agenda",
    .tab_place = 18,
    .start = start_agenda,
    .set_up = start_reminder_sweeps,
    .attach_commands = attach_agenda_commands,
    .exit = {.ask_to_stop = {30, close_meeting_sessions_for_exit}, .loop_end = {50, stop_reminder_sweeps}},
    .settings = agenda_settings,
};

}  // namespace zelvo::apps::agenda
