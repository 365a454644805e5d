#pragma once
// The external reading context: with the consent `externalContext`, a companion may read one
// chosen Settings window for ten minutes and name the control its guide is about. The session
// lives in memory only; nothing read from a window is stored or logged.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "core/json_table.hpp"
#include "core/json_typescript.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "modules/companions/companions.hpp"
#include "modules/companions/external_window_gate.hpp"
#include "modules/companions/window_candidate.hpp"
#include "platform/window_system.hpp"

namespace zelvo::companions {

enum class ExternalDestination : std::uint8_t { DisplayScale, SoundOutput };

constexpr auto json_enum(json::For<ExternalDestination>) {
    using enum ExternalDestination;
    return json::enum_names<ExternalDestination>({{DisplayScale, "displayScale"}, {SoundOutput, "soundOutput"}});
}

// ---- Elements and their matching --------------------------------------------------------

// A control's bounding rectangle in screen pixels.
using ElementRect = platform::ScreenRect;

using PropertyValue = std::variant<std::string, bool, ElementRect>;
// One control as the reader delivers it: its properties by name, in ascending byte order.
using Element = std::map<std::string, PropertyValue, std::less<>>;

// What identifies the control of one guide; every comparison is exact on bytes.
struct ControlSpec {
    std::span<const std::string_view> control_types;
    std::span<const std::string_view> automation_id_prefixes;
    std::span<const std::string_view> folded_names;
};

[[nodiscard]] const ControlSpec& control_spec(ExternalDestination guide);
// The accessibility ids of the control types a guide looks for, in order; types without an id skipped.
[[nodiscard]] std::vector<std::int32_t> control_type_ids(const ControlSpec& spec);

// Control characters dropped, full lower-case mapping, the common Latin accents made plain,
// white space trimmed at both ends.
[[nodiscard]] std::string fold_for_matching(std::string_view text);
[[nodiscard]] bool matches_control_spec(const Element& element, const ControlSpec& spec);

// The control a guide is about, with every property the reader delivered.
struct IdentifiedControl {
    ExternalDestination guide = ExternalDestination::DisplayScale;
    Element properties;
    friend bool operator==(const IdentifiedControl&, const IdentifiedControl&) = default;
};

// Reads the controls of a window; none when the window could not be read.
class ExternalReader {
public:
    virtual ~ExternalReader() = default;
    [[nodiscard]] virtual std::optional<std::vector<Element>> read_elements(WindowHandle window,
                                                                            const ControlSpec& spec) = 0;
};

// The first of at most 512 elements that matches the guide's spec; none when the reading
// failed or nothing matched.
[[nodiscard]] std::optional<IdentifiedControl> identify_control(ExternalReader& reader, WindowHandle window,
                                                                ExternalDestination guide);

// ---- Answers ------------------------------------------------------------------------------

struct ExternalContextView {
    bool consent = false;
    std::optional<ExternalDestination> guide{};
    std::optional<std::string> token{};
    std::optional<std::string> window_caption{};
    std::vector<WindowCandidate> candidates{};
    std::optional<std::string> notice{};
    friend bool operator==(const ExternalContextView&, const ExternalContextView&) = default;
};

constexpr auto json_record(json::For<ExternalContextView>) {
    using json::field;
    using V = ExternalContextView;
    return json::record("ExternalContextView", field("consent", &V::consent), field("guide", &V::guide),
                        field("token", &V::token), field("windowCaption", &V::window_caption),
                        field("candidates", &V::candidates), field("notice", &V::notice));
}

struct ObservationView {
    std::optional<IdentifiedControl> identified{};  // the outcome; none is "notIdentified"
    std::optional<std::string> notice{};
    std::optional<ExternalDestination> fallback_guide{};
    friend bool operator==(const ObservationView&, const ObservationView&) = default;
};

json::Value json_write(json::For<ObservationView>, const ObservationView& view);
constexpr json::TypeScript json_typescript(json::For<ObservationView>) {
    return {"ObservationView",
            "{ outcome: { kind: \"identified\"; control: { control: \"displayScale\" | \"soundOutputDevice\"; "
            "properties: { name: string; value: { kind: \"text\"; text: string } | { kind: \"flag\"; flag: boolean } "
            "| { kind: \"rect\"; x: number; y: number; width: number; height: number } }[] } } | "
            "{ kind: \"notIdentified\" }; notice: string | null; fallbackGuide: ExternalDestination | null }"};
}
constexpr auto json_typescript_uses(json::For<ObservationView>) { return std::tuple<json::For<ExternalDestination>>{}; }

// The answer of opening a settings page.
struct DestinationOpening {
    ExternalDestination destination = ExternalDestination::DisplayScale;
    bool opened = false;
    std::optional<std::string> message{};
};

constexpr auto json_record(json::For<DestinationOpening>) {
    using json::field;
    using D = DestinationOpening;
    return json::record("DestinationOpening", field("destination", &D::destination), field("opened", &D::opened),
                        field("message", &D::message));
}

// The catalogue keys of the companion's notices in this feature.
namespace notice {
inline constexpr std::string_view no_consent = "backend.companions.external.noConsent";
inline constexpr std::string_view no_window = "backend.companions.external.noSettingsWindow";
inline constexpr std::string_view not_identified = "backend.companions.external.controlNotIdentified";
inline constexpr std::string_view session_ended = "backend.companions.external.readingEnded";
inline constexpr std::string_view page_not_opened = "backend.companions.external.settingsPageNotOpened";
// The notice in the active locale.
[[nodiscard]] inline std::string text(std::string_view key) { return render(Message::key(std::string(key))); }
}  // namespace notice

// ---- The state -----------------------------------------------------------------------------

// A session is readable for this long after the choice, this instant included.
inline constexpr std::uint64_t session_lifetime_ms = 600'000;

struct OfferedWindow {
    std::string candidate_id;
    CandidateWindow window;
};

struct ReadingSession {
    std::string token;
    CandidateWindow window;
    std::uint64_t started_ms = 0;
    std::uint32_t login_session = 0;
    ExternalDestination guide = ExternalDestination::DisplayScale;
};

// Managed state for the whole run. Its lock is never held together with the companions lock:
// the callers read the consent first and release that lock.
class ExternalContextState final : public ExternalContextWithdrawal {
public:
    ExternalContextState(std::shared_ptr<platform::WindowGate> gate, std::shared_ptr<ExternalReader> reader,
                         std::shared_ptr<const Clock> clock, RandomSource& random = system_random());

    // Drops the session and every offered window; does nothing when the lock is unusable.
    void clear();
    void external_context_withdrawn() override { clear(); }

    [[nodiscard]] std::expected<ExternalContextView, std::string> offer_windows(bool consent,
                                                                                ExternalDestination guide);
    [[nodiscard]] std::expected<ExternalContextView, std::string> choose_window(bool consent, ExternalDestination guide,
                                                                                std::string_view candidate);
    [[nodiscard]] ObservationView observe(bool consent, ExternalDestination guide, std::string_view token);

private:
    struct Fields {
        std::vector<OfferedWindow> offered;
        std::optional<ReadingSession> session;
    };

    [[nodiscard]] std::expected<Poisonable<Fields>::Guard, std::string> lock();
    [[nodiscard]] std::expected<std::string, std::string> new_context_token();
    [[nodiscard]] bool session_holds(const ReadingSession& session, ExternalDestination guide, std::string_view token,
                                     std::uint32_t login_session) const;

    std::shared_ptr<platform::WindowGate> gate_;
    std::shared_ptr<ExternalReader> reader_;
    std::shared_ptr<const Clock> clock_;
    RandomSource& random_;
    Poisonable<Fields> fields_;
};

// The answers for a command refused for lack of consent and for an ended session.
[[nodiscard]] ExternalContextView refused_without_consent();
[[nodiscard]] ExternalContextView session_ended_view(bool consent);

}  // namespace zelvo::companions
