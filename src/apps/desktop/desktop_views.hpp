/*
 * Holds the data the desktop commands answer with and the tables that turn it into JSON. A command
 * fills a plain struct; the writer then finds the json_record overload for its type, where a
 * `field` reads a member and a `computed` entry runs a function on the whole view. Derived keys
 * such as labels, states and fixed notices are mostly worked out during writing, so they cannot
 * disagree with the members they come from. The two outcome variants have no table of their own
 * and go through json_write hooks defined in desktop_views.cpp.
 */
#pragma once
// The answers of the desktop commands. Each view is written by json::to_value
// (core/json_write.hpp) with its keys in the order of its table; an absent optional value
// is written as null, never left out. Views are built fresh for each answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/display_values.hpp"
#include "apps/desktop/geometry.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::desktop {

// ---- inspection and capability ----

struct MonitorView {
    // The table writes this as `key`. CapabilityMonitor has a `key` and a `label` too, so an
    // inspection lists monitors in two places, each with its own list to fill.
    std::string key;
    std::string label;
    bool primary = false;
    Rect bounds;
    Rect work_area;
    std::optional<std::uint32_t> scale_percent;  // null when not observed
};

// Nothing ties `manageable` to `notice`. The code that fills the view has to set both: left at
// their defaults they describe a window that is not moved, with no reason given.
struct WindowView {
    std::string token;
    std::string title;
    std::string application;  // the owning program's executable name
    std::uint32_t instance_ordinal = 0;
    std::string monitor;
    Rect rect;
    bool manageable = false;
    std::optional<std::string> notice;  // why the window is not moved; null when it is
};

// A separate type from MonitorView: it leaves out the rectangles and adds whether placement is
// available.
struct CapabilityMonitor {
    std::string key;
    std::string label;
    bool primary = false;
    std::optional<std::uint32_t> scale_percent;
    // False until set, so a monitor that was never checked does not claim placement.
    bool placement_available = false;
};

// The flags start false and the lists empty, so a capability nobody filled in promises nothing.
struct DesktopCapability {
    std::vector<CapabilityMonitor> monitors;
    bool remote_session = false;
    bool elevated = false;
    bool scale_observed = false;
    std::vector<std::string> limitations;
};

// The capability is nested whole and keeps its own monitor list beside `monitors`; filling one
// does not fill the other.
struct InspectionView {
    std::uint64_t revision = 0;
    std::vector<MonitorView> monitors;
    std::vector<WindowView> windows;
    bool follow_session = false;
    DesktopCapability capability;
};

// ---- layout plans and their application ----

struct StepView {
    std::uint64_t entry_id = 0;
    std::string label;
    Rect target;
    // Null when there is nothing to say; the key is still written.
    std::optional<std::string> approximation;
};

// One entry with its possible windows. The candidates are full WindowViews, so they are written
// with the same keys as the windows of an inspection.
struct AmbiguityView {
    std::uint64_t entry_id = 0;
    std::vector<WindowView> candidates;  // each with a fresh token
};

struct LayoutPlanView {
    std::uint64_t plan_id = 0;
    // Starts at 1, unlike the ids and the inspection revision, which start at 0.
    std::uint64_t plan_revision = 1;
    // Kept apart from `plan_revision`: the one is about the inspection, the other about the plan
    // itself.
    std::uint64_t inspection_revision = 0;
    // The empty braces here and below change no value; they spell out the default for code that
    // initialises only some of the members.
    std::string title{};
    std::vector<StepView> steps{};
    std::vector<AmbiguityView> ambiguities{};
    std::vector<std::uint64_t> missing_entries{};
    std::vector<std::string> protected_entries{};
    std::vector<std::string> missing_monitors{};
    // A stored flag, not derived from `ambiguities` during writing, so whoever builds or changes
    // the plan has to keep it in step.
    bool needs_resolution = false;
};

// As the first alternative of LayoutLineOutcome this is also its default value. It has no members,
// so two of them always compare equal.
struct Applied {
    friend bool operator==(const Applied&, const Applied&) = default;
};
// Carries only a text about what was observed, not the rectangle. Equality compares that text, so
// the same outcome with a different note is unequal.
struct AppliedDifferently {
    std::string observed_note;
    friend bool operator==(const AppliedDifferently&, const AppliedDifferently&) = default;
};
// Both texts are plain strings, so an approximation that does not exist is written as an empty
// string, not as null as in StepView.
struct MonitorMissing {
    std::string monitor;
    std::string approximation;
    friend bool operator==(const MonitorMissing&, const MonitorMissing&) = default;
};
struct WindowMissing {
    friend bool operator==(const WindowMissing&, const WindowMissing&) = default;
};
// Has the same shape as Protected. The alternative, and with it the written `kind`, is what tells
// the two apart, even when the reasons are equal.
struct Unsupported {
    std::string reason;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct Protected {
    std::string reason;
    friend bool operator==(const Protected&, const Protected&) = default;
};
// Written as an object tagged by `kind`, `kind` first.
using LayoutLineOutcome =
    std::variant<Applied, AppliedDifferently, MonitorMissing, WindowMissing, Unsupported, Protected>;

struct LayoutLine {
    std::uint64_t entry_id = 0;
    std::string label;
    // A line whose outcome is never set reads as applied, because a default variant holds its
    // first alternative. Set it for each line, above all on failure paths.
    LayoutLineOutcome outcome;
};

// `atomicBatch` is always false and `atomicityNote` the fixed note: each window moves alone.
struct LayoutApplication {
    std::vector<LayoutLine> lines;
    // Written next to the lines and independent of them: cancelling does not remove the lines
    // already recorded.
    bool cancelled = false;
};

struct ProfileSummary {
    std::string id;
    std::string name;
    // A stored number; the entries themselves are not part of the summary, so it cannot be checked
    // or rebuilt from here.
    std::uint64_t entry_count = 0;
    std::vector<std::string> monitors;  // sorted by bytes, each once
};

struct ZoneLayoutView {
    std::string id;
    std::string name;  // in the active locale
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    // Only ids are given. Their number is not checked against `columns` times `rows`.
    std::vector<std::uint32_t> cells;  // the cells' ids, in the layout's order
};

// ---- displays ----

// A mode with its label (format_mode_label).
struct ModeView {
    // The wrapper exists for its type: tables are chosen by type, so wrapping a mode selects the
    // labelled form without touching how a bare DisplayMode is written.
    DisplayMode mode;
};

// A topology with a ModeView per mode.
struct TopologyView {
    // Wrapping works as for ModeView: the same topology is written with labelled screens here and
    // in its stored form when it stands bare in an outcome.
    Topology topology;
};

// "ready" with the modes read, or "unavailable" with the display error's text, null
// modes and an empty list.
struct MonitorModesView {
    std::string monitor;
    std::string label;
    bool primary = false;
    // This alone decides the written state. A present reason, even an empty string, means
    // unavailable; the writer does not clear `current`, `preferred` or `modes`, so the builder has
    // to leave them empty in that case.
    std::optional<std::string> unavailable_reason;
    std::optional<DisplayMode> current;
    std::optional<DisplayMode> preferred;
    std::vector<DisplayMode> modes;
};

// `reversalSeconds` is 15; `reversalNotice` follows `crashSurvival`.
struct TopologyPlanView {
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 1;
    // Stored as bare topologies; the table wraps both so that the plan shows labelled modes.
    Topology previous;
    Topology requested;
    std::vector<std::string> warnings;
    bool crash_survival = false;
};

// The first alternative of TopologyApplyOutcome, and the one that makes the written view await
// confirmation.
struct TopologyApplied {
    Topology observed;
};
// Keeps both topologies so that the reader can compare them. It is a separate alternative because
// it does not ask for confirmation.
struct TopologyAppliedDifferently {
    Topology requested;
    Topology observed;
};
// Differs from TopologyUnsupported by its type alone, which selects both the `kind` and the label.
struct TopologyRefused {
    std::string reason;
};
struct TopologyUnsupported {
    std::string reason;
};
// Written as an object tagged by `kind`, `kind` first; topologies in their stored form.
using TopologyApplyOutcome =
    std::variant<TopologyApplied, TopologyAppliedDifferently, TopologyRefused, TopologyUnsupported>;

// `outcomeLabel` and `awaitingConfirmation` follow the outcome; `reversalSeconds` is 15.
struct TopologyApplyView {
    // Assign it before writing: a default outcome is TopologyApplied, which would be written as
    // awaiting confirmation.
    TopologyApplyOutcome outcome;
};

// The default state of WatchdogStatus, so a view nobody filled in says that no watchdog is armed.
struct NotArmed {
    friend bool operator==(const NotArmed&, const NotArmed&) = default;
};
// The only status with a time. Zero is a valid remainder and is written as 0, not as null.
struct Waiting {
    std::uint64_t remaining_ms = 0;
    friend bool operator==(const Waiting&, const Waiting&) = default;
};
struct Kept {
    friend bool operator==(const Kept&, const Kept&) = default;
};
struct Restored {
    friend bool operator==(const Restored&, const Restored&) = default;
};
// Kept apart from Restored so that the written kind can tell the two results apart; neither
// carries any further data.
struct RestoredSingleScreen {
    friend bool operator==(const RestoredSingleScreen&, const RestoredSingleScreen&) = default;
};
// The only status with a reason; the table looks for this alternative by type.
struct RestoreFailed {
    std::string reason;
    friend bool operator==(const RestoreFailed&, const RestoreFailed&) = default;
};
using WatchdogStatus = std::variant<NotArmed, Waiting, Kept, Restored, RestoredSingleScreen, RestoreFailed>;

// {kind, remainingMs (waiting only, else null), reason (restoreFailed only, else null)}.
struct WatchdogStatusView {
    // Holds just the variant. The three written keys are derived from it, so a remainder cannot
    // appear beside a status that is not waiting.
    WatchdogStatus status;
};

// ---- shortcuts, follow session, presentation ----

struct ShortcutView {
    std::string id;
    // Already formatted text, like `action`. The table copies both as they are, so a view kept
    // across a change of locale would show the old words.
    std::string combination;  // combination_label
    std::string action;       // action_label, in the active locale
    // What the desktop bound, as it shows it, where it binds shortcuts itself; null elsewhere.
    std::optional<std::string> bound_as{};
};

// The default `notice` is rendered when the view is constructed, not when it is written, so it
// uses the locale of that moment. Code reporting a refusal by the session has to overwrite it.
struct ShortcutsView {
    bool enabled = false;
    std::vector<ShortcutView> shortcuts;
    std::vector<std::string> refused;
    // What the shortcuts depend on: the hub running, or the session's refusal of them all; in
    // the person's language.
    std::string notice = render(Message::key("backend.desktop.views.shortcutsNeedZelvoOpen"));
};

// Splits the shortcuts by what happened to them when switched off: an id belongs in one list or
// the other, and nothing here checks that.
struct ShortcutRelease {
    std::vector<std::string> released;
    std::vector<std::string> still_held;
};

struct ShortcutsToggleView {
    ShortcutsView state;
    // Null and an empty release differ: null means the shortcuts were switched on, while a release
    // with two empty lists means they were switched off with nothing to let go.
    std::optional<ShortcutRelease> release;  // null when the shortcuts were switched on
};

// `notice` is the fixed follow-session notice.
struct FollowSessionView {
    bool enabled = false;
};

struct UnavailableTool {
    // The initial value only keeps the member defined; it says nothing about that tool, so set it
    // together with the reason.
    PresentationTool tool = PresentationTool::MagnifyRegion;
    std::string reason;
};

// Available and unavailable tools are separate lists, the second with a reason for each. A tool
// left out of both is simply not reported.
struct PresentationView {
    std::uint64_t session_id = 0;
    bool keeping_window = false;
    bool capture_active = false;
    std::vector<PresentationTool> tools_available;
    std::vector<UnavailableTool> tools_unavailable;
    std::optional<std::string> screen_may_sleep{};  // why the screen is not kept awake; null when it is
};

// `captureStopped` is always true.
struct PresentationStopReport {
    std::vector<std::uint64_t> released_windows;
    // Window ids that could not be let go are listed here, so a stop can be reported even when it
    // was not complete.
    std::vector<std::uint64_t> still_held;
};

// ---- tables ----

constexpr auto json_record(json::For<MonitorView>) {
    using json::field;
    // Each entry pairs a JSON key with a pointer to a member. The order here is the order written,
    // and a member without an entry is left out silently. Renaming the C++ member changes nothing
    // outside, while changing the quoted key changes the answer.
    return json::record("MonitorView", field("key", &MonitorView::key), field("label", &MonitorView::label),
                        field("primary", &MonitorView::primary), field("bounds", &MonitorView::bounds),
                        field("workArea", &MonitorView::work_area), field("scalePercent", &MonitorView::scale_percent));
}
constexpr auto json_record(json::For<WindowView>) {
    using json::field;
    // This table also serves the candidates of an AmbiguityView, so a key added here appears in
    // layout plans as well as in inspections.
    return json::record("WindowView", field("token", &WindowView::token), field("title", &WindowView::title),
                        field("application", &WindowView::application),
                        field("instanceOrdinal", &WindowView::instance_ordinal), field("monitor", &WindowView::monitor),
                        field("rect", &WindowView::rect), field("manageable", &WindowView::manageable),
                        field("notice", &WindowView::notice));
}
constexpr auto json_record(json::For<CapabilityMonitor>) {
    using json::field;
    return json::record("CapabilityMonitor", field("key", &CapabilityMonitor::key),
                        field("label", &CapabilityMonitor::label), field("primary", &CapabilityMonitor::primary),
                        field("scalePercent", &CapabilityMonitor::scale_percent),
                        field("placementAvailable", &CapabilityMonitor::placement_available));
}
constexpr auto json_record(json::For<DesktopCapability>) {
    using json::field;
    // The monitors inside are written through the CapabilityMonitor table, not the MonitorView
    // one, so a new key wanted in both places has to be added twice.
    return json::record("DesktopCapability", field("monitors", &DesktopCapability::monitors),
                        field("remoteSession", &DesktopCapability::remote_session),
                        field("elevated", &DesktopCapability::elevated),
                        field("scaleObserved", &DesktopCapability::scale_observed),
                        field("limitations", &DesktopCapability::limitations));
}
constexpr auto json_record(json::For<InspectionView>) {
    using json::field;
    // The nested monitors, windows and capability are each written by the table of their own type;
    // this one only places them.
    return json::record("InspectionView", field("revision", &InspectionView::revision),
                        field("monitors", &InspectionView::monitors), field("windows", &InspectionView::windows),
                        field("followSession", &InspectionView::follow_session),
                        field("capability", &InspectionView::capability));
}
constexpr auto json_record(json::For<StepView>) {
    using json::field;
    // `target` is written by the table of Rect, which is the form MonitorView's `bounds` and
    // WindowView's `rect` share.
    return json::record("StepView", field("entryId", &StepView::entry_id), field("label", &StepView::label),
                        field("target", &StepView::target), field("approximation", &StepView::approximation));
}
constexpr auto json_record(json::For<AmbiguityView>) {
    using json::field;
    return json::record("AmbiguityView", field("entryId", &AmbiguityView::entry_id),
                        field("candidates", &AmbiguityView::candidates));
}
constexpr auto json_record(json::For<LayoutPlanView>) {
    using json::field;
    using V = LayoutPlanView;
    // The alias V only shortens the member pointers. The lists are written even when empty, so a
    // plan with nothing missing still has its `missingEntries` key.
    return json::record("LayoutPlanView", field("planId", &V::plan_id), field("planRevision", &V::plan_revision),
                        field("inspectionRevision", &V::inspection_revision), field("title", &V::title),
                        field("steps", &V::steps), field("ambiguities", &V::ambiguities),
                        field("missingEntries", &V::missing_entries), field("protectedEntries", &V::protected_entries),
                        field("missingMonitors", &V::missing_monitors), field("needsResolution", &V::needs_resolution));
}
// Gives only the alternative's own keys; the `kind` is added by json_write for the whole outcome,
// so it must not be listed here.
constexpr auto json_record(json::For<AppliedDifferently>) {
    return json::record("AppliedDifferently", json::field("observedNote", &AppliedDifferently::observed_note));
}
constexpr auto json_record(json::For<MonitorMissing>) {
    return json::record("MonitorMissing", json::field("monitor", &MonitorMissing::monitor),
                        json::field("approximation", &MonitorMissing::approximation));
}
// With no fields there is no member pointer to deduce the type from, so it has to be named
// explicitly. Such an outcome consists of its `kind` alone.
constexpr auto json_record(json::For<Applied>) { return json::record<Applied>("Applied"); }
constexpr auto json_record(json::For<WindowMissing>) { return json::record<WindowMissing>("WindowMissing"); }
constexpr auto json_record(json::For<Unsupported>) {
    return json::record("Unsupported", json::field("reason", &Unsupported::reason));
}
constexpr auto json_record(json::For<Protected>) {
    return json::record("Protected", json::field("reason", &Protected::reason));
}
// Declared ahead of the LayoutLine table, whose `outcome` field needs it. The definition is in
// desktop_views.cpp, beside the array of kinds it indexes.
[[nodiscard]] json::Value json_write(json::For<LayoutLineOutcome>, const LayoutLineOutcome& outcome);
constexpr auto json_record(json::For<LayoutLine>) {
    using json::field;
    return json::record("LayoutLine", field("entryId", &LayoutLine::entry_id), field("label", &LayoutLine::label),
                        field("outcome", &LayoutLine::outcome));
}
constexpr auto json_record(json::For<LayoutApplication>) {
    using json::field;
    // The last two keys have no members behind them, so a command cannot set them differently. The
    // note is rendered at each writing and so follows the locale active then.
    return json::record(
        "LayoutApplication", field("lines", &LayoutApplication::lines),
        field("cancelled", &LayoutApplication::cancelled),
        json::computed<LayoutApplication>("atomicBatch", [](const LayoutApplication&) { return false; }),
        json::computed<LayoutApplication>("atomicityNote", [](const LayoutApplication&) {
            return render(Message::key("backend.desktop.views.eachWindowMovedAlone"));
        }));
}
constexpr auto json_record(json::For<ProfileSummary>) {
    using json::field;
    // The monitors are written in the order they are stored: sorting and removing duplicates is
    // the builder's work, not the table's.
    return json::record("ProfileSummary", field("id", &ProfileSummary::id), field("name", &ProfileSummary::name),
                        field("entryCount", &ProfileSummary::entry_count),
                        field("monitors", &ProfileSummary::monitors));
}
constexpr auto json_record(json::For<ZoneLayoutView>) {
    using json::field;
    return json::record("ZoneLayoutView", field("id", &ZoneLayoutView::id), field("name", &ZoneLayoutView::name),
                        field("columns", &ZoneLayoutView::columns), field("rows", &ZoneLayoutView::rows),
                        field("cells", &ZoneLayoutView::cells));
}
// ---- the display views' tables ----

inline constexpr std::uint64_t reversal_seconds = 15;
// The notice a topology plan shows about its automatic reversal.
[[nodiscard]] std::string reversal_notice(bool crash_survival);
// The words for a person, where the outcome's `kind` is the fixed name for programs. Both are
// picked by the variant's index.
[[nodiscard]] std::string outcome_label(const TopologyApplyOutcome& outcome);
// Used for the screens of a topology and for the modes of a monitor, so both are written in the
// same labelled form.
[[nodiscard]] std::vector<ModeView> mode_views(const std::vector<DisplayMode>& modes);

constexpr auto json_record(json::For<ModeView>) {
    using json::computed;
    using V = ModeView;
    // The values are computed entries because they lie inside `mode`, one level below what a
    // member pointer of ModeView reaches. The monitor is returned by reference to avoid a copy;
    // that is sound because it refers into the view being written.
    return json::record("ModeView",
                        computed<V>(
                            "monitor", [](const V& v) -> const auto& { return v.mode.monitor; }),
                        computed<V>("label", [](const V& v) { return format_mode_label(v.mode); }),
                        computed<V>("width", [](const V& v) { return v.mode.width; }),
                        computed<V>("height", [](const V& v) { return v.mode.height; }),
                        computed<V>("refreshMhz", [](const V& v) { return v.mode.refresh_mhz; }),
                        computed<V>("orientationDegrees", [](const V& v) { return v.mode.orientation_degrees; }));
}

constexpr auto json_record(json::For<TopologyView>) {
    using json::computed;
    using V = TopologyView;
    // The stored modes appear under `screens`, converted on each writing. That list is a temporary
    // and so is returned by value, while `primary` refers into the view.
    return json::record("TopologyView", computed<V>("mode", [](const V& v) { return v.topology.mode; }),
                        computed<V>("screens", [](const V& v) { return mode_views(v.topology.modes); }),
                        computed<V>(
                            "primary", [](const V& v) -> const auto& { return v.topology.primary; }));
}

// Exists only for writing. No view stores it, so the state cannot contradict the reason it is
// derived from.
enum class ModesState { Ready, Unavailable };
constexpr auto json_enum(json::For<ModesState>) {
    return json::enum_names<ModesState>({{ModesState::Ready, "ready"}, {ModesState::Unavailable, "unavailable"}});
}

constexpr auto json_record(json::For<MonitorModesView>) {
    using json::computed;
    using json::field;
    using V = MonitorModesView;
    // Turns an optional mode into an optional labelled one. An empty mode stays empty and so
    // becomes null instead of a mode full of zeros.
    const auto view_of = [](const std::optional<DisplayMode>& mode) -> std::optional<ModeView> {
        if (!mode) return std::nullopt;
        return ModeView{*mode};
    };
    // With a reason present `state` is "unavailable", and without one it is "ready" and `reason`
    // is null. The functions capture `view_of` by value because the table is returned and used
    // after this function has ended.
    return json::record(
        "MonitorModesView", field("monitor", &V::monitor), field("label", &V::label), field("primary", &V::primary),
        computed<V>("state",
                    [](const V& v) { return v.unavailable_reason ? ModesState::Unavailable : ModesState::Ready; }),
        field("reason", &V::unavailable_reason),
        computed<V>("current", [view_of](const V& v) { return view_of(v.current); }),
        computed<V>("preferred", [view_of](const V& v) { return view_of(v.preferred); }),
        computed<V>("modes", [](const V& v) { return mode_views(v.modes); }));
}

constexpr auto json_record(json::For<TopologyPlanView>) {
    using json::computed;
    using json::field;
    using V = TopologyPlanView;
    // Both topologies are copied into TopologyView for the labelled form. The seconds come from
    // the shared constant, the same one TopologyApplyView writes, so the plan and its result
    // announce the same time.
    return json::record("TopologyPlanView", field("planId", &V::plan_id), field("planRevision", &V::plan_revision),
                        computed<V>("previous", [](const V& v) { return TopologyView{v.previous}; }),
                        computed<V>("requested", [](const V& v) { return TopologyView{v.requested}; }),
                        field("warnings", &V::warnings),
                        computed<V>("reversalSeconds", [](const V&) { return reversal_seconds; }),
                        field("crashSurvival", &V::crash_survival),
                        computed<V>("reversalNotice", [](const V& v) { return reversal_notice(v.crash_survival); }));
}

// A union tagged by `kind`, written by a hook of its own: tables describe records and
// enumerations only (its form is stated beside the desktop's contract).
[[nodiscard]] json::Value json_write(json::For<TopologyApplyOutcome>, const TopologyApplyOutcome& outcome);

constexpr auto json_record(json::For<TopologyApplyView>) {
    using json::computed;
    using V = TopologyApplyView;
    // Only an exact TopologyApplied awaits confirmation: for TopologyAppliedDifferently the answer
    // is false although the screens did change. `reversalSeconds` is written for each outcome, so
    // a reader has to look at `awaitingConfirmation` before counting down.
    return json::record("TopologyApplyView", json::field("outcome", &V::outcome),
                        computed<V>("outcomeLabel", [](const V& v) { return outcome_label(v.outcome); }),
                        computed<V>("awaitingConfirmation",
                                    [](const V& v) { return std::holds_alternative<TopologyApplied>(v.outcome); }),
                        computed<V>("reversalSeconds", [](const V&) { return reversal_seconds; }));
}

// The watchdog's status by name, in the order of WatchdogStatus's alternatives.
enum class WatchdogStatusKind { NotArmed, Waiting, Kept, Restored, RestoredSingleScreen, RestoreFailed };
// Gives each status its written name. A new status needs an entry here, an enumerator and a
// variant alternative, the last two at the same position.
constexpr auto json_enum(json::For<WatchdogStatusKind>) {
    using K = WatchdogStatusKind;
    return json::enum_names<K>({{K::NotArmed, "notArmed"},
                                {K::Waiting, "waiting"},
                                {K::Kept, "kept"},
                                {K::Restored, "restored"},
                                {K::RestoredSingleScreen, "restoredSingleScreen"},
                                {K::RestoreFailed, "restoreFailed"}});
}

constexpr auto json_record(json::For<WatchdogStatusView>) {
    using json::computed;
    using V = WatchdogStatusView;
    // The kind is the variant's index cast to the enumeration: Waiting is index 1 and so
    // WatchdogStatusKind::Waiting, written "waiting". The compiler does not check that the two
    // orders agree, so inserting an alternative in one alone would shift the names after it.
    return json::record(
        "WatchdogStatusView",
        computed<V>("kind", [](const V& v) { return static_cast<WatchdogStatusKind>(v.status.index()); }),
        computed<V>("remainingMs",
                    [](const V& v) -> std::optional<std::uint64_t> {
                        // Waiting with 4000 left gives 4000, and any other status gives null, so
                        // the key is present either way.
                        if (const auto* waiting = std::get_if<Waiting>(&v.status)) return waiting->remaining_ms;
                        return std::nullopt;
                    }),
        computed<V>("reason", [](const V& v) -> std::optional<std::string> {
            // Looks only at RestoreFailed. An empty reason is written as an empty string, which
            // still differs from the null of the other statuses.
            if (const auto* failed = std::get_if<RestoreFailed>(&v.status)) return failed->reason;
            return std::nullopt;
        }));
}
constexpr auto json_record(json::For<ShortcutView>) {
    using json::field;
    // `boundAs` is the desktop's own wording and may differ from `combination`, so both are
    // written and neither replaces the other.
    return json::record("ShortcutView", field("id", &ShortcutView::id),
                        field("combination", &ShortcutView::combination), field("action", &ShortcutView::action),
                        field("boundAs", &ShortcutView::bound_as));
}
constexpr auto json_record(json::For<ShortcutsView>) {
    using json::field;
    // `enabled` and the list are written independently: the table does not empty `shortcuts` when
    // they are switched off.
    return json::record("ShortcutsView", field("enabled", &ShortcutsView::enabled),
                        field("shortcuts", &ShortcutsView::shortcuts), field("refused", &ShortcutsView::refused),
                        field("notice", &ShortcutsView::notice));
}
constexpr auto json_record(json::For<ShortcutRelease>) {
    return json::record("ShortcutRelease", json::field("released", &ShortcutRelease::released),
                        json::field("stillHeld", &ShortcutRelease::still_held));
}
// The whole state is nested under `state`, so a toggle's answer carries the same form as a
// ShortcutsView written alone.
constexpr auto json_record(json::For<ShortcutsToggleView>) {
    return json::record("ShortcutsToggleView", json::field("state", &ShortcutsToggleView::state),
                        json::field("release", &ShortcutsToggleView::release));
}
// The notice is rendered while writing, whether following is enabled or not, and so uses the
// locale active then.
constexpr auto json_record(json::For<FollowSessionView>) {
    return json::record("FollowSessionView", json::field("enabled", &FollowSessionView::enabled),
                        json::computed<FollowSessionView>("notice", [](const FollowSessionView&) {
                            return render(Message::key("backend.desktop.views.followSessionNeedsZelvoOpen"));
                        }));
}
// The tool is written through the form of PresentationTool, the same as in `toolsAvailable`, so
// the two lists can be compared by name.
constexpr auto json_record(json::For<UnavailableTool>) {
    return json::record("UnavailableTool", json::field("tool", &UnavailableTool::tool),
                        json::field("reason", &UnavailableTool::reason));
}
constexpr auto json_record(json::For<PresentationView>) {
    using json::field;
    // `screenMaySleep` holds a text, not a flag: null means the screen is kept awake, and a text
    // is the reason why it is not.
    return json::record("PresentationView", field("sessionId", &PresentationView::session_id),
                        field("keepingWindow", &PresentationView::keeping_window),
                        field("captureActive", &PresentationView::capture_active),
                        field("toolsAvailable", &PresentationView::tools_available),
                        field("toolsUnavailable", &PresentationView::tools_unavailable),
                        field("screenMaySleep", &PresentationView::screen_may_sleep));
}
constexpr auto json_record(json::For<PresentationStopReport>) {
    using json::field;
    // `captureStopped` is a constant of the table with no member behind it, so it stays true even
    // when `stillHeld` is not empty.
    return json::record(
        "PresentationStopReport", field("releasedWindows", &PresentationStopReport::released_windows),
        field("stillHeld", &PresentationStopReport::still_held),
        json::computed<PresentationStopReport>("captureStopped", [](const PresentationStopReport&) { return true; }));
}

}  // namespace zelvo::desktop
