/*
 * Holds the data model of the snapshot together with the tables that give its JSON form.
 * AudioRoutingAuthority::build_snapshot fills the records, taking the result of
 * routing_capabilities as input; the Bluetooth functions may then amend that snapshot, and
 * serialize writes it out. The structs and the json_record tables are kept in step by hand: a
 * member without a line in its table does not reach the interface. The enum tables likewise fix
 * the words the interface reads, so a changed word changes the protocol.
 */
#pragma once
// The routing snapshot: the one picture of audio routing the interface receives. Endpoints
// and live applications are named only by candidate keys of the snapshot's discovery
// revision; the Bluetooth section is filled only by an explicit refresh.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "modules/audio_routing/routing_outcome.hpp"
#include "modules/audio_routing/routing_protocol.hpp"
#include "modules/audio_routing/source_authority.hpp"
#include "platform/audio_topology_port.hpp"

namespace zelvo::audio_routing {

// Used here by reference alone, so the declaration is enough.
class AudioRoutingAuthority;

// --- the Bluetooth inventory's result, as the snapshot takes it ---

enum class YesNoUnknown : std::uint8_t { Yes, No, Unknown };
// apply_bluetooth_inventory sets Complete or Partial, mark_bluetooth_inventory_unavailable sets
// Unavailable, and a freshly built snapshot has NotRequested.
enum class BluetoothInventoryState : std::uint8_t { Complete, Partial, Unavailable, NotRequested };

// A device as the inventory reports it, still under its own key; BluetoothDeviceEntry is the same
// record with that key replaced by a derived one.
struct BluetoothAudioDevice {
    std::string device_key;  // "container:<32 hex>" or "association-endpoint:<device id>"
    std::string display_name;
    // The three states start as Unknown, so one that nobody filled in reads as "not known" rather
    // than as a "no".
    YesNoUnknown paired = YesNoUnknown::Unknown;
    YesNoUnknown connected = YesNoUnknown::Unknown;
    YesNoUnknown active_for_audio = YesNoUnknown::Unknown;
};

// Input of apply_bluetooth_inventory, which copies from it and leaves it unchanged.
struct BluetoothInventoryResult {
    std::vector<BluetoothAudioDevice> devices;
    // Becomes the detail of the section word for word; the capability's own detail is a separate
    // English text.
    std::string detail;  // translated
    // Selects the Partial state and the partial capability text, and adds a warning to the
    // snapshot.
    bool partial = false;
};

// --- the snapshot's records ---

struct AudioRoutingEndpoint {
    // Derived from the endpoint id, its direction and the revision. The authority's endpoint table
    // of the same revision leads from it back to the id.
    std::string candidate_key;
    std::string display_name;
    platform::DataFlow direction = platform::DataFlow::Render;
    // Kept in the platform's terms and turned into DefaultRole values when the JSON is written.
    std::vector<platform::AudioRole> default_roles;
    friend bool operator==(const AudioRoutingEndpoint&, const AudioRoutingEndpoint&) = default;
};

// One row of the section's device list. Its key depends on the snapshot's revision, so a key from
// an older snapshot should not be matched against a newer one.
struct BluetoothDeviceEntry {
    std::string candidate_key;
    std::string display_name;
    YesNoUnknown paired = YesNoUnknown::Unknown;
    YesNoUnknown connected = YesNoUnknown::Unknown;
    YesNoUnknown active_for_audio = YesNoUnknown::Unknown;
    friend bool operator==(const BluetoothDeviceEntry&, const BluetoothDeviceEntry&) = default;
};

// The device list is empty both for NotRequested and for Unavailable, so state must be read before
// an empty list is taken to mean that no device exists.
struct BluetoothInventorySection {
    BluetoothInventoryState state = BluetoothInventoryState::NotRequested;
    // Translated text, either from the inventory's result or from the fixed messages for
    // NotRequested and Unavailable.
    std::string detail;
    std::vector<BluetoothDeviceEntry> devices;
    friend bool operator==(const BluetoothInventorySection&, const BluetoothInventorySection&) = default;
};

// LiveProcessVerified marks an entry whose process was resolved during the build; SystemSounds
// marks the one entry that gathers system-sounds sessions and has no process behind it.
enum class ApplicationIdentityState : std::uint8_t { LiveProcessVerified, SystemSounds };

// One live process run, or the system sounds as a group. Two runs of the same program are two
// entries, because the start time separates them.
struct AudioRoutingApplication {
    std::string candidate_key;
    // Taken from the first session seen for the run; for system sounds it is a translated name.
    std::string display_name;
    std::vector<std::string> observed_endpoint_keys;  // ascending bytes, no duplicates
    // May be larger than the number of endpoint keys, since several sessions can share an
    // endpoint: two sessions on one endpoint give 2 here and one key above.
    std::uint64_t session_count = 0;
    ApplicationIdentityState identity_state = ApplicationIdentityState::LiveProcessVerified;
    // The build sets it to true for live process runs and false for system sounds, whose key has
    // no entry in the authority's application table.
    bool routable = true;
    friend bool operator==(const AudioRoutingApplication&, const AudioRoutingApplication&) = default;
};

// The code is a fixed identifier for programs to test, such as "partial_windows_snapshot"; the
// message varies with the language and is for display.
struct AudioRoutingWarning {
    std::string code;
    std::string message;  // translated
    friend bool operator==(const AudioRoutingWarning&, const AudioRoutingWarning&) = default;
};

// Blocked is for something that is not on offer at present, such as a mutation without a helper
// probe; Unsupported is for per-application capture enforcement, which no probe result changes.
enum class RoutingCapabilityState : std::uint8_t { Available, Blocked, Unsupported };

struct RoutingCapability {
    // Blocked by default, so a capability that was never filled in is not offered by accident.
    RoutingCapabilityState state = RoutingCapabilityState::Blocked;
    std::string detail;  // English, not translated
    friend bool operator==(const RoutingCapability&, const RoutingCapability&) = default;
};

// routing_capabilities fills this with designated initializers, which C++ requires in declaration
// order; moving a member here means moving its initializer there too.
struct RoutingCapabilities {
    RoutingCapability endpoint_discovery;
    // The one entry that changes after the table is made: Blocked at first, then rewritten with
    // the outcome of an inventory.
    RoutingCapability bluetooth_inventory;
    RoutingCapability application_observation;
    RoutingCapability default_output_mutation;
    RoutingCapability per_application_output_mutation;
    RoutingCapability routing_read_back;
    RoutingCapability windows_settings_fallback;
    RoutingCapability per_application_capture_enforcement;
    friend bool operator==(const RoutingCapabilities&, const RoutingCapabilities&) = default;
};

// The keys inside belong together: observed_endpoint_keys of an application refer to candidate_key
// values in endpoints of the same snapshot, and both carry the same revision in their derivation.
struct AudioRoutingSnapshot {
    // A built snapshot has at least 1, since the build adds one to the stored revision and refuses
    // to wrap; 0 means the value was never set.
    std::uint64_t revision = 0;
    std::vector<AudioRoutingEndpoint> endpoints;  // in topology order
    BluetoothInventorySection bluetooth_inventory;
    // Sorted by lower-cased display name, then by candidate key, with the system-sounds entry
    // placed among the rest.
    std::vector<AudioRoutingApplication> applications;
    std::vector<AudioRoutingWarning> warnings;  // in the order raised
    RoutingCapabilities capabilities;
    RoutingProvenance provenance;
};

// The capability table; with a helper probe the two mutation capabilities (and the read-back)
// follow the probe's entries, without one they are blocked.
[[nodiscard]] RoutingCapabilities routing_capabilities(const std::optional<PolicyCapabilities>& probe);

// The Bluetooth section before any inventory: "not_requested", no devices.
[[nodiscard]] BluetoothInventorySection bluetooth_inventory_not_requested();

// Amend a built snapshot with the inventory's result, or mark the inventory unavailable. The
// devices' keys are derived under the snapshot's revision.
void apply_bluetooth_inventory(const AudioRoutingAuthority& authority, AudioRoutingSnapshot& snapshot,
                               const BluetoothInventoryResult& result);
void mark_bluetooth_inventory_unavailable(AudioRoutingSnapshot& snapshot);

// ---- JSON forms ----

// An endpoint's direction and default roles in the topology's words.
enum class EndpointDirection { Output, Input };
// These words belong to the JSON form alone; the record itself keeps the platform's DataFlow.
constexpr auto json_enum(json::For<EndpointDirection>) {
    return json::enum_names<EndpointDirection>(
        {{EndpointDirection::Output, "output"}, {EndpointDirection::Input, "input"}});
}
// Declared ahead of the endpoint table because the lambda there calls it. The result has the roles
// in the order given.
[[nodiscard]] std::vector<DefaultRole> default_roles_of(const std::vector<platform::AudioRole>& roles);

// Three of the fields are computed rather than stored. activeForAudio is written as true for every
// endpoint, with no member behind it, and defaultRoles is converted as it is written.
constexpr auto json_record(json::For<AudioRoutingEndpoint>) {
    using json::computed;
    using E = AudioRoutingEndpoint;
    return json::record("AudioRoutingEndpoint", json::field("candidateKey", &E::candidate_key),
                        json::field("displayName", &E::display_name),
                        computed<E>("direction",
                                    [](const E& e) {
                                        // A two-way choice: Render becomes "output" and any other
                                        // flow becomes "input", so a further DataFlow value would
                                        // need its own case here.
                                        return e.direction == platform::DataFlow::Render ? EndpointDirection::Output
                                                                                         : EndpointDirection::Input;
                                    }),
                        computed<E>("defaultRoles", [](const E& e) { return default_roles_of(e.default_roles); }),
                        computed<E>("activeForAudio", [](const E&) { return true; }));
}

// Unknown has a word of its own, so the interface can tell a missing answer from a "no".
constexpr auto json_enum(json::For<YesNoUnknown>) {
    return json::enum_names<YesNoUnknown>(
        {{YesNoUnknown::Yes, "yes"}, {YesNoUnknown::No, "no"}, {YesNoUnknown::Unknown, "unknown"}});
}
// The words use underscores while the field names are in camel case; "not_requested" is the state
// of each newly built snapshot.
constexpr auto json_enum(json::For<BluetoothInventoryState>) {
    return json::enum_names<BluetoothInventoryState>({{BluetoothInventoryState::Complete, "complete"},
                                                      {BluetoothInventoryState::Partial, "partial"},
                                                      {BluetoothInventoryState::Unavailable, "unavailable"},
                                                      {BluetoothInventoryState::NotRequested, "not_requested"}});
}
// The interface can tell the system-sounds entry by this word, without comparing its translated
// display name.
constexpr auto json_enum(json::For<ApplicationIdentityState>) {
    return json::enum_names<ApplicationIdentityState>(
        {{ApplicationIdentityState::LiveProcessVerified, "live_process_verified"},
         {ApplicationIdentityState::SystemSounds, "system_sounds"}});
}
// "blocked" and "unsupported" are kept apart so that the interface can tell what may become
// available from what the system does not offer.
constexpr auto json_enum(json::For<RoutingCapabilityState>) {
    return json::enum_names<RoutingCapabilityState>({{RoutingCapabilityState::Available, "available"},
                                                     {RoutingCapabilityState::Blocked, "blocked"},
                                                     {RoutingCapabilityState::Unsupported, "unsupported"}});
}

// Holds the derived key under candidateKey, the same field name that endpoints and applications
// use.
constexpr auto json_record(json::For<BluetoothDeviceEntry>) {
    return json::record("BluetoothDeviceEntry", json::field("candidateKey", &BluetoothDeviceEntry::candidate_key),
                        json::field("displayName", &BluetoothDeviceEntry::display_name),
                        json::field("paired", &BluetoothDeviceEntry::paired),
                        json::field("connected", &BluetoothDeviceEntry::connected),
                        json::field("activeForAudio", &BluetoothDeviceEntry::active_for_audio));
}
// Writes all three fields in every state, with an empty device list where there was no inventory.
constexpr auto json_record(json::For<BluetoothInventorySection>) {
    return json::record("BluetoothInventorySection", json::field("state", &BluetoothInventorySection::state),
                        json::field("detail", &BluetoothInventorySection::detail),
                        json::field("devices", &BluetoothInventorySection::devices));
}
// The process id, start time and identity are not members of the record and so cannot appear here;
// the authority keeps them on its side.
constexpr auto json_record(json::For<AudioRoutingApplication>) {
    return json::record("AudioRoutingApplication", json::field("candidateKey", &AudioRoutingApplication::candidate_key),
                        json::field("displayName", &AudioRoutingApplication::display_name),
                        json::field("observedEndpointKeys", &AudioRoutingApplication::observed_endpoint_keys),
                        json::field("sessionCount", &AudioRoutingApplication::session_count),
                        json::field("identityState", &AudioRoutingApplication::identity_state),
                        json::field("routable", &AudioRoutingApplication::routable));
}
// Both fields go out, so the interface can act on the code and show the message.
constexpr auto json_record(json::For<AudioRoutingWarning>) {
    return json::record("AudioRoutingWarning", json::field("code", &AudioRoutingWarning::code),
                        json::field("message", &AudioRoutingWarning::message));
}
// Shared by all eight capabilities; the detail is written in English whatever the language of the
// rest.
constexpr auto json_record(json::For<RoutingCapability>) {
    return json::record("RoutingCapability", json::field("state", &RoutingCapability::state),
                        json::field("detail", &RoutingCapability::detail));
}
// One field for each member of the struct; a capability added to the struct needs a line here as
// well.
constexpr auto json_record(json::For<RoutingCapabilities>) {
    using C = RoutingCapabilities;
    return json::record("RoutingCapabilities", json::field("endpointDiscovery", &C::endpoint_discovery),
                        json::field("bluetoothInventory", &C::bluetooth_inventory),
                        json::field("applicationObservation", &C::application_observation),
                        json::field("defaultOutputMutation", &C::default_output_mutation),
                        json::field("perApplicationOutputMutation", &C::per_application_output_mutation),
                        json::field("routingReadBack", &C::routing_read_back),
                        json::field("windowsSettingsFallback", &C::windows_settings_fallback),
                        json::field("perApplicationCaptureEnforcement", &C::per_application_capture_enforcement));
}
// The model version comes from the constant routing_model_version and is not a member, so no
// snapshot can carry a different one. A change to the shape of the tables above is a change to the
// model this version names.
constexpr auto json_record(json::For<AudioRoutingSnapshot>) {
    using S = AudioRoutingSnapshot;
    return json::record("AudioRoutingSnapshot",
                        json::computed<S>("modelVersion", [](const S&) { return routing_model_version; }),
                        json::field("revision", &S::revision), json::field("endpoints", &S::endpoints),
                        json::field("bluetoothInventory", &S::bluetooth_inventory),
                        json::field("applications", &S::applications), json::field("warnings", &S::warnings),
                        json::field("capabilities", &S::capabilities), json::field("provenance", &S::provenance));
}

// The JSON object, keys in their fixed order, model version "zelvo-audio-routing/1.2".
[[nodiscard]] json::Value serialize(const AudioRoutingSnapshot& snapshot);

}  // namespace zelvo::audio_routing
