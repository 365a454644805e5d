// The external reading context's commands, all from the main window. Offer, choose and observe
// read the consent under the companions lock and release it before the context's own lock is
// taken; end session clears the context first; opening a settings page reads no consent.
#include "modules/companions/external_commands.hpp"

#include <memory>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "modules/companions/companions.hpp"
#include "modules/companions/companions_contract.hpp"
#include "modules/companions/companions_state.hpp"
#include "modules/companions/external_opener.hpp"
#include "modules/companions/external_reader.hpp"
#include "platform/backends.hpp"

namespace zelvo::companions {
namespace {

using hub::Call;
using hub::Outcome;

Outcome<bool> external_consent(const Call& call) {
    const auto state = TRY(call.state<CompanionsState>("state"));
    const auto guard = TRY_MAP(lock_companions(*state), hub::message_of);
    return guard->consents.consents.external_context;
}

// The context and the consent, after the main-window check.
struct Prelude {
    std::shared_ptr<ExternalContextState> context;
    bool consent = false;
};

Outcome<Prelude> prelude(const Call& call) {
    auto context = TRY(call.state<ExternalContextState>("reading session"));
    const bool consent = TRY(external_consent(call));
    return Prelude{std::move(context), consent};
}

Outcome<ExternalContextView> offer_windows(Call& call) {
    TRY_VOID(require_main_window(call));
    const auto guide = TRY(call.arg<ExternalDestination>("guide"));
    const auto [context, consent] = TRY(prelude(call));
    return context->offer_windows(consent, guide);
}

Outcome<ExternalContextView> choose_window(Call& call) {
    TRY_VOID(require_main_window(call));
    const auto guide = TRY(call.arg<ExternalDestination>("guide"));
    const auto candidate = TRY(call.arg<std::string>("candidate"));
    const auto [context, consent] = TRY(prelude(call));
    return context->choose_window(consent, guide, candidate);
}

Outcome<ObservationView> observe(Call& call) {
    TRY_VOID(require_main_window(call));
    const auto guide = TRY(call.arg<ExternalDestination>("guide"));
    const auto token = TRY(call.arg<std::string>("token"));
    const auto [context, consent] = TRY(prelude(call));
    return context->observe(consent, guide, token);
}

Outcome<ExternalContextView> end_session(Call& call) {
    TRY_VOID(require_main_window(call));
    const auto context = TRY(call.state<ExternalContextState>("reading session"));
    context->clear();
    return session_ended_view(TRY(external_consent(call)));
}

Outcome<DestinationOpening> open_destination(Call& call) {
    TRY_VOID(require_main_window(call));
    const auto destination = TRY(call.arg<ExternalDestination>("destination"));
    const auto launcher = TRY(call.state<platform::ProcessLauncher>("launcher"));
    const auto environment = TRY(call.state<platform::Environment>("environment"));
    const bool opened = open_settings_page(*launcher, *environment, destination);
    return DestinationOpening{
        destination, opened, opened ? std::nullopt : std::optional<std::string>(notice::text(notice::page_not_opened))};
}

// The state on the platform's window gate and control reader, whose readings wait on the
// monotonic clock.
std::expected<void, std::string> start_external_context(const hub::StartContext& start) {
    const platform::Ports& ports = start.ports;
    if (!ports.window_gate || !ports.control_reader)
        return std::unexpected(std::string("the platform gives no window gate or control reader"));
    const auto clock = std::make_shared<MonotonicClock>();
    auto context = std::make_shared<ExternalContextState>(
        ports.window_gate, std::make_shared<TimedReader>(ports.control_reader, clock), clock);
    TRY_VOID(start.manage<ExternalContextWithdrawal>(context));
    return start.manage(std::move(context));
}

// The exit drops the reading session and the windows offered, as a withdrawn consent does.
void clear_external_context_for_exit(const hub::AppHandle& app, std::vector<std::string>& /*failures*/) {
    if (auto context = app.states().find<ExternalContextState>()) context->clear();
}

}  // namespace

std::expected<void, std::string> require_main_window(const Call& call) {
    if (call.origin().window != hub::main_window_label)
        return std::unexpected(render(Message::key("backend.companions.main.thisWindowCannotCommand")));
    return {};
}

void attach_external_commands(hub::CommandRegistry::Module& module) {
    hub::attach<companions_contract, "companions_external_offer_windows">(module, offer_windows);
    hub::attach<companions_contract, "companions_external_choose_window">(module, choose_window);
    hub::attach<companions_contract, "companions_external_observe">(module, observe);
    hub::attach<companions_contract, "companions_external_end_session">(module, end_session);
    hub::attach<companions_contract, "companions_external_open_destination">(module, open_destination);
}

constinit const hub::ModuleDescriptor external_context_descriptor{
    .name = "companions external context",
    .start = start_external_context,
    .exit = {.wind_down = {70, clear_external_context_for_exit}},
};

}  // namespace zelvo::companions
