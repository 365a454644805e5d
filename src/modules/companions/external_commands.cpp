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

// The reading session and the companions state whose consent it reads.
constexpr auto on_context = hub::bind<ExternalContextState, CompanionsState>({"reading session", "state"});
// Binds no companions state, so a handler attached through it has no consent to consult.
constexpr auto on_opener = hub::bind<platform::ProcessLauncher, platform::Environment>({"launcher", "environment"});

// Returns a copy of the flag, and the guard ends with the function, which is what keeps the two
// locks from being held together. A lock that fails gives an error, not a false consent, so the
// caller can tell a refusal from a state it could not read.
Outcome<bool> external_consent(CompanionsState& state) {
    const auto guard = TRY_MAP(lock_companions(state), hub::message_of);
    return guard->consents.consents.external_context;
}

// The window is checked first, then the argument is parsed, and the consent is read last, so a
// malformed call never takes the companions lock. The consent goes in as a plain bool; a false one
// is not an error here but is left to the context to answer.
Outcome<ExternalContextView> offer_windows(const Call& call, ExternalContextState& context, CompanionsState& state) {
    TRY_VOID(require_main_window(call));
    const auto guide = TRY(call.arg<ExternalDestination>("guide"));
    return context.offer_windows(TRY(external_consent(state)), guide);
}

// Follows the same order as offer_windows, with the candidate read as plain text and handed on
// without a check of its own.
Outcome<ExternalContextView> choose_window(const Call& call, ExternalContextState& context, CompanionsState& state) {
    TRY_VOID(require_main_window(call));
    const auto guide = TRY(call.arg<ExternalDestination>("guide"));
    const auto candidate = TRY(call.arg<std::string>("candidate"));
    return context.choose_window(TRY(external_consent(state)), guide, candidate);
}

// Reads the consent afresh for each observation, so one withdrawn since the window was chosen
// reaches the context as false.
Outcome<ObservationView> observe(const Call& call, ExternalContextState& context, CompanionsState& state) {
    TRY_VOID(require_main_window(call));
    const auto guide = TRY(call.arg<ExternalDestination>("guide"));
    const auto token = TRY(call.arg<std::string>("token"));
    return context.observe(TRY(external_consent(state)), guide, token);
}

Outcome<ExternalContextView> end_session(const Call& call, ExternalContextState& context, CompanionsState& state) {
    TRY_VOID(require_main_window(call));
    // Clearing comes before the consent is read because that read can fail: the session is then
    // already over, even though the command answers with an error.
    context.clear();
    return session_ended_view(TRY(external_consent(state)));
}

Outcome<DestinationOpening> open_destination(const Call& call, platform::ProcessLauncher& launcher,
                                             platform::Environment& environment) {
    TRY_VOID(require_main_window(call));
    const auto destination = TRY(call.arg<ExternalDestination>("destination"));
    // A page that does not open is still a successful command: the answer has opened false and
    // carries the notice text, and on success the notice is empty.
    const bool opened = open_settings_page(launcher, environment, destination);
    return DestinationOpening{
        destination, opened, opened ? std::nullopt : std::optional<std::string>(notice::text(notice::page_not_opened))};
}

// The state on the platform's window gate and control reader, whose readings wait on the
// monotonic clock.
std::expected<void, std::string> start_external_context(const hub::StartContext& start) {
    const platform::Ports& ports = start.ports;
    // Both ports are required; without either one the start fails with this message and no context
    // is managed.
    if (!ports.window_gate || !ports.control_reader)
        return std::unexpected(std::string("the platform gives no window gate or control reader"));
    // The reader and the context share one clock object, so their times can be compared.
    const auto clock = std::make_shared<MonotonicClock>();
    auto context = std::make_shared<ExternalContextState>(
        ports.window_gate, std::make_shared<TimedReader>(ports.control_reader, clock), clock);
    // The same object is registered twice, first as the withdrawal interface and then as the
    // context itself. The order matters: the second call moves the pointer away, so the first has
    // to copy it before that.
    TRY_VOID(start.manage<ExternalContextWithdrawal>(context));
    return start.manage(std::move(context));
}

// The exit drops the reading session and the windows offered, as a withdrawn consent does.
void clear_external_context_for_exit(const hub::AppHandle& app, std::vector<std::string>& /*failures*/) {
    // The lookup finds nothing if the context was never managed, and the exit then has nothing to
    // clear.
    if (auto context = app.states().find<ExternalContextState>()) context->clear();
}

}  // namespace

// Every handler above calls this before anything else, so a call from another window neither reads
// the consent nor changes the session. The message is rendered to text here because the error type
// is a plain string.
std::expected<void, std::string> require_main_window(const Call& call) {
    if (call.origin().window != hub::main_window_label)
        return std::unexpected(render(Message::key("backend.companions.main.thisWindowCannotCommand")));
    return {};
}

// The command names are template arguments and have to be those listed in companions_contract. The
// first four handlers take the context and the companions state; the last takes the launcher and
// the environment, hence its other binding.
void attach_external_commands(hub::CommandRegistry::Module& module) {
    on_context.attach<companions_contract, "companions_external_offer_windows">(module, offer_windows);
    on_context.attach<companions_contract, "companions_external_choose_window">(module, choose_window);
    on_context.attach<companions_contract, "companions_external_observe">(module, observe);
    on_context.attach<companions_contract, "companions_external_end_session">(module, end_session);
    on_opener.attach<companions_contract, "companions_external_open_destination">(module, open_destination);
}

// constinit makes the compiler reject a descriptor that would need run-time initialization, so
// code running during static initialization can already read it.
constinit const hub::ModuleDescriptor external_context_descriptor{
    .name = "companions external context",
    .start = start_external_context,
    .exit = {.wind_down = {70, clear_external_context_for_exit}},
};

}  // namespace zelvo::companions
