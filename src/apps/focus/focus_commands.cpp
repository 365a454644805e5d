// The focus app's commands and its place in start-up. Every command takes the focus state
// under `focus`, reads its `request` strictly, runs one focus operation and answers its JSON
// or its one translated text; each is bound to its entry of focus_contract.hpp. The focus
// state is also the intent bus's way into the preparations.
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "apps/focus/focus.hpp"
#include "apps/focus/focus_attention.hpp"
#include "apps/focus/focus_contract.hpp"
#include "apps/focus/focus_state.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "apps/shared/record_sources.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::focus {
namespace {

// The focus state (and the handle store, for an operation on materials), taken before the
// request is read; an operation that takes the call gets it first.
constexpr auto on_state = hub::bind<FocusState>({"focus"});
constexpr auto on_state_and_handles = hub::bind<FocusState, HandleStore>({"focus", "handles"});

void attach_session_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::start_session, &start_session);
    on_state(module, contract::observe_session,
             [](FocusState& state, const EmptyRequest&) { return observe_session(state); });
    on_state(module, contract::pause_session,
             [](FocusState& state, const SessionRevisionRequest& r) { return pause_session(state, r.revision); });
    on_state(module, contract::resume_session,
             [](FocusState& state, const SessionRevisionRequest& r) { return resume_session(state, r.revision); });
    on_state(module, contract::set_task_done, &set_task_done);
    on_state(module, contract::set_notes, &set_notes);
    on_state(module, contract::finish_session, &finish_session);
    on_state(module, contract::recover_session,
             [](FocusState& state, const EmptyRequest&) { return recover_session(state); });
}

void attach_preparation_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::preparations,
             [](FocusState& state, const EmptyRequest&) { return list_preparations(state); });
    on_state_and_handles(module, contract::save_preparation,
                         [](FocusState& state, HandleStore& handles,
                            const SavePreparationRequest& request) -> hub::Outcome<PreparationView> {
                             auto materials =
                                 TRY_MAP(materials_from_tokens(state, handles, request.material_tokens), render);
                             return hub::in_words(save_preparation_request(state, request, std::move(materials)));
                         });
    on_state(module, contract::duplicate_preparation, &duplicate_preparation);
    on_state(module, contract::delete_preparation, &delete_preparation);
    on_state_and_handles(
        module, contract::choose_materials,
        [](hub::Call& call, FocusState& state, HandleStore& handles,
           const EmptyRequest&) -> hub::Outcome<ChosenMaterials> {
            auto paths =
                TRY_MAP(pick_in_host_dialog(call.app(), PickedKind::Files, state.environment()), hub::refusal_of);
            // A dialog that answered only entries without a path chose nothing.
            if (paths.empty())
                return std::unexpected(hub::refusal_of(PickerError{.code = PickerError::Code::NothingSelected}));
            return hub::in_words(adopt_chosen_materials(state, handles, std::move(paths), state.environment()));
        });
}

void attach_history_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::history,
             [](FocusState& state, const HistoryRequest& request) { return history(state, request.filter); });
    on_state(module, contract::pending_tasks,
             [](FocusState& state, const SessionRequest& request) { return pending_tasks(state, request.session_id); });
    on_state(module, contract::export_history,
             [](FocusState& state, const EmptyRequest&) -> std::expected<StoreSnapshot, Message> {
                 return TRY_MAP(state.store().export_snapshot({"alerts"}), std::mem_fn(&StoreError::message));
             });
    on_state(module, contract::delete_session, &delete_session);
    on_state(module, contract::clear_history, [](FocusState& state, const ClearHistoryRequest& request) {
        return clear_history(state, request.revision);
    });
    on_state(module, contract::carry_forward, &carry_forward);
}

void attach_focus_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return render(Message::key("backend.focus.main.zelvoInternalStateBecame")); });
    // The policy is read and saved through the store's own lock, never the focus lock.
    on_state(module, contract::alert_policy,
             [](FocusState& state, const EmptyRequest&) -> std::expected<AlertPolicyView, Message> {
                 const AlertPolicy policy = TRY(load_alert_policy(state.store()));
                 return AlertPolicyView{.sound = policy.sound, .visual = policy.visual};
             });
    on_state(module, contract::set_alert_policy, [](FocusState& state, const SetAlertPolicyRequest& request) {
        return save_alert_policy(state.store(), AlertPolicy{.sound = request.sound, .visual = request.visual});
    });
    attach_session_commands(module);
    attach_preparation_commands(module);
    attach_history_commands(module);
}

// What the intent bus asks of the focus state.
class FocusNeighbours final : public FocusIntentPort {
public:
    explicit FocusNeighbours(std::shared_ptr<FocusState> state) : state_(std::move(state)) {}
    std::expected<json::Value, Message> attach_origin_to_preparation(std::uint64_t expected_revision,
                                                                     std::uint64_t preparation_id,
                                                                     AgendaOrigin origin) override {
        const PreparationView view =
            TRY(focus::attach_origin_to_preparation(*state_, expected_revision, preparation_id, std::move(origin)));
        return json::to_value(view);
    }
    RecordStore record_store() override { return state_->store(); }

private:
    std::shared_ptr<FocusState> state_;
};

std::expected<void, std::string> start_focus(const hub::StartContext& start) {
    auto work = start.states.find<app_work::AppWorkPort>();
    if (!work) return std::unexpected(std::string("the focus app: the apps' work port is not built yet"));
    auto state = std::make_shared<FocusState>(start.data_folder, std::move(work), start.ports.environment);
    shared_import_readers(start.states)->offer(app_work::AppId::Focus, focus_import_readers());
    auto neighbours = focus_intent_port(state);
    TRY_VOID(start.manage(std::make_shared<FocusAttention>(state, start.ports.notifications)));
    TRY_VOID(start.manage(std::move(state)));
    return start.manage<FocusIntentPort>(std::move(neighbours));
}

// A live session is observed from the backend once the application runs.
std::expected<void, std::string> start_observing(const hub::AppHandle& app) {
    if (const auto attention = app.states().find<FocusAttention>()) attention->start(app);
    return {};
}

void stop_observing(const hub::AppHandle& app, std::vector<std::string>&) {
    if (const auto attention = app.states().find<FocusAttention>()) attention->stop();
}

}  // namespace

std::shared_ptr<FocusIntentPort> focus_intent_port(std::shared_ptr<FocusState> state) {
    return std::make_shared<FocusNeighbours>(std::move(state));
}

constexpr hub::SettingsFile focus_settings[] = {{"com.zelvo.focus", "focus"}};

constinit const hub::ModuleDescriptor focus_descriptor{
    .name = "focus",
    .id = "com.zelvo.focus",
    .tab_place = 15,
    .start = start_focus,
    .set_up = start_observing,
    .attach_commands = attach_focus_commands,
    .exit = {.loop_end = {60, stop_observing}},
    .settings = focus_settings,
};

}  // namespace zelvo::apps::focus
