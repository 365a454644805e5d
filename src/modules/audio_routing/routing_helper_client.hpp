#pragma once
// The hub's side of the routing helper: the one place that starts ZelvoAudioRoutingHelper.
// Each call checks the helper file against its integrity record and the digest this build
// pins, starts the helper for exactly one operation inside a kill-on-close boundary, sends
// the sealed request, supervises the helper under a fixed time limit, reads and opens the
// sealed answer and checks that it answers this request.
//
// The file that is hashed is the file that runs: it is opened once, hashed through that
// descriptor and executed from it. The session key reaches the helper only through the
// helper's own environment list, never the hub's, and every copy of it is wiped after the call.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "modules/audio_routing/routing_authority.hpp"
#include "modules/audio_routing/routing_helper_outcome.hpp"
#include "modules/audio_routing/routing_protocol.hpp"
#include "modules/audio_routing/wait_timing.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::audio_routing {

// Where the helper and its integrity record are staged under the resource directory.
inline constexpr std::string_view helper_executable_path = "resources/engines/audio-routing/ZelvoAudioRoutingHelper";
inline constexpr std::string_view helper_record_path = "resources/engines/audio-routing/ZelvoAudioRoutingHelper.sha256";
inline constexpr std::chrono::milliseconds helper_time_limit{5000};
inline constexpr std::chrono::milliseconds helper_poll_interval{20};

// The helper's SHA-256 as this build staged it beside the program (64 lower-case digits).
[[nodiscard]] std::string_view pinned_helper_digest();

// What a helper run needs of the hub: the launcher, the resource directory (an error text
// when the program's own folder could not be found), the pinned digest, a clock and a pause
// for the supervision, and the generator for the key and the nonce.
struct RoutingHelperClient {
    std::shared_ptr<platform::ProcessLauncher> launcher;
    std::expected<std::filesystem::path, std::string> resource_folder;
    std::string pinned_digest{pinned_helper_digest()};
    WaitTiming timing{};
    RandomSource* random = &system_random();
};

// The absolute path of `relative` under the resource directory; it must name an existing
// regular file.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_internal_resource(
    const RoutingHelperClient& client, std::string_view relative);

// Checks a parsed answer against the request it should answer.
[[nodiscard]] RoutingHelperOutcome check_routing_response(const RoutingResponse& response,
                                                          const RoutingRequest& request);

// One helper run for one operation, under the helper coordinator. Blocking: at most the time
// limit after the request was written, plus the integrity check.
[[nodiscard]] RoutingHelperOutcome run_routing_helper_request(
    const RoutingHelperClient& client, Poisonable<AudioRoutingAuthority::Coordination>& coordinator,
    RoutingOperation operation);

}  // namespace zelvo::audio_routing
