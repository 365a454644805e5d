// The companions commands and the module's place in start-up. Every command comes from the
// main window only, works under the companions lock (a bridge command only between its
// network steps), answers the companions snapshot and, after a change, sends it as the
// state-changed event.
#include <chrono>
#include <utility>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "hub/runtime.hpp"
#include "modules/companions/companions.hpp"
#include "modules/companions/companions_contract.hpp"
#include "modules/companions/external_commands.hpp"
#include "modules/companions/overlay_commands.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/session_events.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::companions {
namespace {

using hub::Call;
using hub::Outcome;

// Carries two kinds of payload: the whole snapshot from announce, or only the pairing code and its
// lifetime from emit_pairing_pending. A listener has to tell them apart.
constexpr std::string_view state_changed_event = "zelvo://companions-state-changed";

// The types bound here are, in order, the parameters a handler takes after its Call. A handler
// that needs another state has to be attached through a binding that lists it.
constexpr auto on_state = hub::bind<CompanionsState>({"state"});
constexpr auto on_state_and_environment = hub::bind<CompanionsState, platform::Environment>({"state", "environment"});
constexpr auto on_bridge_endpoint = hub::bind<CompanionsState, platform::Environment, platform::KnownFolders>(
    {"state", "environment", "known folders"});

// The callers have released the companions lock by the time they come here.
void announce(const hub::AppHandle& app, const CompanionsSnapshot& snapshot) {
    app.emit(state_changed_event, json::to_value(snapshot));
}

// Runs `change` on the guarded state from the main window, and answers the snapshot built
// before the lock is released. A change that fails answers its text and announces nothing.
template <class Change>
Outcome<CompanionsSnapshot> snapshot_after(const Call& call, CompanionsState& state, Change change) {
    TRY_VOID(require_main_window(call));
    // The guard lives until this function returns, so the change and the snapshot see the same
    // data and no other command can come between them. The caller gets the snapshot with the lock
    // already free.
    auto guard = TRY_MAP(lock_companions(state), hub::message_of);
    TRY_VOID(change(state, *guard));
    return build_companions_snapshot(*guard, modules::load_module_registry());
}

template <class Change>
Outcome<CompanionsSnapshot> change_and_announce(const Call& call, CompanionsState& state, Change change) {
    // A refusal or failure returns here, before the announcement.
    auto snapshot = TRY(snapshot_after(call, state, std::move(change)));
    announce(call.app(), snapshot);
    return snapshot;
}

std::string selection_refusal(const SelectionError& error) {
    switch (error.kind) {
        case SelectionError::Kind::TooManyCompanions:
            return render(
                Message::key("backend.companions.main.youCanChooseOne", {{"limit", std::to_string(companions_limit)}}));
        case SelectionError::Kind::UnknownCreature:
            return render(Message::key("backend.companions.main.thisCreatureIsNot"));
        // Leaves the switch for the return below, which also gives the function an answer on each
        // path.
        case SelectionError::Kind::SameCreatureTwice: break;
    }
    return render(Message::key("backend.companions.main.sameCreatureCannotOccupy"));
}

// Changes nothing, so unlike the other commands it sends no event.
Outcome<CompanionsSnapshot> get_state(const Call& call, CompanionsState& state) {
    TRY_VOID(require_main_window(call));
    return hub::in_words(companions_snapshot(state));
}

Outcome<CompanionsSnapshot> select(const Call& call, CompanionsState& companions) {
    auto selection = TRY(call.arg<Selection>("selection"));
    return change_and_announce(call, companions, [&](CompanionsState& state, CompanionsData& data) -> Outcome<void> {
        // A refused selection returns here with its text, before the store is saved.
        TRY_VOID_MAP(apply_selection(data.store, std::move(selection)), selection_refusal);
        return hub::in_words(save_store_document(state, data));
    });
}

// What a withdrawn consent sets off, once the lock is released.
void after_withdrawal(const hub::AppHandle& app, ConsentFlag flag) {
    // Consents other than these two set off nothing. Either state may be unregistered, and then
    // its branch does nothing.
    if (flag == ConsentFlag::ExternalContext) {
        if (auto context = app.states().find<ExternalContextWithdrawal>()) context->external_context_withdrawn();
    } else if (flag == ConsentFlag::DesktopPresence) {
        // The lambda holds its own copy of what find gave, because this function may return before
        // the job runs. The result of the spawn is dropped on purpose: nobody waits for the
        // overlay to stop.
        if (auto overlay = app.states().find<DesktopPresenceWithdrawal>())
            (void)app.runtime().spawn_blocking([overlay] { overlay->desktop_presence_withdrawn(); });
    }
}

Outcome<CompanionsSnapshot> set_consent(const Call& call, CompanionsState& companions) {
    const auto flag = TRY(call.arg<ConsentFlag>("flag"));
    const auto value = TRY(call.arg<bool>("value"));
    // Uses snapshot_after instead of change_and_announce because the withdrawal has to come
    // between releasing the lock and announcing. When the consent cannot be saved, the command
    // ends here.
    auto snapshot = TRY(snapshot_after(call, companions, [&](CompanionsState& state, CompanionsData& data) {
        consent(data.consents.consents, flag) = value;
        return hub::in_words(save_consents(state, data));
    }));
    // Granting a consent sets off nothing. Setting one to false does so even if it was false
    // already.
    if (!value) after_withdrawal(call.app(), flag);
    announce(call.app(), snapshot);
    return snapshot;
}

Outcome<CompanionsSnapshot> set_help_style(const Call& call, CompanionsState& companions) {
    const auto style = TRY(call.arg<HelpStyle>("style"));
    return change_and_announce(call, companions, [&](CompanionsState& state, CompanionsData& data) {
        data.consents.help_style = style;
        return hub::in_words(save_consents(state, data));
    });
}

Outcome<CompanionsSnapshot> set_invitation(const Call& call, CompanionsState& companions) {
    const auto answer = TRY(call.arg<InvitationState>("answer"));
    return change_and_announce(call, companions, [&](CompanionsState& state, CompanionsData& data) {
        data.consents.invitation = answer;
        return hub::in_words(save_consents(state, data));
    });
}

// The file the person chose, or nothing when the dialog was closed.
Outcome<std::optional<std::filesystem::path>> pick_projection_file(const Call& call,
                                                                   const platform::Environment& environment) {
    platform::OpenDialogRequest request{
        .title = "",
        .filters = {{render(Message::key("backend.companions.main.presentationFiles")), {"json"}}},
        .starting_folder = std::nullopt};
    auto picked = apps::pick_in_host_dialog(call.app(), apps::PickedKind::Files, environment, std::move(request));
    // Only the first chosen file is used. An empty list with no error falls through to the last
    // message, as does any picker error other than the two named below.
    if (picked && !picked->empty()) return std::move(picked->front());
    if (!picked && picked.error().code == apps::PickerError::Code::NothingSelected) return std::nullopt;
    if (!picked && picked.error().code == apps::PickerError::Code::Failed)
        return std::unexpected(render(Message::key("backend.companions.main.fileDialogTerminatedUnexpectedly")));
    return std::unexpected(render(Message::key("backend.companions.main.chosenFileIsNot")));
}

// Merges what the reading accepted, keeps its report as the last import and saves the store
// when the merge changed it.
Outcome<void> record_import(CompanionsState& state, CompanionsData& data, ProjectionReading reading) {
    // Without a projection, as after a closed dialog or a refused file, the store stays as it is,
    // but the report still replaces the last import, so the snapshot shows what happened.
    if (reading.projection) {
        const MergeOutcome outcome =
            merge_projection(data.store, std::move(*reading.projection), ProjectionSource::File,
                             rfc3339_utc(std::chrono::system_clock::now()));
        // The outcome has to go into the report before the report is moved away below.
        reading.report.outcome = outcome;
        // A failed save returns here, and the previous import report stays in place.
        if (outcome.changed_store()) TRY_VOID(hub::in_words(save_store_document(state, data)));
    }
    data.last_import = std::move(reading.report);
    return {};
}

Outcome<CompanionsSnapshot> import_projection_file(const Call& call, CompanionsState& companions,
                                                   platform::Environment& environment) {
    // Checked here although snapshot_after checks again, because otherwise another window could
    // open the file dialog before being refused.
    TRY_VOID(require_main_window(call));
    // The dialog and the reading of the file both happen before the companions lock is taken, so
    // other commands answer while the dialog is open.
    const auto picked = TRY(pick_projection_file(call, environment));
    // A closed dialog is not an error: it becomes a reading marked as cancelled and takes the same
    // path as a real import, announcement included.
    ProjectionReading reading =
        picked ? read_projection_file(*picked) : ProjectionReading{.report = {.cancelled = true}};
    return change_and_announce(call, companions, [&](CompanionsState& state, CompanionsData& data) {
        return record_import(state, data, std::move(reading));
    });
}

// ---- The game bridge ------------------------------------------------------------------

void emit_pairing_pending(const hub::AppHandle& app, const PairingPending& pending) {
    app.emit(state_changed_event,
             json::Value{{"pairingCode", pending.code}, {"expiresInSeconds", pending.expires_in_seconds}});
}

// The bridge commands hold the slot for the whole exchange and take the companions lock only
// between its network steps, so the other commands answer meanwhile.

CompanionsSnapshot snapshot_of(const CompanionsData& data) {
    // The caller holds the companions lock, since the data is read while the snapshot is built.
    return build_companions_snapshot(data, modules::load_module_registry());
}

// What the game sends now, merged (a failed request counts as nothing), the store saved when
// that changed it, and the snapshot.
Outcome<CompanionsSnapshot> refresh_from_game(CompanionsState& state, BridgeClient& bridge,
                                              const std::optional<std::string>& creature_id) {
    // The request ends before the lock below is taken, so a slow game does not hold up the other
    // commands. When it fails, the merge gets an empty list and the answer is the snapshot of what
    // is stored.
    const auto values = request_projection(bridge, creature_id).value_or(std::vector<json::Value>{});
    auto guard = TRY_MAP(lock_companions(state), hub::message_of);
    if (merge_bridge_projections(guard->store, values, rfc3339_utc(std::chrono::system_clock::now())))
        TRY_VOID(hub::in_words(save_store_document(state, *guard)));
    return snapshot_of(*guard);
}

// The pairing code as the game sends it, in the status and (when there is one) announced.
BridgeOpening tracked_opening(CompanionsState& state, const hub::AppHandle& app,
                              std::optional<std::filesystem::path> endpoint) {
    // The callback keeps a reference to the state, which has to outlive the exchange, and its own
    // copy of the app handle. It takes the companions lock itself, so whoever runs the exchange
    // must not be holding that lock.
    return {.endpoint = std::move(endpoint), .pairing = [&state, app](const PairingPending* pending) {
                // A null pending clears the code. The guard ends with this if statement, so the
                // event below goes out with the lock released; it goes out even when the lock
                // could not be taken.
                if (auto guard = lock_companions(state))
                    (*guard)->bridge_status.pairing_code = pending ? std::optional(pending->code) : std::nullopt;
                if (pending) emit_pairing_pending(app, *pending);
            }};
}

// A connection that fails still yields a value here, so that its snapshot can be announced; the
// reason travels beside it. An error of the surrounding Outcome means that no snapshot was made.
struct ConnectAttempt {
    CompanionsSnapshot snapshot;
    std::expected<void, Message> connected;
};

// The record's changes are kept whatever the outcome, and written only after a connection
// succeeded.
Outcome<ConnectAttempt> attempt_connection(CompanionsState& state, const hub::AppHandle& app,
                                           const std::optional<std::filesystem::path>& endpoint) {
    // The bridge slot is taken before the companions lock, here as in send_intent and
    // bridge_disconnect. Taking them in the opposite order elsewhere could leave two commands
    // waiting for each other.
    auto bridge = TRY_MAP(state.lock_bridge(), hub::message_of);
    BridgeRecord record;
    {
        auto guard = TRY_MAP(lock_companions(state), hub::message_of);
        guard->bridge_status = {};  // the old connection goes first, whatever follows
        // The exchange works on a copy, because the companions lock is released before the network
        // steps begin.
        record = guard->bridge;
    }
    // Runs with the bridge slot held and the companions lock free, which the pairing callback
    // needs.
    auto connected = connect_bridge(*bridge, record, tracked_opening(state, app, endpoint));
    {
        auto guard = TRY_MAP(lock_companions(state), hub::message_of);
        guard->bridge = std::move(record);
        // The status was reset before the attempt, so this snapshot shows no connection. The
        // record put back above stays in memory and is not saved on this path.
        if (!connected) return ConnectAttempt{snapshot_of(*guard), std::unexpected(std::move(connected).error())};
        guard->bridge_status = established_status();
        TRY_VOID(hub::in_words(save_bridge_record(state, *guard)));
    }
    // Comes after the block above has closed, because refresh_from_game takes the companions lock
    // again. No single creature is named, unlike after an intent.
    return ConnectAttempt{TRY(refresh_from_game(state, *bridge, std::nullopt)), {}};
}

Outcome<CompanionsSnapshot> bridge_connect(const Call& call, CompanionsState& state, platform::Environment& environment,
                                           platform::KnownFolders& folders) {
    TRY_VOID(require_main_window(call));
    const hub::AppHandle app = call.app();
    auto attempt = TRY(hub::on_blocking_pool(
        call,
        [&state, app, endpoint = bridge_endpoint_path(environment, folders)] {
            return attempt_connection(state, app, endpoint);
        },
        hub::WorkerText::key(bridge_unavailable_key)));
    // Announced after a failed connection too, because the attempt has already dropped the old one
    // and the window has to learn of it.
    announce(app, attempt.snapshot);
    if (!attempt.connected) return std::unexpected(render(attempt.connected.error()));
    return std::move(attempt.snapshot);
}

// The stored revision of a creature the store holds.
Outcome<std::uint64_t> stored_revision(CompanionsState& state, const std::string& creature_id) {
    // Answers a copy of the number and frees the lock on return, so it is not held while the
    // intent is sent.
    auto guard = TRY_MAP(lock_companions(state), hub::message_of);
    const auto stored = guard->store.creatures.find(creature_id);
    if (stored == guard->store.creatures.end())
        return std::unexpected(render(Message::key("backend.companions.main.noValidatedPresentation")));
    return stored->second.projection.revision;
}

// The intent for a stored creature, then that creature fetched afresh.
Outcome<contract::BridgeIntentAnswer> send_intent(CompanionsState& state, const contract::BridgeIntentArgs& args) {
    // Comes before the bridge slot is taken, so a malformed id is refused at once instead of
    // waiting for an exchange under way.
    if (!is_valid_creature_id(args.creature_id))
        return std::unexpected(render(Message::key("backend.companions.main.invalidCreatureIdentifier")));
    auto bridge = TRY_MAP(state.lock_bridge(), hub::message_of);
    // Read after the slot is taken: a bridge command that ran just before may have merged a newer
    // revision, and the intent should carry that one.
    const std::uint64_t revision = TRY(stored_revision(state, args.creature_id));
    auto outcome = TRY_MAP(send_bridge_intent(*bridge, args.creature_id, revision, args.kind), hub::message_of);
    // Asks only for the creature the intent was about, while the slot is still held, so no other
    // bridge command comes between the intent and the refresh.
    return contract::BridgeIntentAnswer{std::move(outcome), TRY(refresh_from_game(state, *bridge, args.creature_id))};
}

Outcome<contract::BridgeIntentAnswer> bridge_intent(const Call& call, CompanionsState& state) {
    contract::BridgeIntentArgs args{.creature_id = TRY(call.arg<std::string>("creatureId")),
                                    .kind = TRY(call.arg<BridgeIntentKind>("kind"))};
    TRY_VOID(require_main_window(call));
    // The arguments are moved into the job; the state is held by reference and has to outlive it.
    auto answer = TRY(hub::on_blocking_pool(
        call, [&state, args = std::move(args)] { return send_intent(state, args); },
        hub::WorkerText::key(bridge_unavailable_key)));
    announce(call.app(), answer.snapshot);
    return answer;
}

// The stored hub id and session token stay for the next connection. An exchange under way
// ends first, within its deadline.
Outcome<CompanionsSnapshot> bridge_disconnect(const Call& call, CompanionsState& state) {
    TRY_VOID(require_main_window(call));
    // Held until the function returns, so no new connection can start between the drop and the
    // reset of the status.
    auto bridge = TRY_MAP(state.lock_bridge(), hub::message_of);
    bridge->drop();
    return change_and_announce(call, state, [](CompanionsState&, CompanionsData& data) -> Outcome<void> {
        // Only the status in memory changes; the pairing record is left alone and nothing is
        // written to disk.
        data.bridge_status = {};
        return {};
    });
}

void attach_companions_commands(hub::CommandRegistry& commands) {
    // The text is rendered when the lambda is called, not at registration.
    auto module =
        commands.module([] { return render(Message::key("backend.companions.main.companionRegistryDidNot")); });
    // The command name is a template argument and is given together with the contract; the binding
    // in front has to match the handler's parameters. The overlay and external commands join the
    // same module at the end.
    on_state.attach<companions_contract, "companions_get_state">(module, get_state);
    on_state.attach<companions_contract, "companions_select">(module, select);
    on_state.attach<companions_contract, "companions_set_consent">(module, set_consent);
    on_state.attach<companions_contract, "companions_set_help_style">(module, set_help_style);
    on_state.attach<companions_contract, "companions_set_invitation">(module, set_invitation);
    on_state_and_environment.attach<companions_contract, "companions_import_projection_file">(module,
                                                                                              import_projection_file);
    on_bridge_endpoint.attach<companions_contract, "companions_bridge_connect">(module, bridge_connect);
    on_state.attach<companions_contract, "companions_bridge_intent">(module, bridge_intent);
    on_state.attach<companions_contract, "companions_bridge_disconnect">(module, bridge_disconnect);
    attach_overlay_commands(module);
    attach_external_commands(module);
}

// The state on "<data>/companions", its files read at its first lock, and the platform's
// session events, which the overlay's set-up finds.
std::expected<void, std::string> start_companions(const hub::StartContext& start) {
    // The session events are registered only when the platform supplies them; a failure to
    // register ends the start before the companions state is made.
    if (start.ports.session_events) TRY_VOID(start.manage(start.ports.session_events));
    return start.manage(
        std::make_shared<CompanionsState>(start.data_folder / "companions", start.ports.data_protection));
}

}  // namespace

// Initialised at compile time, as constinit requires, so code that runs during static
// initialisation in other translation units can already read it.
constinit const hub::ModuleDescriptor companions_descriptor{
    .name = "companions",
    .id = "com.zelvo.companions",
    .tab_place = 19,
    .start = start_companions,
    .set_up = set_up_overlay,
    .attach_commands = attach_companions_commands,
    .exit = {.wind_down = {60, stop_overlay_for_exit}},
};

}  // namespace zelvo::companions
