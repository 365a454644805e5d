// The link app's commands and its place in start-up. Every command takes the link state
// (and the handle store where it deals in file handles), reads its `request` strictly, runs
// one link operation and answers its JSON, or the sentence of its LinkError; each is bound
// to its entry of link_contract.hpp. The state is also the link's side of the intent bus (the
// received files). At exit the link closes its sessions, which ends their work tickets.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "apps/link/link.hpp"
#include "apps/link/link_contract.hpp"
#include "apps/link/link_state.hpp"
#include "apps/link/link_test_face.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "hub/host.hpp"
#include "hub/module.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::link {
namespace {

// The link state, taken before the request is read.
constexpr auto on_state = hub::bind<LinkState>({"state"});
// The order of the types is the order of the handler's parameters after the call, and each name
// belongs to the type at the same position. `pick_files` takes the handle store first, so it needs
// this binder.
constexpr auto on_handles_and_state = hub::bind<HandleStore, LinkState>({"handles", "state"});
// The state comes first here because `offer_files` is a member function of `LinkState`: the first
// bound argument is the object it is called on, and the handle store is its first parameter.
constexpr auto on_state_and_handles = hub::bind<LinkState, HandleStore>({"state", "handles"});

// The files the user picks in the system's file dialog, as link file handles.
hub::Outcome<PickedItems> pick_files(const hub::Call& call, HandleStore& handles, LinkState& state,
                                     const EmptyRequest&) {
    // A refused or failed dialog ends the command here with its refusal, before the state or the
    // handle store is touched.
    auto files = TRY_MAP(pick_in_host_dialog(call.app(), PickedKind::Files, state.environment()), hub::refusal_of);
    // The picked list is moved into the state, so `files` must not be read after this line.
    return hub::in_words(state.adopt_picked_files(handles, std::move(files)));
}

// The folder the user chooses in the system's folder dialog: the first of the sorted answer.
hub::Outcome<DestinationView> choose_destination(const hub::Call& call, LinkState& state, const EmptyRequest&) {
    // The dialog may hand back several folders; the code below uses the first one and ignores the
    // rest.
    const auto folders =
        TRY_MAP(pick_in_host_dialog(call.app(), PickedKind::Folders, state.environment()), hub::refusal_of);
    // Must come before the `front()` calls, which are undefined on an empty vector. An empty
    // answer becomes the sentence for `NoDestination`, and the destination set earlier is left as
    // it was.
    if (folders.empty()) return std::unexpected(render(LinkError::of(LinkError::Code::NoDestination).message()));
    const std::string label = path_display_name(folders.front());
    // The folder is stored before the answer is built, so `chosen = true` goes out only once the
    // state has accepted it. If storing fails, the error's message is answered instead.
    TRY_VOID_MAP(state.set_destination(folders.front()), hub::message_of);
    // Carries the display name and not the path, so the full location of the folder stays out of
    // the answer.
    return DestinationView{.chosen = true, .label = label};
}

// These handlers add no logic: each unpacks the fields of its request and passes on the result of
// the `LinkState` method, errors included.
void attach_session_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::open_session,
             [](LinkState& state, const OpenSessionRequest& request) { return state.open_session(request.scope); });
    on_state(module, contract::pair_device, [](LinkState& state, const PairRequest& request) {
        return state.pair_device(request.session_id, request.code, request.display_name);
    });
    on_state(module, contract::close_session,
             [](LinkState& state, const SessionRequest& request) { return state.close_session(request.session_id); });
    on_state(module, contract::sessions, [](LinkState& state, const EmptyRequest&) { return state.sessions(); });
}

void attach_control_commands(hub::CommandRegistry::Module& module) {
    // The return type is spelled out because the body has two kinds of return, the early error
    // from `TRY` and the view, and a lambda cannot deduce one type from both. The same holds for
    // clearing the target.
    on_state(module, contract::set_control_target,
             [](LinkState& state, const ControlTargetRequest& request) -> LinkResult<ControlView> {
                 (void)TRY(state.set_control_target(request.name));
                 // Read after the change, so the answer describes the target just set. When
                 // setting fails, `TRY` has already returned and no view is answered.
                 return state.control_view();
             });
    on_state(module, contract::clear_control_target,
             [](LinkState& state, const EmptyRequest&) -> LinkResult<ControlView> {
                 (void)TRY(state.clear_control_target());
                 return state.control_view();
             });
    on_state(module, contract::control_status,
             [](LinkState& state, const EmptyRequest&) -> LinkResult<ControlView> { return state.control_view(); });
}

void attach_trusted_commands(hub::CommandRegistry::Module& module) {
    // Remembering and revoking are addressed by `device_id`, whereas forgetting takes the
    // `record_id` of the stored record. The two ids are not interchangeable here.
    on_state(module, contract::remember_device,
             [](LinkState& state, const DeviceRequest& request) { return state.remember_device(request.device_id); });
    on_state(module, contract::forget_device, [](LinkState& state, const ForgetDeviceRequest& request) {
        return state.forget_device(request.record_id);
    });
    on_state(module, contract::trusted_devices,
             [](LinkState& state, const EmptyRequest&) -> LinkResult<std::vector<TrustedDevice>> {
                 // The list is reloaded before it is read. If the reload fails, the command
                 // answers that error and does not fall back on the list already in memory.
                 TRY_VOID(state.reload_trusted_devices());
                 return state.trusted_devices();
             });
    on_state(module, contract::revoke_device,
             [](LinkState& state, const DeviceRequest& request) { return state.revoke_device(request.device_id); });
    on_state(module, contract::record_combination, [](LinkState& state, const RecordCombinationRequest& request) {
        return state.record_combination(request);
    });
    on_state(module, contract::coverage, [](LinkState& state, const EmptyRequest&) { return state.coverage(); });
}

void attach_transfer_commands(hub::CommandRegistry::Module& module) {
    // Bound as a free function because it needs the `Call` to reach the app that shows the dialog;
    // the one-line lambdas around it have no use for the call.
    on_handles_and_state(module, contract::pick_files, pick_files);
    on_state_and_handles(module, contract::offer_files, &LinkState::offer_files);
    // Once an offer exists, asking for it and cancelling it go straight to `transfers()`. Creating
    // one goes through `LinkState`, which is also given the handle store to work with the picked
    // files.
    on_state(module, contract::offer_state,
             [](LinkState& state, const OfferIdRequest& request) { return state.transfers().offer(request.offer_id); });
    on_state(module, contract::cancel_offer, [](LinkState& state, const OfferIdRequest& request) {
        return state.transfers().cancel_offer(request.offer_id);
    });
    on_state(module, contract::transfer_status,
             [](LinkState& state, const EmptyRequest&) { return state.transfers().status(); });
    on_state(module, contract::resume_transfer,
             [](LinkState& state, const ResumeRequest& request) -> LinkResult<ResumePoint> {
                 // `TRY` leaves with the error when no resume point is given. Otherwise the index
                 // is paired with the id from the request: for an index of 5, the answer holds the
                 // same transfer id and `next_index` 5.
                 const std::uint64_t next =
                     TRY(state.transfers().resume_point(request.transfer_id, request.source_digest));
                 return ResumePoint{.transfer_id = request.transfer_id, .next_index = next};
             });
    on_state(module, contract::abandon_transfer, [](LinkState& state, const TransferRequest& request) {
        return state.transfers().abandon(request.transfer_id);
    });
    // Saving takes two steps: this one answers a plan for the listed transfers, and confirming it
    // needs both the plan's id and a revision. Discarding a plan needs just the id.
    on_state(module, contract::plan_save,
             [](LinkState& state, const SaveRequest& request) { return state.plan_save(request.transfer_ids); });
    on_state(module, contract::confirm_save, [](LinkState& state, const ConfirmSaveRequest& request) {
        return state.confirm_save(request.plan_id, request.revision);
    });
    on_state(module, contract::discard_save,
             [](LinkState& state, const PlanIdRequest& request) { return state.discard_save_plan(request.plan_id); });
}

void attach_payload_commands(hub::CommandRegistry::Module& module) {
    // The two listings never fail: a poisoned list reads as empty.
    on_state(module, contract::payloads,
             [](LinkState& state, const EmptyRequest&) -> LinkResult<std::vector<ReceivedPayload>> {
                 return state.payload_snapshot();
             });
    on_state(module, contract::payload_action, [](LinkState& state, const PayloadActionRequest& request) {
        return state.payload_action(request.payload_id, request.action);
    });
    on_state(module, contract::plan_save_payload, [](LinkState& state, const SavePayloadRequest& request) {
        return state.plan_save_payload(request.payload_id, request.file_name);
    });
    // Takes the same request record and answers the same report type as `confirm_save`, but calls
    // another method. Swapping the two contract entries would therefore still match the types, and
    // the compiler would not notice.
    on_state(module, contract::confirm_save_payload, [](LinkState& state, const ConfirmSaveRequest& request) {
        return state.confirm_save_payload(request.plan_id, request.revision);
    });
    on_state(module, contract::forget_payload, [](LinkState& state, const PayloadIdRequest& request) {
        return state.forget_payload(request.payload_id);
    });
    // Answers one handoff ticket for the forwarded transfer; `handoffs` below lists tickets from a
    // snapshot of the state.
    on_state(module, contract::forward_photo, [](LinkState& state, const ForwardRequest& request) {
        return state.forward_photo(request.transfer_id, request.target);
    });
    on_state(module, contract::handoffs,
             [](LinkState& state, const EmptyRequest&) -> LinkResult<std::vector<HandoffTicket>> {
                 return state.handoff_snapshot();
             });
}

void attach_link_commands(hub::CommandRegistry& commands) {
    // The sentence is given as a function and not as a finished string, so it is rendered whenever
    // the registry calls it and not once at registration.
    auto module = commands.module([] { return render(LinkError::of(LinkError::Code::InternalState).message()); });
    attach_session_commands(module);
    attach_control_commands(module);
    attach_trusted_commands(module);
    attach_transfer_commands(module);
    attach_payload_commands(module);
    on_state(module, contract::overview, [](LinkState& state, const EmptyRequest&) { return state.overview(); });
    // Showing the destination never fails: without one (or with its lock poisoned) it is not chosen.
    on_state(module, contract::destination, [](LinkState& state, const EmptyRequest&) -> LinkResult<DestinationView> {
        // Read once into a local, so the test and the label below use the same result even if the
        // destination changes in between.
        const auto folder = state.destination();
        if (!folder) return DestinationView{};
        return DestinationView{.chosen = true, .label = path_display_name(*folder)};
    });
    on_state(module, contract::choose_destination, choose_destination);
}

// Builds the link state from two services that must already be registered, the session hub and the
// work port. When either is absent, start-up of this app ends with a sentence naming it, and no
// state is created or registered.
std::expected<void, std::string> start_link(const hub::StartContext& start) {
    auto session_hub = start.states.find<transport::SessionHub>();
    if (!session_hub) return std::unexpected(std::string("the link app: the session hub is not built yet"));
    auto work = start.states.find<app_work::AppWorkPort>();
    if (!work) return std::unexpected(std::string("the link app: the apps' work port is not built yet"));
    // Both service pointers are moved into the state, so the locals are empty afterwards; their
    // null checks have to stay above this line.
    auto state = std::make_shared<LinkState>(start.data_folder, std::move(session_hub), std::move(work),
                                             start.ports.environment);
    // Runs before the state is registered, so whatever it puts in is in place when others can
    // first find the state.
    put_in_simulated_arrival(*state);
    // Registers the object under its own type, which is how the command binders and the exit step
    // look it up. This call must come before the next one, because that one moves `state` away and
    // leaves it null.
    TRY_VOID(start.manage(state));
    // Registers the same object a second time under the port's type. Both entries share one
    // `LinkState`, so whatever arrives through the port is seen by the commands.
    return start.manage<LinkIntentPort>(std::move(state));
}

// Closes every link session; each failure with the app's name in front.
void close_sessions_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto state = app.states().find<LinkState>();
    // The state is absent when start-up ended before registering it; there are then no sessions to
    // close and nothing is reported.
    if (!state) return;
    // Failures are collected and do not stop the exit. Each text returned becomes one entry of the
    // form "name: text", appended after those already in the list.
    for (const std::string& text : state->close_all_sessions())
        failures.push_back(render(Message::key("catalogue.link.name")) + ": " + text);
}

}  // namespace

// Has static storage, which the descriptor below needs because it refers to this array for the
// whole run. The first string is the same as the descriptor's `id`, the second the same as its
// `name`.
constexpr hub::SettingsFile link_settings[] = {{"com.zelvo.link", "link"}};

// `constinit` makes the compiler reject any initialiser that would have to run at start-up, so
// other files can read the descriptor during their own static initialisation. The `extern`
// declaration in link.hpp gives this const object external linkage; without that include it would
// be private to this file.
constinit const hub::ModuleDescriptor link_descriptor{
    .name = "link",
    .id = "com.zelvo.link",
    .tab_place = 13,
    .start = start_link,
    .attach_commands = attach_link_commands,
    .exit = {.ask_to_stop = {20, close_sessions_for_exit}},
    .settings = link_settings,
};

}  // namespace zelvo::apps::link
