// The page's answer forms against the JSON the backend writes: for a sample of each answer
// type, every member the backend writes (nested ones included) is a member of the form the
// page is typed with, and every tag it writes (`kind`, `decision`) is one the form names.
// The forms stated by hand beside a hook are the ones this can catch drifting; the others
// are written from the same table that writes the JSON.
#include <cstddef>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/desktop_contract.hpp"
#include "apps/files/files_contract.hpp"
#include "core/json_write.hpp"
#include "modules/audio/audio_contract.hpp"
#include "modules/audio_routing/audio_routing_contract.hpp"
#include "modules/camera/camera_contract.hpp"
#include "modules/companions/companions_contract.hpp"
#include "modules/voice/voice_contract.hpp"
#include "modules/widgets/widgets_contract.hpp"
#include "tools/contract/typescript.hpp"

namespace zelvo::contract {
namespace {

// One sample ready to be checked: what the backend writes for it next to the TypeScript text the
// page is typed with. Both come from the same type T in form_of, so they cannot belong to
// different answers.
struct WrittenForm {
    // Only labels the failure trace; nothing is looked up by it.
    std::string name;
    json::Value written;
    std::string declarations;  // the form and every form it names
};

// Pairs the two views of one type. T is deduced from the sample, so a variant's alternative has to
// be wrapped in the answer that carries it if the answer's form is to be checked.
template <class T>
WrittenForm form_of(std::string name, const T& sample) {
    Declarations declarations;
    // Called for what it adds to declarations; its result is not used here. It has to run before
    // text() below, which reads what was gathered.
    type_text<T>(declarations);
    return {std::move(name), json::to_value(sample), declarations.text()};
}

// The samples leave string-keyed maps (Record<string, T>) empty: their keys are data, not members.

// One sample per alternative of a variant (each default-constructed), wrapped by `wrap`.
template <class Variant, class Wrap>
void add_alternatives(std::vector<WrittenForm>& forms, const std::string& name, Wrap wrap) {
    // The fold over the comma operator pushes one form per index, in the variant's order.
    // Constructing by index, not by type, selects the right alternative even if two hold the same
    // type. For a variant of three, the names end in #0, #1 and #2, which is how a failure tells
    // which alternative it met.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (forms.push_back(form_of(name + " #" + std::to_string(I), wrap(Variant(std::in_place_index<I>)))), ...);
    }
    (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// For a variant that is itself the written answer: std::identity hands it on unwrapped, so form_of
// sees the variant type.
template <class Variant>
void add_alternatives(std::vector<WrittenForm>& forms, const std::string& name) {
    add_alternatives<Variant>(forms, name, std::identity{});
}

// Builds the samples the test walks through. A member is checked only if its sample makes the
// backend write it, so optional values are filled and lists get an element where their inner
// members matter. A new answer type is covered once a sample of it is added here.
std::vector<WrittenForm> written_forms() {
    std::vector<WrittenForm> forms;

    // Used in both lists of the device answer below. An empty list would write an empty array and
    // leave the members of a device unchecked.
    const voice::AudioDeviceInfo device{.name = "Mic",
                                        .id = "secret-id",
                                        .manufacturer = "Maker",
                                        .device_type = "input",
                                        .interface_type = "usb",
                                        .is_default = true,
                                        .sample_rates = {48000},
                                        .max_channels = 2};
    forms.push_back(form_of("voice devices", voice::AudioDeviceList{"ALSA", {device}, {device}}));
    forms.push_back(form_of("voice latency floor", voice::MicrophoneLatencyFloor{"Mic", 48000, 64, 4096, 1.3, 85.3}));
    forms.push_back(form_of("factory profile", audio_dsp::SoundProfileSummary{"flat", "Flat", "", 1, 0.5, -1}));
    add_alternatives<audio::RecordingSource>(forms, "recording source");

    // The list starts empty, so one camera is added to bring a camera's own members into the JSON.
    camera::ZelvoCamCameraList cameras;
    cameras.devices.push_back({"cam-1", "Camera", "v4l2"});
    forms.push_back(form_of("camera list", cameras));
    forms.push_back(form_of("camera safe mode", camera::CameraSafeModeSnapshot{}));
    forms.push_back(form_of("virtual camera readiness", camera::VirtualCameraReadiness{}));

    forms.push_back(form_of("routing endpoint",
                            audio_routing::AudioRoutingEndpoint{.candidate_key = "k",
                                                                .display_name = "Speakers",
                                                                .direction = platform::DataFlow::Render,
                                                                .default_roles = {platform::AudioRole::Console}}));

    // The mode and the topology are shared by the views, the monitor modes and the plan below,
    // each of which nests them at a different depth.
    const desktop::DisplayMode mode{"DP-1", 1920, 1080, 60000, 0};
    const desktop::Topology topology{.mode = desktop::TopologyMode::Extend, .modes = {mode}, .primary = "DP-1"};
    forms.push_back(form_of("topology view", desktop::TopologyView{topology}));
    forms.push_back(form_of("monitor modes", desktop::MonitorModesView{.monitor = "DP-1",
                                                                       .label = "Screen 1",
                                                                       .primary = true,
                                                                       .unavailable_reason = std::nullopt,
                                                                       .current = mode,
                                                                       .preferred = mode,
                                                                       .modes = {mode}}));
    forms.push_back(form_of("topology plan", desktop::TopologyPlanView{.plan_id = 1,
                                                                       .plan_revision = 1,
                                                                       .previous = topology,
                                                                       .requested = topology,
                                                                       .warnings = {"w"},
                                                                       .crash_survival = true}));
    // The lambda gets the whole variant, already holding one alternative, and puts it in the view.
    // The form checked is therefore the view's, with the outcome nested in it.
    add_alternatives<desktop::TopologyApplyOutcome>(forms, "topology apply view",
                                                    [](auto outcome) { return desktop::TopologyApplyView{outcome}; });
    add_alternatives<desktop::WatchdogStatus>(forms, "watchdog status",
                                              [](auto status) { return desktop::WatchdogStatusView{status}; });
    add_alternatives<desktop::LayoutLineOutcome>(forms, "layout line outcome");
    add_alternatives<desktop::ShortcutAction>(forms, "shortcut action");

    using apps::files::HistoryEntry;
    // The single move brings the from and to members into the JSON; the undo sample below reuses
    // it.
    const HistoryEntry entry{.id = 1, .labels = {"a.txt"}, .moves = {{.from = "/r/a.txt", .to = "/r/b/a.txt"}}};
    forms.push_back(form_of("files history", apps::files::HistoryList{{{entry}}, 200}));
    using ConditionValue = decltype(apps::files::RuleCondition::value);
    // The variant type is read off the member with decltype, so an alternative added to the rule
    // condition gets a sample without a change here.
    add_alternatives<ConditionValue>(forms, "rule condition",
                                     [](auto value) { return apps::files::RuleCondition{value}; });
    // Two samples of one type: this one carries moves and no reason, the next a reason and no
    // moves.
    forms.push_back(form_of("undo possible", apps::files::UndoEvaluation{.moves = entry.moves}));
    forms.push_back(form_of("undo refused", apps::files::UndoEvaluation{.reason = "no"}));
    // Nearly everything here is default-constructed. What counts is that the creature list, the
    // last import and its issues each hold one element, so that the walk reaches the members
    // inside them.
    companions::CompanionsSnapshot companions{
        .creatures = {{companions::StoredProjection{.projection = {}, .observed_at_utc = "t"}}},
        .last_import = companions::ImportOutcome{.issues = {{}}}};
    forms.push_back(form_of("companions snapshot", companions));
    add_alternatives<decltype(companions::MergeOutcome::result)>(
        forms, "merge outcome", [](auto result) { return companions::MergeOutcome{result}; });
    // The merge outcomes above include a rejection with its default reason at most. This goes one
    // level deeper and writes a rejection for each reason.
    add_alternatives<companions::RejectReason>(
        forms, "merge rejection", [](auto reason) { return companions::MergeOutcome{companions::Rejected{reason}}; });
    add_alternatives<decltype(widgets::WidgetReading::reading)>(
        forms, "widget reading", [](auto reading) { return widgets::WidgetReading{reading}; });
    forms.push_back(form_of("bridge intent answer",
                            companions::contract::BridgeIntentAnswer{.outcome = {.reason = "busy"}, .snapshot = {}}));
    return forms;
}

// Each object key of `value`, nested ones included, and the value of each tag member.
void collect(const json::Value& value, std::vector<std::string>& keys, std::vector<std::string>& tags) {
    // Walks the JSON depth first, appending to the caller's lists without clearing them. A plain
    // value or null adds nothing, which ends the recursion.
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // Repeats are kept: two modes in a list add their keys twice, which only repeats the
            // same check.
            keys.push_back(key);
            // A kind that is a number or an object is still recorded as a key, but not as a tag.
            // For {"kind": "extend"} the key list gains kind and the tag list gains extend.
            if ((key == "kind" || key == "decision") && member.is_string()) tags.push_back(member.get<std::string>());
            collect(member, keys, tags);
        }
    } else if (value.is_array()) {
        // Elements have no key of their own, so only what lies inside them is collected.
        for (const auto& element : value) collect(element, keys, tags);
    }
}

// The check runs one way, from the JSON to the form: a member that the form names and the sample
// does not write is no failure. Names are sought in the whole declarations text, nested forms
// included.
TEST(WrittenForms, EveryWrittenMemberAndTagIsInThePagesForm) {
    for (const WrittenForm& form : written_forms()) {
        SCOPED_TRACE(form.name + "\n" + form.declarations);
        std::vector<std::string> keys;
        std::vector<std::string> tags;
        collect(form.written, keys, tags);
        // A sample that wrote no member would pass the loops below without checking anything.
        // ASSERT leaves the test here, so the forms after it are not looked at in that run.
        ASSERT_FALSE(keys.empty());
        for (const std::string& key : keys) {
            // The key must stand at the start or after white space, a brace, a semicolon or a
            // parenthesis, and be followed by a colon and a space, with an optional question mark
            // before the colon. So id is found in "id: " and "id?: " but not in "plan_id: ". The
            // key goes into the pattern unescaped, which suits plain identifiers.
            const std::regex member("(^|[\\s{;(])" + key + "\\??: ");
            EXPECT_TRUE(std::regex_search(form.declarations, member)) << "member `" << key << "` is not in the form";
        }
        // Tags are sought with their single quotes, as a string literal type is written, so a tag
        // that is only part of a longer one does not count.
        for (const std::string& tag : tags)
            EXPECT_NE(form.declarations.find("'" + tag + "'"), std::string::npos)
                << "tag '" << tag << "' is not in the form";
    }
}

}  // namespace
}  // namespace zelvo::contract
