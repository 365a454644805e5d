#include "modules/audio_routing/routing_outcome.hpp"

#include <utility>

#include "core/json_write.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_routing {

json::Value serialize(const AudioRoutingOutcome& outcome) { return json::to_value(outcome); }

namespace {

// A missing policy: the server keeps no output per application without stream-restore, while a
// default output needs only a current default for each role and the server's control of it.
std::string policy_unavailable_message(RoutingAsk asked) {
    switch (asked) {
        case RoutingAsk::DefaultOutput: return i18n::translate("backend.audioRouting.noDefaultOutputControl");
        case RoutingAsk::ApplicationOutput: return i18n::translate("backend.audioRouting.noStreamRestore");
        case RoutingAsk::Probe: break;
    }
    return i18n::translate("backend.audioRouting.noRoutingOnThisSystem");
}

}  // namespace

std::string change_failure_message(std::string_view code, bool rollback_failed, RoutingAsk asked) {
    if (rollback_failed) return i18n::translate("backend.audioRouting.changeFailedAndWindows");
    if (code == "endpoint_not_found") return i18n::translate("backend.audioRouting.chosenOutputGone");
    if (code == "policy_unavailable") return policy_unavailable_message(asked);
    if (code == "unsupported_platform") return i18n::translate("backend.audioRouting.noRoutingOnThisSystem");
    if (code == "verification_failed") return i18n::translate("backend.audioRouting.changeNotConfirmed");
    if (code == "stale_application_identity") return i18n::translate("backend.audioRouting.applicationChanged");
    return i18n::translate("backend.audioRouting.helperRefusedChange");
}

AudioRoutingOutcome failed_change_outcome(std::uint64_t expected_revision,
                                          std::optional<std::string> desired_endpoint_key, const RoutingError& error,
                                          RoutingAsk asked) {
    return {
        .revision = expected_revision,
        .state = error.rollback_failed ? AudioRoutingOutcomeState::RollbackFailed : AudioRoutingOutcomeState::Rejected,
        .desired_endpoint_key = std::move(desired_endpoint_key),
        .observed_endpoint_key = std::nullopt,
        .policy_applied = false,
        .verified = false,
        .message = change_failure_message(error.code, error.rollback_failed, asked)};
}

}  // namespace zelvo::audio_routing
