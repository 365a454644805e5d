/*
 * Reads endpoints, sessions and default roles through a topology port into one sorted
 * AudioTopology, and turns audio failures into display text. A read first collects the default
 * endpoint of each flow and role, then walks render and capture endpoints, matching each against
 * those defaults and reading sessions under the render ones. Failures that cost a single detail
 * become warnings in the shared topology, while a failed begin, endpoint count or endpoint id ends
 * the read with an error. Sorting comes last, so warnings keep the order in which the port was
 * walked.
 */
#include "modules/audio_routing/audio_topology.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::audio_routing {
namespace {

using platform::AudioCallError;
using platform::AudioFailureKind;
using platform::AudioRole;
using platform::DataFlow;
using platform::WindowsAudioFailure;

// This order becomes the order of an endpoint's default_roles, since defaults are collected and
// later matched in sequence.
constexpr std::array<AudioRole, 3> roles_in_order{AudioRole::Console, AudioRole::Multimedia, AudioRole::Communications};

// Wraps a port error as a WindowsCallFailed failure, with the described call as detail and the
// restore detail left empty.
WindowsAudioFailure windows(const AudioCallError& error) {
    return {AudioFailureKind::WindowsCallFailed, platform::describe(error), {}};
}

std::string error_text(const AudioCallError& error) { return display_text(windows(error)); }

// One answer from the default lookup; an endpoint that is default for several roles has one record
// per role.
struct DefaultRecord {
    DataFlow flow;
    AudioRole role;
    std::string id;
};

// Yields the trimmed text, or nothing when it is blank, so callers can fall through to their next
// source of a name.
std::optional<std::string> named(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Tries sources from most to least specific: the session's own name, the system sounds label, the
// stem of the process image, then the process number. The last step always yields text, which
// keeps the display name from being empty.
std::string session_display_name(platform::AudioTopologyPort& port, const platform::SessionDetails& details,
                                 std::uint32_t process_id) {
    if (details.display_name) {
        if (auto name = named(*details.display_name)) {
            // A leading '@' marks an indirect string, a reference to a resource and not readable
            // text. If loading it fails, or gives a blank or another '@' reference, the name is
            // dropped and the later sources are tried.
            if (!name->starts_with('@')) return *name;
            if (auto loaded = port.load_indirect_string(*name)) {
                const std::string_view text(loaded->c_str());  // up to its first zero character
                if (auto resolved = named(text); resolved && !resolved->starts_with('@')) return *resolved;
            }
        }
    }
    if (details.system_sounds) return "System Sounds";
    if (process_id != 0) {
        if (auto image = port.process_image_path(process_id)) {
            // The stem drops folder and extension, so "/opt/tools/player.bin" gives "player". A
            // path may hold bytes that are not UTF-8; such a stem is passed over and process 42
            // shows as "Process 42".
            const std::string stem = std::filesystem::path(*image).stem().string();
            if (!stem.empty() && is_valid_utf8(stem)) return stem;
        }
    }
    return fmt::format("Process {}", process_id);
}

// The finite check must come before the clamp, because NaN compares false with both bounds and
// would pass through it. A peak of 1.3 becomes 1.0, while infinity becomes absent.
std::optional<float> clamped_peak(std::optional<float> peak) {
    if (!peak || !std::isfinite(*peak)) return std::nullopt;
    return std::clamp(*peak, 0.0f, 1.0f);
}

// Never fails the whole read: a failed count costs this endpoint its sessions and adds one
// warning.
void read_sessions(platform::AudioTopologyPort& port, const std::string& endpoint_id, AudioTopology& topology) {
    const auto count = port.count_sessions(endpoint_id);
    if (!count) {
        topology.warnings.push_back(
            fmt::format("Could not inspect sessions on {}: {}", endpoint_id, error_text(count.error())));
        return;
    }
    for (std::size_t index = 0; index < *count; ++index) {
        auto identity = port.session_identity(endpoint_id, index);
        if (!identity) {
            // Sessions can vanish between the count and this call. With a count of 3 and a failure
            // at index 1, sessions 0 and 2 are still listed.
            topology.warnings.push_back(fmt::format("Audio session {} on {} changed during refresh: {}", index,
                                                    endpoint_id, error_text(identity.error())));
            continue;
        }
        const auto details = port.session_details(endpoint_id, index);
        topology.sessions.push_back({endpoint_id, std::move(identity->session_id), std::move(identity->instance_id),
                                     session_display_name(port, details, identity->process_id), identity->process_id,
                                     details.system_sounds, details.volume, details.muted, clamped_peak(details.peak)});
    }
}

// Appends the endpoints of one flow. Without a count or an id nothing can be listed reliably, so
// those errors are returned; name and volume errors only add warnings.
std::expected<void, WindowsAudioFailure> read_flow_endpoints(platform::AudioTopologyPort& port, DataFlow flow,
                                                             const std::vector<DefaultRecord>& defaults,
                                                             AudioTopology& topology) {
    const auto count = port.count_endpoints(flow);
    if (!count) return std::unexpected(windows(count.error()));
    for (std::size_t index = 0; index < *count; ++index) {
        auto id = port.endpoint_id(flow, index);
        if (!id) return std::unexpected(windows(id.error()));
        // The id stands in as the name until a name that is not blank replaces it below.
        TopologyEndpoint endpoint{*id, *id, flow, {}, std::nullopt, std::nullopt};
        if (auto name = port.endpoint_name(*id); !name) {
            topology.warnings.push_back(
                fmt::format("Could not read endpoint name for {}: {}", *id, error_text(name.error())));
        } else if (!trim_unicode_whitespace(*name).empty()) {
            endpoint.name = std::move(*name);
        }
        if (auto volume = port.endpoint_volume(*id); !volume) {
            topology.warnings.push_back(
                fmt::format("Endpoint {} has no volume control: {}", *id, error_text(volume.error())));
        } else {
            endpoint.volume = volume->level;
            endpoint.muted = volume->muted;
        }
        // Flow and id must both match. A default whose id is not among the enumerated endpoints is
        // attached to none.
        for (const auto& record : defaults) {
            if (record.flow == flow && record.id == *id) endpoint.default_roles.push_back(record.role);
        }
        topology.endpoints.push_back(std::move(endpoint));
        if (flow == DataFlow::Render) read_sessions(port, *id, topology);
    }
    return {};
}

// Sorts index keys instead of the items, so each name is lower-cased once and not at every
// comparison. The comparators look back into the topology by index, so items may be moved out only
// after the sort has finished.
void sort_topology(AudioTopology& topology) {
    auto keyed = [](auto& items, auto key) {
        std::vector<std::pair<std::string, std::size_t>> keys;
        for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(key(items[i]), i);
        return keys;
    };
    {
        auto keys = keyed(topology.endpoints, [](const TopologyEndpoint& e) { return unicode_lower(e.name); });
        std::ranges::stable_sort(keys, [&](const auto& a, const auto& b) {
            const auto& ea = topology.endpoints[a.second];
            const auto& eb = topology.endpoints[b.second];
            // Flow outranks name: render "Speakers" and "headset" with capture "Array mic" end up
            // as headset, Speakers, Array mic. Equal names within a flow keep their enumeration
            // order.
            if (ea.flow != eb.flow) return ea.flow == DataFlow::Render;
            return a.first < b.first;
        });
        std::vector<TopologyEndpoint> sorted;
        for (const auto& [key, index] : keys) sorted.push_back(std::move(topology.endpoints[index]));
        topology.endpoints = std::move(sorted);
    }
    {
        auto keys = keyed(topology.sessions, [](const TopologySession& s) { return unicode_lower(s.display_name); });
        std::ranges::stable_sort(keys, [&](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return topology.sessions[a.second].instance_id < topology.sessions[b.second].instance_id;
        });
        std::vector<TopologySession> sorted;
        for (const auto& [key, index] : keys) sorted.push_back(std::move(topology.sessions[index]));
        topology.sessions = std::move(sorted);
    }
}

}  // namespace

std::string_view direction_word(DataFlow flow) { return flow == DataFlow::Render ? "output" : "input"; }

std::string display_text(const WindowsAudioFailure& failure) {
    switch (failure.kind) {
        case AudioFailureKind::NotWindows: return "no sound server is available for audio control";
        case AudioFailureKind::WindowsCallFailed: return "audio operation failed: " + failure.detail;
        case AudioFailureKind::EndpointNotFound: return "audio endpoint was not found: " + failure.detail;
        case AudioFailureKind::SessionNotFound: return "audio session was not found: " + failure.detail;
        case AudioFailureKind::VolumeOutOfRange: return "volume must be finite and between 0 and 1";
        case AudioFailureKind::SettingsPageFailed: return "the system could not open the requested sound settings page";
        case AudioFailureKind::NoDefaultRole: return "at least one distinct default-device role is required";
        case AudioFailureKind::EndpointFlowMismatch:
            return fmt::format("audio endpoint {} does not support {} flow", failure.detail, failure.restore_detail);
        case AudioFailureKind::ProcessIdZero: return "per-application routing requires a non-zero process identifier";
        case AudioFailureKind::PolicyUnavailable:
            return "the sound server's audio policy capability is unavailable: " + failure.detail;
        case AudioFailureKind::ChangeNotConfirmed:
            return "the sound server did not confirm the requested audio policy change: " + failure.detail;
        case AudioFailureKind::RestoreFailed:
            return fmt::format("audio policy failed and rollback also failed: operation={}; rollback={}",
                               failure.detail, failure.restore_detail);
    }
    // Reached only by a value outside the listed kinds. With no default case, compilers can warn
    // when a new kind lacks its text.
    return {};
}

std::expected<AudioTopology, WindowsAudioFailure> read_audio_topology(platform::AudioTopologyPort& port) {
    if (auto begun = port.begin_read(); !begun) return std::unexpected(windows(begun.error()));
    // Declared only after begin_read has succeeded, so end_read runs exactly once for a begun
    // read, on the early error return as well as on success.
    struct EndRead {
        platform::AudioTopologyPort& port;
        ~EndRead() { port.end_read(); }
    } end_read{port};

    std::vector<DefaultRecord> defaults;
    for (DataFlow flow : {DataFlow::Render, DataFlow::Capture}) {
        for (AudioRole role : roles_in_order) {
            // A role without an answer is left out and the read goes on; its endpoint is then
            // listed without that role.
            if (auto id = port.default_endpoint(flow, role)) defaults.push_back({flow, role, std::move(*id)});
        }
    }
    AudioTopology topology;
    for (DataFlow flow : {DataFlow::Render, DataFlow::Capture}) {
        if (auto read = read_flow_endpoints(port, flow, defaults, topology); !read)
            return std::unexpected(std::move(read).error());
    }
    sort_topology(topology);
    return topology;
}

}  // namespace zelvo::audio_routing
