/*
 * Turns an observed audio topology into the snapshot the interface gets, and replaces the
 * authority's shared tables that lead from candidate keys back to real endpoints and applications.
 * build_snapshot does both under one lock, so the keys in the snapshot and the keys in the tables
 * belong to the same revision. The capability table is made separately and passed in. The
 * Bluetooth functions come after the build: they derive keys from the snapshot's revision and
 * overwrite the section and the capability that the build put there.
 */
#include "modules/audio_routing/routing_snapshot.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text_case.hpp"
#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/authority_state.hpp"
#include "modules/audio_routing/routing_outcome.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_routing {

// --- JSON forms ---

std::vector<DefaultRole> default_roles_of(const std::vector<platform::AudioRole>& roles) {
    // Order and repeats of the input are kept. The switch has no default label, so a value outside
    // the three roles adds nothing, and a compiler that checks switches can point here when a role
    // is added.
    std::vector<DefaultRole> out;
    out.reserve(roles.size());
    for (const platform::AudioRole role : roles) {
        switch (role) {
            case platform::AudioRole::Console: out.push_back(DefaultRole::Console); break;
            case platform::AudioRole::Multimedia: out.push_back(DefaultRole::Multimedia); break;
            case platform::AudioRole::Communications: out.push_back(DefaultRole::Communications); break;
        }
    }
    return out;
}
// The shape of the output comes from the json_record and json_enum tables in the header; a new
// field is added there, not here.
json::Value serialize(const AudioRoutingSnapshot& snapshot) { return json::to_value(snapshot); }

// --- capabilities and the Bluetooth section ---

namespace {

RoutingCapability available(std::string detail) { return {RoutingCapabilityState::Available, std::move(detail)}; }
RoutingCapability blocked(std::string detail) { return {RoutingCapabilityState::Blocked, std::move(detail)}; }

// The member pointer picks which entry of the probe to test, so one function serves both
// mutations. An entry counts when it is both available and marked internal_api: available = true
// with internal_api = false gives false, as does having no probe at all.
bool probe_offers(const std::optional<PolicyCapabilities>& probe, PolicyCapability PolicyCapabilities::*entry) {
    if (!probe) return false;
    const PolicyCapability& capability = (*probe).*entry;
    return capability.available && capability.internal_api;
}

}  // namespace

// Read-back follows the application entry, not the default-output one. With a probe that offers
// default_output but not application_output, default_output_mutation is Available while
// per_application_output_mutation and routing_read_back are both Blocked. The other five entries
// do not depend on the probe; bluetooth_inventory starts Blocked and is rewritten by
// apply_bluetooth_inventory.
RoutingCapabilities routing_capabilities(const std::optional<PolicyCapabilities>& probe) {
    const bool default_output = probe_offers(probe, &PolicyCapabilities::default_output);
    const bool application_output = probe_offers(probe, &PolicyCapabilities::application_output);
    return {
        .endpoint_discovery = available("Explicit, one-shot endpoint discovery is available."),
        .bluetooth_inventory = blocked("Bluetooth inventory is requested only by the explicit manual refresh."),
        .application_observation = available("Active render sessions are observed only during explicit refresh."),
        .default_output_mutation =
            default_output ? available("The contained one-shot helper can apply and verify default-output roles.")
                           : blocked("The contained default-output policy capability is unavailable."),
        .per_application_output_mutation =
            application_output
                ? available("The contained helper can revalidate a live application and apply its output policy.")
                : blocked("The contained per-application output policy capability is unavailable."),
        .routing_read_back =
            application_output
                ? available("The helper reads back every application route and every mutation result.")
                : blocked("Routing read-back is unavailable because the contained policy helper is unavailable."),
        .windows_settings_fallback = available("Only the sound settings pages this build knows can be opened."),
        .per_application_capture_enforcement = {RoutingCapabilityState::Unsupported,
                                                "The system offers no supported way to enforce a capture endpoint "
                                                "in an arbitrary application."},
    };
}

BluetoothInventorySection bluetooth_inventory_not_requested() {
    return {
        BluetoothInventoryState::NotRequested, i18n::translate("backend.audioRouting.bluetoothInventoryIsOnly"), {}};
}

// Expects a snapshot that build_snapshot has already filled, because its revision goes into the
// device keys. The section and the capability are replaced, but the warning is appended, so
// applying two partial results to one snapshot leaves two warnings.
void apply_bluetooth_inventory(const AudioRoutingAuthority& authority, AudioRoutingSnapshot& snapshot,
                               const BluetoothInventoryResult& result) {
    std::vector<BluetoothDeviceEntry> devices;
    for (const auto& device : result.devices) {
        // The device key goes into the derivation and is not copied to the entry, so the interface
        // sees the derived key in its place.
        const std::string_view parts[] = {device.device_key};
        devices.push_back({authority.derive_candidate_key("bluetooth", snapshot.revision, parts), device.display_name,
                           device.paired, device.connected, device.active_for_audio});
    }
    snapshot.bluetooth_inventory = {
        result.partial ? BluetoothInventoryState::Partial : BluetoothInventoryState::Complete, result.detail,
        std::move(devices)};
    // A partial inventory still makes the capability Available, since the discovery did run; the
    // gap shows in the section's state, in this detail text and in the warning below.
    snapshot.capabilities.bluetooth_inventory =
        available(result.partial ? "Bluetooth state discovery completed with Unknown-first partial evidence."
                                 : "Explicit, one-shot Bluetooth state discovery completed.");
    if (result.partial)
        snapshot.warnings.push_back(
            {"partial_bluetooth_inventory", i18n::translate("backend.audioRouting.windowsDidNotReturn2")});
}

// Replaces the whole section with an empty device list, so devices applied earlier are dropped.
// Endpoints, applications and the other capabilities stay as built: a failed inventory does not
// spoil the rest of the snapshot.
void mark_bluetooth_inventory_unavailable(AudioRoutingSnapshot& snapshot) {
    snapshot.bluetooth_inventory = {
        BluetoothInventoryState::Unavailable, i18n::translate("backend.audioRouting.bluetoothInventoryWasNot"), {}};
    snapshot.capabilities.bluetooth_inventory =
        blocked("One-shot Bluetooth state discovery was unavailable; active MMDevice discovery remains independent.");
    snapshot.warnings.push_back(
        {"bluetooth_inventory_unavailable", i18n::translate("backend.audioRouting.couldNotConfirmBluetooth")});
}

// --- building ---

namespace {

// The sessions of one live process run (process id, start time), as first seen.
struct Observation {
    // Identity and display name are set once, when the run is first met; the endpoint set and the
    // count below grow with its sessions.
    ApplicationIdentity identity;
    std::string display_name;
    // A set, because several sessions of one run may play on the same endpoint, and because its
    // order is the ascending order the snapshot promises.
    std::set<std::string> endpoint_keys;
    std::uint64_t session_count = 0;
};

// System-sounds sessions are gathered here whatever process they report, so they end up as a
// single application entry.
struct SystemSoundsGroup {
    std::set<std::string> endpoint_keys;
    std::uint64_t session_count = 0;
};

using ProcessRun = std::pair<std::uint32_t, std::uint64_t>;

// Sorts by lower-cased display name, then by candidate key. The lower-cased names are computed
// once up front rather than in every comparison. For "Zed", "app" and "App" the pairs are ("zed",
// 0), ("app", 1), ("app", 2): the last two tie on the name, so their candidate keys decide, and
// "Zed" comes last.
void sort_applications(std::vector<AudioRoutingApplication>& applications) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    for (std::size_t i = 0; i < applications.size(); ++i)
        keys.emplace_back(unicode_lower(applications[i].display_name), i);
    // The comparison reads candidate keys from applications through the index, so nothing may be
    // moved out of that vector until the sort is done.
    std::ranges::stable_sort(keys, [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return applications[a.second].candidate_key < applications[b.second].candidate_key;
    });
    std::vector<AudioRoutingApplication> sorted;
    // Each index occurs once in keys, so no element is moved from twice.
    for (const auto& [name, index] : keys) sorted.push_back(std::move(applications[index]));
    applications = std::move(sorted);
}

std::vector<std::string> ascending(const std::set<std::string>& keys) { return {keys.begin(), keys.end()}; }

}  // namespace

// Works in three passes: endpoints get keys, sessions are grouped by process run, and the groups
// become applications. The method is const yet has a lasting effect: through shared_ it replaces
// the authority's state. A poor session does not fail the build; it is counted and reported as a
// warning.
std::expected<AudioRoutingSnapshot, std::string> AudioRoutingAuthority::build_snapshot(
    const AudioTopology& topology, RoutingCapabilities capabilities, platform::AudioTopologyPort& port) const {
    // Kept until the function returns, so reading the old revision and storing the new one cannot
    // interleave with another build.
    auto state = shared_->state.lock();
    if (!state) return std::unexpected(std::string(authority_unavailable));
    // Adding one to the largest value would wrap to 0 and start handing out revisions that were
    // already used, so the build is refused instead.
    if ((*state)->revision == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected("the audio routing discovery revision was exhausted");
    const std::uint64_t revision = (*state)->revision + 1;

    AudioRoutingSnapshot snapshot;
    snapshot.revision = revision;
    // The new tables are filled aside and moved into the shared state when complete; an exception
    // on the way leaves the previous revision in force.
    AuthorityState next{revision, {}, {}};
    // Leads from the topology's endpoint id to the key just derived for it, which is how the
    // sessions below find their endpoint.
    std::map<std::string, std::string, std::less<>> key_of_endpoint;
    for (const auto& endpoint : topology.endpoints) {
        const std::string_view parts[] = {endpoint.id, direction_word(endpoint.flow)};
        std::string key = derive_candidate_key("endpoint", revision, parts);
        key_of_endpoint[endpoint.id] = key;
        next.endpoints[key] = {endpoint.id, endpoint_reference(endpoint.id), endpoint.flow};
        // The key is moved here, after the two maps have taken their copies; a later use of it in
        // this loop would find a moved-from string.
        snapshot.endpoints.push_back({std::move(key), endpoint_display_name(endpoint.name, endpoint.id, endpoint.flow),
                                      endpoint.flow, endpoint.default_roles});
    }
    // However many warnings the topology carries, the snapshot gets one general warning for them.
    if (!topology.warnings.empty())
        snapshot.warnings.push_back(
            {"partial_windows_snapshot", i18n::translate("backend.audioRouting.windowsDidNotReturn")});
    const std::string system_sounds_name = i18n::translate("backend.audioRouting.systemSounds");

    // Counts sessions left out for one of three reasons: unknown endpoint, process id 0, or an
    // identity that could not be resolved.
    std::uint64_t omitted = 0;
    SystemSoundsGroup system_sounds;
    std::map<ProcessRun, Observation> observations;  // ascending (process id, start time)
    for (const auto& session : topology.sessions) {
        // A session whose endpoint is not in this topology has no key to be shown under, so it is
        // left out.
        const auto endpoint_key = key_of_endpoint.find(session.endpoint_id);
        if (endpoint_key == key_of_endpoint.end()) {
            ++omitted;
            continue;
        }
        // Tested before the process id, so a system-sounds session with process id 0 is counted
        // here rather than omitted.
        if (session.system_sounds) {
            system_sounds.endpoint_keys.insert(endpoint_key->second);
            ++system_sounds.session_count;
            continue;
        }
        if (session.process_id == 0) {
            ++omitted;
            continue;
        }
        // Resolved for each session, even when its process id was seen before, because the start
        // time is needed to tell which run the session belongs to.
        auto live = resolve_application_identity(port, session.process_id, session.display_name);
        if (!live) {
            ++omitted;
            continue;
        }
        // The start time is part of the key because process ids are reused. Sessions of process
        // 4120 started at 100, 100 and 250 give two observations: one with two sessions, one with
        // a single session. first is true just when a new entry was inserted.
        auto [observation, first] = observations.try_emplace({session.process_id, live->creation_time_100ns});
        if (first) {
            // The first session names the application; display names of later sessions in the same
            // run are not used.
            observation->second.identity = std::move(live->identity);
            observation->second.display_name = application_display_name(session.display_name);
        }
        observation->second.endpoint_keys.insert(endpoint_key->second);
        // Counts sessions, not endpoints: three sessions spread over two endpoints give a count of
        // 3 and two endpoint keys.
        ++observation->second.session_count;
    }
    if (omitted != 0) {
        snapshot.warnings.push_back(
            {"unverified_application_omitted", i18n::translate_with("backend.audioRouting.sessionSWereOmitted",
                                                                    {{"identityOmissions", std::to_string(omitted)}})});
    }

    for (auto& [run, observation] : observations) {
        // The two strings are named locals because parts holds views into them; temporaries would
        // be gone before the key is derived.
        const std::string process_id = std::to_string(run.first);
        const std::string start_time = std::to_string(run.second);
        const std::string_view parts[] = {process_id, start_time};
        std::string key = derive_candidate_key("application", revision, parts);
        // The identity, start time and process id go into the authority's table and not into the
        // snapshot, where the application is known by its key. The identity is copied, and the
        // endpoint set is turned into a list twice, once for each side.
        next.applications[key] = {observation.identity, run.second, ascending(observation.endpoint_keys), run.first};
        snapshot.applications.push_back({std::move(key), std::move(observation.display_name),
                                         ascending(observation.endpoint_keys), observation.session_count,
                                         ApplicationIdentityState::LiveProcessVerified, true});
    }
    // No entry is made in next.applications, so this key leads to no process, which matches the
    // false given for routable. The fixed part stands in for the process id and start time used
    // above.
    if (system_sounds.session_count > 0) {
        const std::string_view parts[] = {"well-known"};
        snapshot.applications.push_back({derive_candidate_key("system-sounds", revision, parts), system_sounds_name,
                                         ascending(system_sounds.endpoint_keys), system_sounds.session_count,
                                         ApplicationIdentityState::SystemSounds, false});
    }
    // Runs after the system-sounds entry is added, so that entry is sorted among the others by its
    // translated name.
    sort_applications(snapshot.applications);

    **state = std::move(next);  // published: every key of the previous revision is stale now
    // The base on which apply_bluetooth_inventory or mark_bluetooth_inventory_unavailable may
    // build afterwards.
    snapshot.bluetooth_inventory = bluetooth_inventory_not_requested();
    snapshot.capabilities = std::move(capabilities);
    snapshot.provenance = TRY(routing_provenance());
    return snapshot;
}

}  // namespace zelvo::audio_routing
