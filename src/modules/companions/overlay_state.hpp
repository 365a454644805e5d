/*
 * Defines the values the overlay's logic and its interface share, with the JSON form beside each
 * type. A request and a system state make a presence; effective_presence() reduces that pair to
 * the mode the window takes, and OverlayState carries both. Each json_enum or json_record overload
 * takes a json::For tag of its type, so a call with that tag finds it by argument-dependent
 * lookup, which needs the overload to stay in this namespace. A new enumerator or field has to be
 * added to its table here as well.
 */
#pragma once
// The overlay's presence (what the person asked and what the session allows), the presence
// that follows for the window, and the overlay state every overlay command answers and every
// overlay event carries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_table.hpp"
#include "modules/companions/companion_projection.hpp"
#include "modules/companions/overlay_placement.hpp"
#include "modules/companions/overlay_preferences.hpp"

namespace zelvo::companions {

enum class OverlayRequest : std::uint8_t { Stopped, Shown, Paused, Hidden };
constexpr auto json_enum(json::For<OverlayRequest>) {
    using enum OverlayRequest;
    // These strings are the JSON values: renaming an enumerator leaves them as they are, while
    // editing a string changes what readers of the JSON get.
    return json::enum_names<OverlayRequest>(
        {{Stopped, "stopped"}, {Shown, "shown"}, {Paused, "paused"}, {Hidden, "hidden"}});
}

// Kept apart from the request so that a lock does not overwrite what was asked: a shown overlay
// goes back to live once the state is Active again.
enum class OverlaySystemState : std::uint8_t { Active, SessionLocked, Suspended };
constexpr auto json_enum(json::For<OverlaySystemState>) {
    using enum OverlaySystemState;
    return json::enum_names<OverlaySystemState>(
        {{Active, "active"}, {SessionLocked, "sessionLocked"}, {Suspended, "suspended"}});
}

enum class EffectivePresence : std::uint8_t { Stopped, Live, Still, Hidden };
constexpr auto json_enum(json::For<EffectivePresence>) {
    using enum EffectivePresence;
    return json::enum_names<EffectivePresence>(
        {{Stopped, "stopped"}, {Live, "live"}, {Still, "still"}, {Hidden, "hidden"}});
}

// The default, stopped with an active system, is also what a stop resets to. Comparison covers
// both members, so two stopped presences differ when one is recorded as locked.
struct OverlayPresence {
    OverlayRequest request = OverlayRequest::Stopped;
    OverlaySystemState system = OverlaySystemState::Active;
    friend bool operator==(const OverlayPresence&, const OverlayPresence&) = default;
};

constexpr auto json_record(json::For<OverlayPresence>) {
    using json::field;
    return json::record("OverlayPresence", field("request", &OverlayPresence::request),
                        field("system", &OverlayPresence::system));
}

// Shown gives live while the session is active and still otherwise.
[[nodiscard]] constexpr EffectivePresence effective_presence(OverlayPresence presence) {
    // For Stopped, Paused and Hidden the system state plays no part: Hidden with SessionLocked is
    // Hidden, just as with Active. With no default label, compilers that warn about unhandled
    // enumerators can point here when a request is added.
    switch (presence.request) {
        case OverlayRequest::Stopped: return EffectivePresence::Stopped;
        case OverlayRequest::Paused: return EffectivePresence::Still;
        case OverlayRequest::Hidden: return EffectivePresence::Hidden;
        case OverlayRequest::Shown: break;
    }
    return presence.system == OverlaySystemState::Active ? EffectivePresence::Live : EffectivePresence::Still;
}

// NoWindow is set when the window is taken down. NotRequested is the start value and also the
// result of a step that succeeds without excluding the window.
enum class CaptureExclusionState : std::uint8_t { NotRequested, Applied, Refused, NoWindow };

constexpr auto json_enum(json::For<CaptureExclusionState>) {
    using enum CaptureExclusionState;
    return json::enum_names<CaptureExclusionState>(
        {{NotRequested, "notRequested"}, {Applied, "applied"}, {Refused, "refused"}, {NoWindow, "noWindow"}});
}

// The outcome of the last capture-exclusion step; `reason` only when refused.
struct CaptureExclusion {
    CaptureExclusionState state = CaptureExclusionState::NotRequested;
    std::optional<std::string> reason;
    friend bool operator==(const CaptureExclusion&, const CaptureExclusion&) = default;
};

constexpr auto json_record(json::For<CaptureExclusion>) {
    using json::field;
    return json::record("CaptureExclusion", field("state", &CaptureExclusion::state),
                        field("reason", &CaptureExclusion::reason, json::IfAbsent::Omit));
}

// One creature the overlay shows; only the principal speaks.
struct OverlayCreature {
    std::string creature_id;
    std::string name;
    std::string body_family;
    std::string stage;
    VisualSlots visual;
    std::vector<std::string> art_refs;
    bool speaks = false;
    friend bool operator==(const OverlayCreature&, const OverlayCreature&) = default;
};

constexpr auto json_record(json::For<OverlayCreature>) {
    using json::field;
    using C = OverlayCreature;
    return json::record("OverlayCreature", field("creatureId", &C::creature_id), field("name", &C::name),
                        field("bodyFamily", &C::body_family), field("stage", &C::stage), field("visual", &C::visual),
                        field("artRefs", &C::art_refs), field("speaks", &C::speaks));
}

// A monitor as the interface lists it; `current` when the placement stands on it.
struct OverlayMonitor {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    bool current = false;
    friend bool operator==(const OverlayMonitor&, const OverlayMonitor&) = default;
};

constexpr auto json_record(json::For<OverlayMonitor>) {
    using json::field;
    using M = OverlayMonitor;
    return json::record("OverlayMonitor", field("name", &M::name), field("width", &M::width),
                        field("height", &M::height), field("scale", &M::scale), field("current", &M::current));
}

// The defaults describe a stopped overlay without consent. A snapshot that cannot read the
// companions state keeps them for the consents and creatures, so an unknown consent reads as not
// granted.
struct OverlayState {
    bool supported = true;
    bool consent_granted = false;
    bool background_granted = false;
    OverlayPresence presence;
    // Derived from presence and carried along so that readers need not repeat the rule. Code that
    // sets one must set the other, or the two disagree.
    EffectivePresence effective = EffectivePresence::Stopped;
    OverlayPreferences preferences;
    PreferenceRepairs repairs;
    std::vector<OverlayCreature> creatures;
    std::optional<OverlayPlacement> placement;
    std::vector<OverlayMonitor> monitors;
    CaptureExclusion capture_exclusion;
    bool menu_open = false;
    // Whether the window takes pointer input. It can be true with the menu closed, when the
    // pointer is over the strip.
    bool interactive = false;
    std::string shortcut_label;
    bool art_vendored = false;
    std::optional<std::string> last_error;
    friend bool operator==(const OverlayState&, const OverlayState&) = default;
};

constexpr auto json_record(json::For<OverlayState>) {
    using json::field;
    using S = OverlayState;
    // The keys are written by hand: consent_granted appears as "consentGranted" only because this
    // table says so.
    return json::record("OverlayState", field("supported", &S::supported), field("consentGranted", &S::consent_granted),
                        field("backgroundGranted", &S::background_granted), field("presence", &S::presence),
                        field("effective", &S::effective), field("preferences", &S::preferences),
                        field("repairs", &S::repairs), field("creatures", &S::creatures),
                        field("placement", &S::placement), field("monitors", &S::monitors),
                        field("captureExclusion", &S::capture_exclusion), field("menuOpen", &S::menu_open),
                        field("interactive", &S::interactive), field("shortcutLabel", &S::shortcut_label),
                        field("artVendored", &S::art_vendored), field("lastError", &S::last_error));
}

// The monitors as the interface lists them, `current` marking those named as the placement's.
[[nodiscard]] std::vector<OverlayMonitor> overlay_monitors(const std::vector<MonitorWorkArea>& monitors,
                                                           const std::optional<OverlayPlacement>& placement);

}  // namespace zelvo::companions
