/*
 * Reads and changes the default audio endpoints and the output route stored for a process, through
 * policy objects obtained from the port. Both kinds of change take the same path: check the
 * request, record the present values, write role by role, read the state back and compare. A write
 * counts as done only if the read-back shows it; otherwise the recorded values are written again
 * and checked in turn. The failure kind tells whether that undo held (ChangeNotConfirmed) or not
 * (RestoreFailed). Routes are stored as device paths, while callers see plain endpoint ids, so
 * each route is converted on its way in and out.
 */
#include "modules/audio_routing/policy_operations.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/result.hpp"
#include "core/text.hpp"
#include "modules/audio_routing/audio_topology.hpp"

namespace zelvo::audio_routing {
namespace {

using platform::AudioFailureKind;
using platform::AudioRole;
using platform::DataFlow;
using platform::WindowsAudioFailure;

// Stands before the endpoint id in a stored route, with one of the two suffixes below after it.
constexpr std::string_view device_path_prefix = "\\\\?\\SWD#MMDEVAPI#";
constexpr std::string_view render_suffix = "#{e6327cad-dcec-4949-ae8a-991e976a79d2}";
// Only removed when reading a stored route; endpoint_device_path writes the render suffix.
constexpr std::string_view capture_suffix = "#{2eef81be-33fa-4800-9670-1cd474972c3f}";
// The position matters: the arrays of previous routes hold the console route at 0 and the
// multimedia route at 1, matching this order.
constexpr std::array<AudioRole, 2> route_roles{AudioRole::Console, AudioRole::Multimedia};

// Leaves the third field empty. Only the rollback_failed helpers fill it, with the reason why the
// undo failed.
WindowsAudioFailure failure(AudioFailureKind kind, std::string detail = {}) { return {kind, std::move(detail), {}}; }

WindowsAudioFailure call_failed(const platform::AudioCallError& error) {
    return failure(AudioFailureKind::WindowsCallFailed, platform::describe(error));
}

// Converts by number, so the two enumerations must give the same role the same value. Renumbering
// either one would silently change a different role.
AudioRole to_audio_role(DefaultRole role) { return static_cast<AudioRole>(std::to_underlying(role)); }

// The pointer refers into the given vector and is valid only as long as that vector lives
// unchanged. It is null when no endpoint has the id.
const StateEndpoint* find_endpoint(const std::vector<StateEndpoint>& state, std::string_view id) {
    const auto found = std::ranges::find(state, id, &StateEndpoint::id);
    return found == state.end() ? nullptr : &*found;
}

bool is_default_of(const StateEndpoint& endpoint, AudioRole role) {
    return std::ranges::find(endpoint.default_roles, role) != endpoint.default_roles.end();
}

// Takes the first endpoint of this direction that carries the role, or nothing if the role has no
// default there.
std::optional<std::string> current_default_endpoint(const std::vector<StateEndpoint>& state, DataFlow flow,
                                                    AudioRole role) {
    for (const auto& endpoint : state) {
        if (endpoint.flow == flow && is_default_of(endpoint, role)) return endpoint.id;
    }
    return std::nullopt;
}

// What a role pointed to before the change, kept so that restore_default_roles can write it back.
struct PreviousDefault {
    AudioRole role;
    std::string endpoint_id;
};

// Puts the applied roles back to their previous defaults and checks that they show again;
// always a failure: the change did not hold (ChangeNotConfirmed), or neither did the undo.
WindowsAudioFailure restore_default_roles(platform::AudioTopologyPort& port, platform::DefaultDevicePolicy& policy,
                                          const std::vector<PreviousDefault>& previous,
                                          const std::vector<AudioRole>& applied, std::string why) {
    // The very first write failed, so there is nothing to undo and the system is not read again.
    if (applied.empty()) return failure(AudioFailureKind::ChangeNotConfirmed, std::move(why));
    auto was_applied = [&](AudioRole role) { return std::ranges::find(applied, role) != applied.end(); };
    auto rollback_failed = [&](std::string restore) {
        // Copies the original cause instead of moving it, so a failed undo reports both why the
        // change failed and why the restore did.
        return WindowsAudioFailure{AudioFailureKind::RestoreFailed, why, std::move(restore)};
    };
    // Only applied roles are written back. If Console was set and Multimedia failed, applied holds
    // Console alone and Multimedia is left as it is.
    for (const auto& [role, endpoint_id] : previous) {
        if (!was_applied(role)) continue;
        if (auto set = policy.set_default_endpoint(endpoint_id, role); !set)
            return rollback_failed(platform::describe(set.error()));
    }
    // A successful call is not taken as proof; the state is read afresh and each restored role
    // must show its old endpoint.
    const auto state = read_audio_state(port);
    if (!state) return rollback_failed(state.error().detail);
    for (const auto& [role, endpoint_id] : previous) {
        if (!was_applied(role)) continue;
        const StateEndpoint* endpoint = find_endpoint(*state, endpoint_id);
        if (endpoint == nullptr || !is_default_of(*endpoint, role))
            return rollback_failed("a previous default did not show again");
    }
    return failure(AudioFailureKind::ChangeNotConfirmed, std::move(why));
}

// There are three outcomes: a failed call, no stored route (also when the stored text is blank),
// or the plain endpoint id.
std::expected<std::optional<std::string>, WindowsAudioFailure> read_persisted_route(
    platform::ApplicationRoutePolicy& policy, std::uint32_t process_id, AudioRole role) {
    auto stored = policy.persisted_endpoint(process_id, DataFlow::Render, role);
    if (!stored) return std::unexpected(call_failed(stored.error()));
    if (!*stored) return std::nullopt;
    return endpoint_id_of_route(**stored);
}

// The console and multimedia routes, which must agree.
std::expected<std::optional<std::string>, WindowsAudioFailure> read_application_route(
    platform::ApplicationRoutePolicy& policy, std::uint32_t process_id) {
    const auto console = TRY(read_persisted_route(policy, process_id, AudioRole::Console));
    const auto multimedia = TRY(read_persisted_route(policy, process_id, AudioRole::Multimedia));
    // Two missing routes agree and give an empty result. A difference is an error here, which
    // set_application_output answers with a rollback and read_application_output hands straight to
    // its caller.
    if (console != multimedia)
        return std::unexpected(failure(AudioFailureKind::ChangeNotConfirmed, "console and multimedia routes differ"));
    return console;
}

// A missing id stays missing instead of becoming a path around an empty id.
std::optional<std::string> path_of(const std::optional<std::string>& endpoint_id) {
    if (!endpoint_id) return std::nullopt;
    return endpoint_device_path(*endpoint_id);
}

// Sets both roles back, then checks both read as before; always a failure.
WindowsAudioFailure restore_application_routes(platform::ApplicationRoutePolicy& policy, std::uint32_t process_id,
                                               const std::array<std::optional<std::string>, 2>& previous,
                                               std::string why) {
    auto rollback_failed = [&](std::string restore) {
        return WindowsAudioFailure{AudioFailureKind::RestoreFailed, why, std::move(restore)};
    };
    // Both roles are written back even if only one was changed, or none, because their previous
    // values were both recorded before the first write.
    for (std::size_t i = 0; i < route_roles.size(); ++i) {
        if (auto set =
                policy.set_persisted_endpoint(process_id, DataFlow::Render, route_roles[i], path_of(previous[i]));
            !set)
            return rollback_failed(platform::describe(set.error()));
    }
    // Starts only after both writes, and compares each role with its own previous value, since the
    // two may have differed before the change.
    for (std::size_t i = 0; i < route_roles.size(); ++i) {
        const auto read = read_persisted_route(policy, process_id, route_roles[i]);
        if (!read) return rollback_failed(read.error().detail);
        if (*read != previous[i]) return rollback_failed("a previous route did not show again");
    }
    return failure(AudioFailureKind::ChangeNotConfirmed, std::move(why));
}

}  // namespace

// Reduces the topology to the id, direction and default roles, keeping its order. It serves both
// to validate a request and to verify the outcome, so each call reads the port again.
std::expected<std::vector<StateEndpoint>, WindowsAudioFailure> read_audio_state(platform::AudioTopologyPort& port) {
    const AudioTopology topology = TRY(read_audio_topology(port));
    std::vector<StateEndpoint> state;
    for (const auto& endpoint : topology.endpoints)
        state.push_back({endpoint.id, endpoint.flow, endpoint.default_roles});
    return state;
}

// The id is not checked. endpoint_id_of_route undoes this exactly: the path built for id X gives X
// back.
std::string endpoint_device_path(std::string_view endpoint_id) {
    return std::string(device_path_prefix) + std::string(endpoint_id) + std::string(render_suffix);
}

// Accepts a full device path as well as a plain id, which comes back unchanged.
std::optional<std::string> endpoint_id_of_route(std::string_view stored) {
    if (trim_unicode_whitespace(stored).empty()) return std::nullopt;
    std::string_view id = stored;
    // The prefix has 17 characters, so shorter text can't hold it.
    if (id.size() > 16 && id.starts_with(device_path_prefix)) id.remove_prefix(device_path_prefix.size());
    // Each suffix has 39 characters. The length is taken after the prefix is gone, and at most one
    // suffix is removed.
    if (id.size() > 38) {
        if (id.ends_with(render_suffix)) {
            id.remove_suffix(render_suffix.size());
        } else if (id.ends_with(capture_suffix)) {
            id.remove_suffix(capture_suffix.size());
        }
    }
    return std::string(id);
}

// Tests only whether the port hands out each policy object; nothing is read or changed through
// them.
PolicyCapabilities PortRoutingPolicy::probe_capabilities() {
    const bool default_output = port_.default_device_policy() != nullptr;
    const bool application_output = port_.application_route_policy() != nullptr;
    return {{default_output, true,
             default_output ? "default_output_policy_available" : "default_output_policy_unavailable"},
            {application_output, true,
             application_output ? "application_output_policy_available" : "application_output_policy_unavailable"}};
}

// All checks and reads that can refuse the request come before the first write, so those refusals
// leave the defaults as they were.
std::expected<void, WindowsAudioFailure> PortRoutingPolicy::set_default_output(std::string_view endpoint_id,
                                                                               std::span<const DefaultRole> roles) {
    std::vector<AudioRole> distinct;
    for (DefaultRole role : roles) {
        // Repeated roles are dropped and the first order kept: Console, Multimedia, Console
        // becomes Console, Multimedia. Each role is then written and recorded once.
        if (std::ranges::find(distinct, to_audio_role(role)) == distinct.end()) distinct.push_back(to_audio_role(role));
    }
    if (distinct.empty()) return std::unexpected(failure(AudioFailureKind::NoDefaultRole));

    const auto state = TRY(read_audio_state(port_));
    const StateEndpoint* endpoint = find_endpoint(state, endpoint_id);
    if (endpoint == nullptr)
        return std::unexpected(failure(AudioFailureKind::EndpointNotFound, std::string(endpoint_id)));
    // The direction comes from the endpoint itself, so the previous defaults are looked up among
    // endpoints of the same direction.
    const DataFlow flow = endpoint->flow;
    std::vector<PreviousDefault> previous;
    for (AudioRole role : distinct) {
        auto current = current_default_endpoint(state, flow, role);
        // A role without a current default could not be put back later, so the change is refused
        // before it starts.
        if (!current) return std::unexpected(failure(AudioFailureKind::PolicyUnavailable, "a role has no default"));
        previous.push_back({role, std::move(*current)});
    }
    const auto policy = port_.default_device_policy();
    if (!policy) return std::unexpected(failure(AudioFailureKind::PolicyUnavailable, "no default-device policy"));

    std::vector<AudioRole> applied;
    for (AudioRole role : distinct) {
        if (auto set = policy->set_default_endpoint(endpoint_id, role); !set)
            return std::unexpected(
                restore_default_roles(port_, *policy, previous, applied, platform::describe(set.error())));
        // Added only after the write succeeded, so a role whose write failed is not part of the
        // rollback.
        applied.push_back(role);
    }
    const auto after = read_audio_state(port_);
    if (!after) return std::unexpected(restore_default_roles(port_, *policy, previous, applied, after.error().detail));
    // Looked up again in the new state, since the endpoint may have vanished during the change; a
    // missing one counts as not verified.
    const StateEndpoint* changed = find_endpoint(*after, endpoint_id);
    const bool verified = changed != nullptr && changed->flow == flow &&
                          std::ranges::all_of(distinct, [&](AudioRole role) { return is_default_of(*changed, role); });
    if (!verified)
        return std::unexpected(
            restore_default_roles(port_, *policy, previous, applied, "a role did not show the endpoint"));
    return {};
}

std::expected<std::optional<std::string>, WindowsAudioFailure> PortRoutingPolicy::read_application_output(
    std::uint32_t process_id) {
    const auto policy = port_.application_route_policy();
    if (!policy) return std::unexpected(failure(AudioFailureKind::PolicyUnavailable, "no application route policy"));
    return read_application_route(*policy, process_id);
}

std::expected<std::optional<std::string>, WindowsAudioFailure> PortRoutingPolicy::set_application_output(
    std::uint32_t process_id, const std::optional<std::string>& endpoint_id) {
    // Without an endpoint id there is nothing to look up, and the missing route is written for
    // both roles. A given id must name a render endpoint, because the routes are stored for that
    // direction.
    if (endpoint_id) {
        const auto state = TRY(read_audio_state(port_));
        const StateEndpoint* endpoint = find_endpoint(state, *endpoint_id);
        if (endpoint == nullptr) return std::unexpected(failure(AudioFailureKind::EndpointNotFound, *endpoint_id));
        if (endpoint->flow != DataFlow::Render)
            return std::unexpected(failure(AudioFailureKind::EndpointFlowMismatch, *endpoint_id));
    }
    const auto policy = port_.application_route_policy();
    if (!policy) return std::unexpected(failure(AudioFailureKind::PolicyUnavailable, "no application route policy"));
    // The roles are read one by one and not through read_application_route, which would refuse
    // routes that already differ. Such a state must be accepted here, and restored as it was if
    // the change fails. Console comes first, to match route_roles.
    const std::array<std::optional<std::string>, 2> previous{
        TRY(read_persisted_route(*policy, process_id, AudioRole::Console)),
        TRY(read_persisted_route(*policy, process_id, AudioRole::Multimedia))};

    for (AudioRole role : route_roles) {
        if (auto set = policy->set_persisted_endpoint(process_id, DataFlow::Render, role, path_of(endpoint_id)); !set)
            return std::unexpected(
                restore_application_routes(*policy, process_id, previous, platform::describe(set.error())));
    }
    // Also fails when the two roles read back differently, so a change that reached only one of
    // them is rolled back.
    auto route = read_application_route(*policy, process_id);
    if (!route) return std::unexpected(restore_application_routes(*policy, process_id, previous, route.error().detail));
    // Compares plain ids exactly. When the route was to be removed, both sides must be empty.
    if (*route != endpoint_id)
        return std::unexpected(
            restore_application_routes(*policy, process_id, previous, "the route read back differs"));
    return std::move(*route);
}

}  // namespace zelvo::audio_routing
