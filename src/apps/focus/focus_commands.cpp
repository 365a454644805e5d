// The focus app's commands and its place in start-up. Every command takes the focus state
// under `focus`, reads its `request` strictly, runs one focus operation and answers its JSON
// or its one translated text; each is bound to its entry of focus_contract.hpp.
#include <expected>
#include <memory>
#include <string>

#include "apps/focus/focus.hpp"
#include "apps/focus/focus_contract.hpp"
#include "apps/focus/focus_state.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"

namespace zelvo::apps::focus {
namespace {

// Attaches `command` with the focus state, taken before the request is read.
template <class Request, class Answer, class Work>
void on_focus(hub::CommandRegistry::Module& module, hub::CommandContract<hub::InRequest<Request>, Answer> command,
              Work work) {
    hub::attach(module, command,
                [work = std::move(work)](hub::Call& call) -> hub::OutcomeOf<Work, FocusState&, const Request&> {
                    const auto state = TRY(call.state<FocusState>("focus"));
                    const Request request = TRY(call.request<Request>());
                    return hub::in_words(work(*state, request));
                });
}

void attach_focus_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return render(Message::key("backend.focus.main.zelvoInternalStateBecame")); });
    // The policy is read and saved through the store's own lock, never the focus lock.
    on_focus(module, contract::alert_policy,
             [](FocusState& state, const EmptyRequest&) -> std::expected<AlertPolicyView, Message> {
                 const AlertPolicy policy = TRY(load_alert_policy(state.store()));
                 return AlertPolicyView{.sound = policy.sound, .visual = policy.visual};
             });
    on_focus(module, contract::set_alert_policy, [](FocusState& state, const SetAlertPolicyRequest& request) {
        return save_alert_policy(state.store(), AlertPolicy{.sound = request.sound, .visual = request.visual});
    });
}

std::expected<void, std::string> start_focus(const hub::StartContext& start) {
    auto work = start.states.find<app_work::AppWorkPort>();
    if (!work) return std::unexpected(std::string("the focus app: the apps' work port is not built yet"));
    return start.manage(std::make_shared<FocusState>(start.data_folder, std::move(work)));
}

}  // namespace

constexpr hub::SettingsFile focus_settings[] = {{"com.zelvo.focus", "focus"}};

constinit const hub::ModuleDescriptor focus_descriptor{
    .name = "focus",
    .id = "com.zelvo.focus",
    .page_folder = "focus",
    .tab_place = 15,
    .start = start_focus,
    .attach_commands = attach_focus_commands,
    .settings = focus_settings,
};

}  // namespace zelvo::apps::focus
