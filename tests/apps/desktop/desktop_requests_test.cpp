/*
 * Checks how the desktop commands' `request` arguments are turned into typed requests, and the
 * exact text produced when one is refused. A request written as JSON text is wrapped as the
 * `request` argument, placed in a hub invocation and read through a hub call, which yields either
 * the typed value or a refusal string. Tables of cases go through a map from command name to
 * reader, which keeps only the refusal text. Tests that look at the values read call the typed
 * reader directly. No command handler is run here: only the reading step is exercised.
 */
#include "apps/desktop/desktop_requests.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hub/dispatcher.hpp"
#include "hub/runtime.hpp"
#include "hub/state_registry.hpp"
#include "support/no_events.hpp"

namespace zelvo::desktop {
namespace {

// What a handler sees: a call of `command` whose arguments are `arguments`.
class Calls {
public:
    // The app handle is built from the three members before it, so it relies on them being
    // constructed already.
    Calls() : runtime_(1, 1), app_(states_, runtime_, events_) {}
    // Shutting down in the destructor body stops the runtime before any member is destroyed, so
    // the registry, the event sink and the app handle still exist while it stops.
    ~Calls() { runtime_.shut_down(); }

    // Returns the typed request, or the refusal text as the error. This overload takes the whole
    // argument body, so a test can also send a body that has no `request` key or is not JSON at
    // all.
    template <class Request>
    std::expected<Request, std::string> read(std::string_view command, hub::Body body) {
        // The answer channel discards its settlement, because these tests look at the result of
        // reading and not at an answer. The invocation is a named local so that it outlives the
        // call built on it.
        const hub::Invocation invocation{
            std::string(command), std::move(body), {}, hub::AnswerChannel([](hub::Settlement) {})};
        const hub::Call call(invocation, app_);
        // The sorted order decides which fault is reported when a request has several. With
        // `{"zeta":1,"beta":2}` the refusal names `beta`, although `zeta` is written first. The
        // expected texts below depend on this argument.
        return call.request<Request>(hub::KeyOrder::Sorted);
    }

    // Reads `{"request": <request>}`.
    template <class Request>
    std::expected<Request, std::string> read(std::string_view command, std::string_view request) {
        // Both overloads meet here: the text is wrapped first, then read like any other body.
        return read<Request>(command, arguments(request));
    }

    // Builds the body by pasting the text between `{"request":` and `}`, so `[4,1,9]` becomes
    // `{"request":[4,1,9]}`. The text must therefore be one complete JSON value. Callers pass only
    // the inner value and never write the `request` key themselves.
    static hub::Body arguments(std::string_view request) {
        auto document = json::parse(std::string(R"({"request":)") + std::string(request) + "}");
        EXPECT_TRUE(document.has_value()) << request;
        return std::make_shared<const json::Value>(std::move(*document).take_value());
    }

private:
    // Members are constructed in this order, whatever the initializer list says. `app_` has to
    // stay last because it is given the other three.
    hub::StateRegistry states_;
    hub::Runtime runtime_;
    testing::NoEvents events_;
    hub::AppHandle app_;
};

// The refusal of reading `request` for `command` with the command's request type; empty
// when it reads.
class Refusals {
public:
    // An unlisted command gives a text of its own rather than an empty string. Empty means
    // "reads", so returning that would let a misspelt command pass a case that expects success. As
    // it stands, the text matches neither an empty expectation nor one starting with "invalid
    // args".
    std::string operator()(std::string_view command, std::string_view request) {
        const auto found = readers_.find(command);
        if (found == readers_.end()) return "no reader for " + std::string(command);
        return found->second(command, request);
    }
    // The map keeps one entry per name, so listing a command twice would not raise this count.
    std::size_t commands() const { return readers_.size(); }

private:
    using Read = std::function<std::string(std::string_view, std::string_view)>;
    // Makes a reader with the request type fixed, so that commands with different types fit in one
    // map of plain functions. The lambda captures `this`, so a reader is valid only while this
    // object lives at the same address.
    template <class Request>
    Read of() {
        return [this](std::string_view command, std::string_view request) {
            // The value read is dropped and only success or the error text survives. A table case
            // can therefore prove that a request reads, but not that its fields got the right
            // values; the direct reads later in the tests cover that.
            auto read = calls_.read<Request>(command, request);
            return read ? std::string() : read.error();
        };
    }

    // One harness serves all readers, so a single runtime is started for each `Refusals` object,
    // not one for each command.
    Calls calls_;
    // The command table of the desktop's requests.
    const std::map<std::string_view, Read, std::less<>> readers_{
        {"zelvo_desktop_capability", of<EmptyRequest>()},
        {"zelvo_desktop_forget_inspection", of<EmptyRequest>()},
        {"zelvo_desktop_unsupported_windows", of<EmptyRequest>()},
        {"zelvo_desktop_zone_layouts", of<EmptyRequest>()},
        {"zelvo_desktop_list_profiles", of<EmptyRequest>()},
        {"zelvo_desktop_list_shortcuts", of<EmptyRequest>()},
        {"zelvo_desktop_monitor_modes", of<EmptyRequest>()},
        {"zelvo_desktop_query_topology", of<EmptyRequest>()},
        {"zelvo_desktop_keep_topology", of<EmptyRequest>()},
        {"zelvo_desktop_revert_topology", of<EmptyRequest>()},
        {"zelvo_desktop_start_presentation", of<EmptyRequest>()},
        {"zelvo_desktop_stop_presentation", of<EmptyRequest>()},
        {"zelvo_desktop_discard_layout", of<PlanIdRequest>()},
        {"zelvo_desktop_cancel_layout", of<PlanIdRequest>()},
        {"zelvo_desktop_discard_topology", of<PlanIdRequest>()},
        {"zelvo_desktop_inspect", of<InspectRequest>()},
        {"zelvo_desktop_plan_zone", of<PlanZoneRequest>()},
        {"zelvo_desktop_plan_align", of<PlanAlignRequest>()},
        {"zelvo_desktop_plan_distribute", of<PlanDistributeRequest>()},
        {"zelvo_desktop_plan_rescue", of<PlanRescueRequest>()},
        {"zelvo_desktop_plan_return", of<PlanRescueRequest>()},
        {"zelvo_desktop_apply_layout", of<ApplyLayoutRequest>()},
        {"zelvo_desktop_plan_profile", of<PlanProfileRequest>()},
        {"zelvo_desktop_save_profile", of<SaveProfileRequest>()},
        {"zelvo_desktop_remove_profile", of<RemoveProfileRequest>()},
        {"zelvo_desktop_supported_modes", of<SupportedModesRequest>()},
        {"zelvo_desktop_plan_topology", of<PlanTopologyRequest>()},
        {"zelvo_desktop_apply_topology", of<ApplyTopologyRequest>()},
        {"zelvo_desktop_plan_screen_profile", of<ScreenProfileRequest>()},
        {"zelvo_desktop_watchdog_tick", of<WatchdogRequest>()},
        {"zelvo_desktop_set_follow_session", of<FollowSessionRequest>()},
        {"zelvo_desktop_set_shortcuts_enabled", of<ShortcutsEnabledRequest>()},
        {"zelvo_desktop_define_shortcut", of<DefineShortcutRequest>()},
        {"zelvo_desktop_remove_shortcut", of<ShortcutIdRequest>()},
        {"zelvo_desktop_presentation_tool", of<PresentationToolRequest>()},
    };
};

// One row of a table. The members are views, so text that is not a literal must be held in a
// variable that outlives the table, as the key refusals in the shortcut test are.
struct RefusalCase {
    std::string_view command;
    std::string_view request;
    std::string_view reason;  // the reader's text; empty when the request reads
};

// Runs all rows against one set of readers. The comparison is of the whole text, so a change of
// wording, quoting or field order in a refusal fails the row.
void expect_refusals(std::span<const RefusalCase> cases) {
    Refusals refusals;
    for (const auto& c : cases) {
        // All rows share one assertion line, so the command and request are added to the failure
        // output to tell which row failed.
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.request));
        // Rows give only the part after the common prefix. For `zelvo_desktop_keep_topology` with
        // `null`, the full text is "invalid args `request` for command
        // `zelvo_desktop_keep_topology`: invalid type: null, expected struct EmptyRequest". An
        // empty reason adds no prefix, because a request that reads yields an empty string.
        const std::string expected = c.reason.empty() ? std::string()
                                                      : "invalid args `request` for command `" +
                                                            std::string(c.command) + "`: " + std::string(c.reason);
        EXPECT_EQ(refusals(c.command, c.request), expected);
    }
}

TEST(DesktopRequests, EveryCommandReadsItsRequestFromTheArgumentRequest) {
    Refusals refusals;
    // Pins the size of the table above. Adding or removing a command there has to change this
    // number too.
    EXPECT_EQ(refusals.commands(), 35u);
    // `Refusals` accepts only the text of a request and wraps it itself, so the bodies below,
    // which differ in shape from that, need the typed reader.
    Calls calls;
    // The body here is `{"request":{}}`: the key is present and its value is an empty object, so
    // reading gets as far as the fields and stops at the absent `trigger`.
    EXPECT_EQ(calls.read<InspectRequest>("zelvo_desktop_inspect", Calls::arguments("{}")).error(),
              "invalid args `request` for command `zelvo_desktop_inspect`: missing field `trigger`");

    // An object without the `request` key is a different fault from an empty request. Even
    // `EmptyRequest`, which has no fields, needs the key to be there.
    const auto no_request = std::make_shared<const json::Value>(json::Value::object());
    EXPECT_EQ(calls.read<EmptyRequest>("zelvo_desktop_capability", no_request).error(),
              "invalid args `request` for command `zelvo_desktop_capability`: command zelvo_desktop_capability "
              "missing required key request");
    // A bytes payload has no keys to look up, so the refusal names the kind of payload instead of
    // calling the key missing.
    EXPECT_EQ(calls.read<PlanIdRequest>("zelvo_desktop_cancel_layout", hub::Bytes{1, 2}).error(),
              "invalid args `request` for command `zelvo_desktop_cancel_layout`: command zelvo_desktop_cancel_layout "
              "expected a value for key request but the IPC call used a bytes payload");
}

TEST(DesktopRequests, EmptyAndPlanIdRequests) {
    // Covers the smallest shapes. A struct reads from an object or from an array in field order,
    // so `[]` is a valid empty request. 18446744073709551615 is the largest u64 and reads. `-1` is
    // an integer out of range, hence "invalid value", while `2.0` and `1e3` are floating point and
    // so of the wrong type even though they are whole. With `{"reason":"x"}` the unknown field is
    // reported, not the missing `planId`. Too few and too many array elements have different
    // texts.
    const RefusalCase cases[] = {
        {"zelvo_desktop_capability", "{}", ""},
        {"zelvo_desktop_monitor_modes", "[]", ""},
        {"zelvo_desktop_list_shortcuts", R"({"revision":1})", "unknown field `revision`, there are no fields"},
        {"zelvo_desktop_query_topology", R"({"zeta":1,"beta":2})", "unknown field `beta`, there are no fields"},
        // Bytes compare unsigned: "é" (0xC3 0xA9) sorts after "z".
        {"zelvo_desktop_revert_topology", R"({"é":1,"z":2})", "unknown field `z`, there are no fields"},
        {"zelvo_desktop_keep_topology", "null", "invalid type: null, expected struct EmptyRequest"},
        {"zelvo_desktop_stop_presentation", "[1]", "invalid length 1, expected fewer elements in array"},
        {"zelvo_desktop_zone_layouts", "true", "invalid type: boolean `true`, expected struct EmptyRequest"},
        {"zelvo_desktop_discard_layout", R"({"planId":3})", ""},
        {"zelvo_desktop_cancel_layout", "[18446744073709551615]", ""},
        {"zelvo_desktop_discard_topology", R"({"planId":3,"reason":"x"})", "unknown field `reason`, expected `planId`"},
        {"zelvo_desktop_discard_layout", R"({"reason":"x"})", "unknown field `reason`, expected `planId`"},
        {"zelvo_desktop_discard_layout", "[]", "invalid length 0, expected struct PlanIdRequest with 1 element"},
        {"zelvo_desktop_discard_layout", "[1,2]", "invalid length 2, expected fewer elements in array"},
        {"zelvo_desktop_discard_layout", R"("3")", "invalid type: string \"3\", expected struct PlanIdRequest"},
        {"zelvo_desktop_discard_layout", "null", "invalid type: null, expected struct PlanIdRequest"},
        {"zelvo_desktop_discard_layout", R"({"planId":-1})", "invalid value: integer `-1`, expected u64"},
        {"zelvo_desktop_discard_layout", R"({"planId":2.0})", "invalid type: floating point `2.0`, expected u64"},
        {"zelvo_desktop_discard_layout", R"({"planId":1e3})", "invalid type: floating point `1000.0`, expected u64"},
        {"zelvo_desktop_discard_layout", R"({"planId":"a\"b\\c\n"})",
         "invalid type: string \"a\\\"b\\\\c\\n\", expected u64"},
        {"zelvo_desktop_discard_layout", R"({"planId":{}})", "invalid type: map, expected u64"},
        {"zelvo_desktop_discard_layout", R"({"planId":[]})", "invalid type: sequence, expected u64"},
        {"zelvo_desktop_discard_layout", R"({"planId":false})", "invalid type: boolean `false`, expected u64"},
    };
    expect_refusals(cases);
}

TEST(DesktopRequests, InspectionAndLayoutPlanRequests) {
    // A choice without data reads from its name or from a map with that name as its one key and
    // null as its value. Names must match exactly, including case. In the key order rows,
    // `assignments` comes before `zzz`, so its wrong type is named first; `aaa` comes before
    // `assignments`, and so does `Revision`, because capitals have lower byte values. 4294967295
    // is the largest u32 and reads as a cell id; one more is refused. Rescue and return share one
    // request type.
    const RefusalCase cases[] = {
        {"zelvo_desktop_inspect", R"({"trigger":"followSession"})", ""},
        {"zelvo_desktop_inspect", R"({"trigger":{"followSession":null}})", ""},
        {"zelvo_desktop_inspect", R"({"trigger":"follow_session"})",
         "unknown variant `follow_session`, expected `explicitAction` or `followSession`"},
        {"zelvo_desktop_inspect", R"({"trigger":"ExplicitAction"})",
         "unknown variant `ExplicitAction`, expected `explicitAction` or `followSession`"},
        {"zelvo_desktop_inspect", R"({"trigger":{}})", "invalid value: map, expected map with a single key"},
        {"zelvo_desktop_inspect", R"({"trigger":{"explicitAction":null,"followSession":null}})",
         "invalid value: map, expected map with a single key"},
        {"zelvo_desktop_inspect", R"({"trigger":{"followSession":1}})", "invalid type: integer `1`, expected unit"},
        {"zelvo_desktop_inspect", R"({"trigger":5})", "invalid type: integer `5`, expected string or map"},
        {"zelvo_desktop_plan_zone", R"({"revision":1,"layoutId":"halves","assignments":[]})", ""},
        {"zelvo_desktop_plan_zone", R"({"revision":1,"layoutId":"h","assignments":[["t",4294967295]]})", ""},
        {"zelvo_desktop_plan_zone", R"({"revision":1,"layoutId":"h"})", "missing field `assignments`"},
        {"zelvo_desktop_plan_zone", R"({"layoutId":"h","assignments":[]})", "missing field `revision`"},
        {"zelvo_desktop_plan_zone", R"([1,"h"])", "invalid length 2, expected struct PlanZoneRequest with 3 elements"},
        // Keys are examined in byte order: the first fault in that order is named.
        {"zelvo_desktop_plan_zone", R"({"zzz":1,"assignments":"x","revision":1,"layoutId":"h"})",
         "invalid type: string \"x\", expected a sequence"},
        {"zelvo_desktop_plan_zone", R"({"assignments":"x","aaa":1})",
         "unknown field `aaa`, expected one of `revision`, `layoutId`, `assignments`"},
        {"zelvo_desktop_plan_zone", R"({"Revision":1,"assignments":"x"})",
         "unknown field `Revision`, expected one of `revision`, `layoutId`, `assignments`"},
        {"zelvo_desktop_plan_zone",
         R"({"revision":1,"layoutId":"h","assignments":[{"windowToken":"t","cellId":4294967296}]})",
         "invalid value: integer `4294967296`, expected u32"},
        {"zelvo_desktop_plan_zone", R"({"revision":1,"layoutId":"h","assignments":[{"windowToken":"t","cellId":-1}]})",
         "invalid value: integer `-1`, expected u32"},
        {"zelvo_desktop_plan_zone", R"({"revision":1,"layoutId":"h","assignments":[{"windowToken":"t","cellId":2.0}]})",
         "invalid type: floating point `2.0`, expected u32"},
        {"zelvo_desktop_plan_zone",
         R"({"revision":1,"layoutId":"h","assignments":[{"windowToken":"t","cellId":1,"x":0}]})",
         "unknown field `x`, expected `windowToken` or `cellId`"},
        {"zelvo_desktop_plan_zone", R"({"revision":1,"layoutId":"h","assignments":[["t"]]})",
         "invalid length 1, expected struct ZoneAssignmentDto with 2 elements"},
        {"zelvo_desktop_plan_zone", R"({"revision":1,"layoutId":null,"assignments":[]})",
         "invalid type: null, expected a string"},
        {"zelvo_desktop_plan_align", R"({"revision":1,"windowTokens":["a"],"alignment":"centre_horizontally"})", ""},
        {"zelvo_desktop_plan_align", R"({"revision":1,"windowTokens":[],"alignment":{"centre_horizontally":null}})",
         ""},
        {"zelvo_desktop_plan_align", R"({"revision":1,"windowTokens":[],"alignment":"center_horizontally"})",
         "unknown variant `center_horizontally`, expected one of `left`, `right`, `top`, `bottom`, "
         "`centre_horizontally`, `centre_vertically`"},
        {"zelvo_desktop_plan_align", R"({"revision":1,"windowTokens":[],"alignment":"Left"})",
         "unknown variant `Left`, expected one of `left`, `right`, `top`, `bottom`, `centre_horizontally`, "
         "`centre_vertically`"},
        {"zelvo_desktop_plan_align", R"({"revision":1,"windowTokens":null,"alignment":"left"})",
         "invalid type: null, expected a sequence"},
        {"zelvo_desktop_plan_align", R"({"revision":1,"windowTokens":["a",1],"alignment":"left"})",
         "invalid type: integer `1`, expected a string"},
        {"zelvo_desktop_plan_distribute", R"({"revision":0,"windowTokens":[],"axis":"vertical"})", ""},
        {"zelvo_desktop_plan_distribute", R"({"revision":0,"windowTokens":[],"axis":"diagonal"})",
         "unknown variant `diagonal`, expected `horizontal` or `vertical`"},
        {"zelvo_desktop_plan_rescue", R"({"revision":"5"})", "invalid type: string \"5\", expected u64"},
        {"zelvo_desktop_plan_return", R"({"revision":5})", ""},
    };
    expect_refusals(cases);
}

TEST(DesktopRequests, ApplyAndProfileRequests) {
    // For an array that is too short the refusal counts all fields: `[4,1]` is told 4 elements,
    // although `[4,1,9]` reads. A list that may be left out still refuses an explicit null, as
    // `resolutions` shows. Empty ids, empty names and repeated window tokens do read, so any rule
    // about them has to be applied after this step.
    const RefusalCase cases[] = {
        {"zelvo_desktop_apply_layout", "[4,1]", "invalid length 2, expected struct ApplyLayoutRequest with 4 elements"},
        {"zelvo_desktop_apply_layout", "[4,1,9,true,1]", "invalid length 5, expected fewer elements in array"},
        {"zelvo_desktop_apply_layout", R"({"planId":4,"planRevision":1})", "missing field `inspectionRevision`"},
        {"zelvo_desktop_apply_layout",
         R"({"planId":4,"planRevision":1,"inspectionRevision":9,"rememberPrevious":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {"zelvo_desktop_plan_profile", R"({"revision":2,"profileId":"p1","resolutions":null})",
         "invalid type: null, expected a sequence"},
        {"zelvo_desktop_plan_profile", R"({"revision":2,"profileId":"p1","resolutions":[{"entryId":1}]})",
         "missing field `windowToken`"},
        {"zelvo_desktop_plan_profile", "[2]", "invalid length 1, expected struct PlanProfileRequest with 3 elements"},
        {"zelvo_desktop_save_profile", R"({"revision":1,"profileId":"","name":"","windowTokens":["a","a"]})", ""},
        {"zelvo_desktop_save_profile", R"({"revision":1,"profileId":"p","windowTokens":[]})", "missing field `name`"},
        {"zelvo_desktop_remove_profile", R"({"profileId":5})", "invalid type: integer `5`, expected a string"},
        {"zelvo_desktop_set_follow_session", R"({"enabled":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {"zelvo_desktop_set_follow_session", R"({"enabled":true,"x":1})", "unknown field `x`, expected `enabled`"},
        {"zelvo_desktop_set_follow_session", "null", "invalid type: null, expected struct FollowSessionRequest"},
        {"zelvo_desktop_set_shortcuts_enabled", "null", "invalid type: null, expected struct ShortcutsEnabledRequest"},
    };
    expect_refusals(cases);

    Calls calls;
    // The object and array forms must give the same values. The array order is plan id, plan
    // revision, inspection revision and then the optional flag, which is false when left out.
    for (const std::string_view request : {R"({"planId":4,"planRevision":1,"inspectionRevision":9})", "[4,1,9]"}) {
        const auto read = calls.read<ApplyLayoutRequest>("zelvo_desktop_apply_layout", request);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(std::tie(read->plan_id, read->plan_revision, read->inspection_revision, read->remember_previous),
                  std::make_tuple(4u, 1u, 9u, false));
    }
    // The fourth array position carries the flag, so it is the one that turns the default false
    // into true.
    EXPECT_TRUE(calls.read<ApplyLayoutRequest>("zelvo_desktop_apply_layout", "[4,1,9,true]")->remember_previous);

    const auto bare =
        calls.read<PlanProfileRequest>("zelvo_desktop_plan_profile", R"({"revision":2,"profileId":"p1"})");
    ASSERT_TRUE(bare.has_value()) << bare.error();
    // Leaving the list out gives an empty list, unlike the null refused in the table above.
    EXPECT_TRUE(bare->resolutions.empty());
    // Both forms can be mixed inside one list. In the array form the entry id comes first, so
    // `[7,"w"]` is entry 7 with token "w", while the object form may name its keys in either
    // order. Two resolutions for entry 7 are both kept, which the size check relies on.
    const auto chosen = calls.read<PlanProfileRequest>("zelvo_desktop_plan_profile",
                                                       R"([2,"p1",[[7,"w"],{"windowToken":"v","entryId":7}]])");
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    ASSERT_EQ(chosen->resolutions.size(), 2u);
    EXPECT_EQ(chosen->resolutions[1].window_token, "v");
    EXPECT_EQ(chosen->resolutions[1].entry_id, 7u);

    // Reading keeps text as sent: the order and repeats of the tokens, the spaces around " a " and
    // " Név ", and the letter outside ASCII. Trimming or removing duplicates at this step would
    // fail these checks.
    const auto saved = calls.read<SaveProfileRequest>(
        "zelvo_desktop_save_profile", R"({"windowTokens":["a"," a ","a"],"name":" Név ","profileId":"","revision":3})");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->window_tokens, (std::vector<std::string>{"a", " a ", "a"}));
    EXPECT_EQ(saved->name, " Név ");
}

TEST(DesktopRequests, TopologyRequests) {
    // Number limits follow each field's own type: 65536 is one past the largest u16 and is refused
    // for the orientation, while `-1` is refused for the u32 width. That width is reported even
    // though `height` and `refreshMhz` are missing, so a bad value wins over an absent field.
    // Backslashes in the raw strings are JSON escapes, so the monitor name with `DISPLAY1` reads
    // as `\\.\DISPLAY1`. The reader does not ask whether such a monitor exists.
    const RefusalCase cases[] = {
        {"zelvo_desktop_plan_topology", R"({"mode":"Extend"})",
         "unknown variant `Extend`, expected one of `internal`, `external`, `clone`, `extend`"},
        {"zelvo_desktop_plan_topology", R"({"mode":"clone","screens":[{"monitor":"m","width":1,"height":2}]})",
         "missing field `refreshMhz`"},
        {"zelvo_desktop_plan_topology",
         R"({"mode":"clone","screens":[{"monitor":"m","width":1,"height":2,"refreshMhz":3,"orientationDegrees":65536}]})",
         "invalid value: integer `65536`, expected u16"},
        {"zelvo_desktop_plan_topology",
         R"({"mode":"clone","screens":[{"monitor":"m","width":1,"height":2,"refreshMhz":3,"scale":1}]})",
         "unknown field `scale`, expected one of `monitor`, `width`, `height`, `refreshMhz`, `orientationDegrees`"},
        {"zelvo_desktop_plan_topology", R"({"mode":"clone","screens":[["m",1,2]]})",
         "invalid length 3, expected struct ScreenRequestDto with 5 elements"},
        {"zelvo_desktop_plan_topology", R"({"mode":"clone","screens":[{"monitor":"m","width":-1}]})",
         "invalid value: integer `-1`, expected u32"},
        {"zelvo_desktop_plan_topology", "[]", "invalid length 0, expected struct PlanTopologyRequest with 2 elements"},
        {"zelvo_desktop_plan_screen_profile", R"({"profile":"single","monitor":3})",
         "invalid type: integer `3`, expected a string"},
        {"zelvo_desktop_plan_screen_profile", R"({"profile":"mirror"})",
         "unknown variant `mirror`, expected one of `single`, `duplicate`, `extend`"},
        {"zelvo_desktop_plan_screen_profile", R"({"monitor":"A"})", "missing field `profile`"},
        {"zelvo_desktop_watchdog_tick", R"({"nowMs":5})", "missing field `parentAlive`"},
        {"zelvo_desktop_watchdog_tick", R"({"nowMs":1.5,"parentAlive":true})",
         "invalid type: floating point `1.5`, expected u64"},
        {"zelvo_desktop_apply_topology", "[1,1,2]", ""},
        {"zelvo_desktop_apply_topology", R"({"planId":1,"nowMs":2})", "missing field `planRevision`"},
        {"zelvo_desktop_supported_modes", R"({"monitor":"\\\\.\\DISPLAY1"})", ""},
        {"zelvo_desktop_supported_modes", R"({"monitor":"a\"b"})", ""},
        {"zelvo_desktop_supported_modes", R"({"display":"a\"b"})", "unknown field `display`, expected `monitor`"},
    };
    expect_refusals(cases);

    Calls calls;
    const auto bare = calls.read<PlanTopologyRequest>("zelvo_desktop_plan_topology", R"({"mode":"extend"})");
    ASSERT_TRUE(bare.has_value()) << bare.error();
    EXPECT_EQ(bare->mode, TopologyMode::Extend);
    EXPECT_TRUE(bare->screens.empty());
    // The first screen leaves out its orientation and gets 0. The second uses the array form,
    // whose fifth element is the orientation, here 90. `screens` is written before `mode` to show
    // that key order in the text does not matter.
    const auto screens = calls.read<PlanTopologyRequest>(
        "zelvo_desktop_plan_topology",
        R"({"screens":[{"monitor":"m","width":1920,"height":1080,"refreshMhz":60000},["n",1,2,3,90]],"mode":"clone"})");
    ASSERT_TRUE(screens.has_value()) << screens.error();
    ASSERT_EQ(screens->screens.size(), 2u);
    EXPECT_EQ(screens->screens[0].orientation_degrees, 0);
    EXPECT_EQ(screens->screens[0].refresh_mhz, 60000u);
    EXPECT_EQ(screens->screens[1].orientation_degrees, 90);

    // An optional field reads null as absent; in the array form null holds its place.
    for (const std::string_view request :
         {R"({"profile":"single","monitor":null})", R"({"profile":"single"})", R"(["single"])"}) {
        const auto read = calls.read<ScreenProfileRequest>("zelvo_desktop_plan_screen_profile", request);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_FALSE(read->monitor.has_value()) << request;
    }
    // The null fills the monitor's place, so "B" lands in `primary`. Without it, "B" would be
    // second and be taken as the monitor.
    const auto extend = calls.read<ScreenProfileRequest>("zelvo_desktop_plan_screen_profile", R"(["extend",null,"B"])");
    ASSERT_TRUE(extend.has_value()) << extend.error();
    EXPECT_EQ(extend->profile, ScreenProfileKind::Extend);
    EXPECT_EQ(extend->primary, "B");
    EXPECT_FALSE(extend->monitor.has_value());
}

TEST(DesktopRequests, ShortcutRequests) {
    // The refusal lists all accepted keys in a fixed order, so adding, removing or reordering a
    // key changes this text. It is kept once because two refusals below end with it.
    const std::string keys =
        "one of `f1`, `f2`, `f3`, `f4`, `f5`, `f6`, `f7`, `f8`, `f9`, `f10`, `f11`, `f12`, `digit1`, `digit2`, "
        "`digit3`, `digit4`, `left`, `right`, `up`, `down`, `home`, `end`";
    // These two strings are named locals because the table stores only views of them; a temporary
    // would be gone before the rows are checked.
    const std::string key_refusal = "unknown variant `F1`, expected " + keys;
    const std::string f13_refusal = "unknown variant `f13`, expected " + keys;
    // Unknown fields are treated differently by level. `extra` inside the combination and `x`
    // inside the action are ignored, but `extra` beside `id` is refused. The action is chosen by
    // its `kind`, which may come after the other fields, and the fields that kind needs are then
    // required: `applyProfile` without `profileId` is refused. An empty list of modifiers reads.
    const RefusalCase cases[] = {
        {"zelvo_desktop_define_shortcut",
         R"({"id":"a","combination":{"modifiers":["control"],"key":"f1","extra":1},"action":{"profileId":"p","kind":"applyProfile"}})",
         ""},
        {"zelvo_desktop_define_shortcut",
         R"({"id":"a","combination":{"modifiers":[],"key":"end"},"action":{"kind":"rescueWindows","x":1}})", ""},
        {"zelvo_desktop_define_shortcut", R"({"id":"a","combination":{},"action":{"kind":"rescueWindows"}})",
         "missing field `modifiers`"},
        {"zelvo_desktop_define_shortcut",
         R"({"id":"a","combination":{"modifiers":[],"key":"F1"},"action":{"kind":"rescueWindows"}})", key_refusal},
        {"zelvo_desktop_define_shortcut",
         R"({"id":"a","combination":{"modifiers":[],"key":"f13"},"action":{"kind":"rescueWindows"}})", f13_refusal},
        {"zelvo_desktop_define_shortcut",
         R"({"id":"a","combination":{"modifiers":["ctrl"],"key":"f1"},"action":{"kind":"rescueWindows"}})",
         "unknown variant `ctrl`, expected one of `control`, `alt`, `shift`, `windows`"},
        {"zelvo_desktop_define_shortcut", R"({"id":"a","combination":[["windows"]],"action":{"kind":"rescueWindows"}})",
         "invalid length 1, expected struct Combination with 2 elements"},
        {"zelvo_desktop_define_shortcut", R"({"id":"a","combination":[[],"f1"],"action":{"kind":"openApp"}})",
         "unknown variant `openApp`, expected one of `applyProfile`, `toggleProfiles`, `rescueWindows`, "
         "`returnToPrevious`"},
        {"zelvo_desktop_define_shortcut", R"({"id":"a","combination":[[],"f1"],"action":{"profileId":"p"}})",
         "missing field `kind`"},
        {"zelvo_desktop_define_shortcut", R"({"id":"a","combination":[[],"f1"],"action":{"kind":"applyProfile"}})",
         "missing field `profileId`"},
        {"zelvo_desktop_define_shortcut",
         R"({"id":"a","combination":[[],"f1"],"action":{"kind":"rescueWindows"},"extra":1})",
         "unknown field `extra`, expected one of `id`, `combination`, `action`"},
        {"zelvo_desktop_define_shortcut", R"(["a",[[],"f1"]])",
         "invalid length 2, expected struct DefineShortcutRequest with 3 elements"},
        {"zelvo_desktop_remove_shortcut", R"(["x"])", ""},
        {"zelvo_desktop_remove_shortcut", R"({"id":null})", "invalid type: null, expected a string"},
        {"zelvo_desktop_set_shortcuts_enabled", R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
    };
    expect_refusals(cases);

    Calls calls;
    // Array forms nested at each level. The combination is its modifiers and then its key, and the
    // key uses the map form `{"digit2":null}`. The action array starts with its kind, followed by
    // that kind's fields, so "work" and "home" become the two profiles in that order.
    const auto define = calls.read<DefineShortcutRequest>(
        "zelvo_desktop_define_shortcut",
        R"(["toggle",[["alt","control","alt"],{"digit2":null}],["toggleProfiles","work","home"]])");
    ASSERT_TRUE(define.has_value()) << define.error();
    // The repeated `alt` stays and the order is unchanged, so code that compares combinations
    // cannot assume that reading has normalised them.
    EXPECT_EQ(define->combination,
              (Combination{{Modifier::Alt, Modifier::Control, Modifier::Alt}, ShortcutKey::Digit2}));
    EXPECT_EQ(define->action, ShortcutAction(ToggleProfiles{"work", "home"}));
}

TEST(DesktopRequests, PresentationRequests) {
    // The config has a `tool` of its own, which is required and is not compared with the outer
    // one: `magnify_region` outside with `highlight_cursor` inside reads. An unknown `zoom` is
    // ignored in the config but refused beside the outer `tool`. The rectangle rows sit just
    // outside the i32 range, at 2147483648 and -2147483649.
    const RefusalCase cases[] = {
        {"zelvo_desktop_presentation_tool", R"({"tool":"magnify_region","config":{}})", "missing field `tool`"},
        {"zelvo_desktop_presentation_tool",
         R"({"tool":"magnify_region","config":{"tool":"highlight_cursor","zoom":3}})", ""},
        {"zelvo_desktop_presentation_tool", R"({"tool":"magnify_region","config":[]})",
         "invalid length 0, expected struct PresentationOverlayConfig with 6 elements"},
        {"zelvo_desktop_presentation_tool", R"({"tool":"magnify_region","config":"x"})",
         "invalid type: string \"x\", expected struct PresentationOverlayConfig"},
        {"zelvo_desktop_presentation_tool",
         R"({"tool":"magnify_region","config":{"tool":"magnify_region","targetRect":{"left":1,"top":2,"width":3}}})",
         "missing field `height`"},
        {"zelvo_desktop_presentation_tool",
         R"({"tool":"magnify_region","config":{"tool":"magnify_region","targetRect":4}})",
         "invalid type: integer `4`, expected struct Rect"},
        {"zelvo_desktop_presentation_tool",
         R"({"tool":"magnify_region","config":{"tool":"magnify_region","targetRect":[1,2,3]}})",
         "invalid length 3, expected struct Rect with 4 elements"},
        {"zelvo_desktop_presentation_tool",
         R"({"tool":"magnify_region","config":{"tool":"magnify_region","targetRect":[2147483648,0,1,1]}})",
         "invalid value: integer `2147483648`, expected i32"},
        {"zelvo_desktop_presentation_tool",
         R"({"tool":"magnify_region","config":{"tool":"magnify_region","targetRect":[0,-2147483649,1,1]}})",
         "invalid value: integer `-2147483649`, expected i32"},
        {"zelvo_desktop_presentation_tool",
         R"({"tool":"magnify_region","config":{"tool":"magnify_region","magnificationPercent":-5}})",
         "invalid value: integer `-5`, expected u32"},
        {"zelvo_desktop_presentation_tool", R"({"tool":"keep_window_visible","windowToken":5})",
         "invalid type: integer `5`, expected a string"},
        {"zelvo_desktop_presentation_tool", R"({"tool":"keep_window_visible","zoom":1})",
         "unknown field `zoom`, expected one of `tool`, `windowToken`, `config`"},
        {"zelvo_desktop_presentation_tool", R"({"tool":"keepWindowVisible"})",
         "unknown variant `keepWindowVisible`, expected one of `keep_window_visible`, `magnify_region`, "
         "`highlight_cursor`"},
    };
    expect_refusals(cases);

    Calls calls;
    // An absent config, a null config and an array that ends after the tool all mean "no config".
    // This differs from `{}`, which is a config that lacks its tool and is refused above.
    for (const std::string_view request :
         {R"({"tool":"magnify_region"})", R"({"tool":"magnify_region","config":null})", R"(["magnify_region"])"}) {
        const auto read = calls.read<PresentationToolRequest>("zelvo_desktop_presentation_tool", request);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_FALSE(read->window_token.has_value()) << request;
        EXPECT_FALSE(read->config.has_value()) << request;
    }
    // A config with nothing but its tool shows the defaults: 200 percent magnification, both flags
    // off, and no rectangle or colour.
    const auto config = calls.read<PresentationToolRequest>(
        "zelvo_desktop_presentation_tool", R"({"tool":"magnify_region","config":{"tool":"magnify_region"}})");
    // Must stop the test on failure, because the checks below dereference both the result and its
    // config.
    ASSERT_TRUE(config.has_value() && config->config.has_value());
    EXPECT_EQ(config->config->magnification_percent, 200u);
    EXPECT_FALSE(config->config->indicator_visible);
    EXPECT_FALSE(config->config->reduced_motion);
    EXPECT_FALSE(config->config->target_rect.has_value());
    EXPECT_FALSE(config->config->highlight_color.has_value());

    // The top of -2147483648 is the lowest i32 and still reads, the counterpart of the refused
    // -2147483649. The extra `z` in the rectangle is ignored, even though a rectangle with a
    // missing field is refused.
    const auto rect = calls.read<PresentationToolRequest>(
        "zelvo_desktop_presentation_tool",
        R"({"tool":"magnify_region","windowToken":"w","config":{"tool":"magnify_region","targetRect":{"z":0,"left":-5,"top":-2147483648,"width":10,"height":20},"highlightColor":"#ff0"}})");
    ASSERT_TRUE(rect.has_value() && rect->config.has_value()) << (rect ? "" : rect.error());
    // An empty optional never equals a string, so this comparison also checks that the token is
    // present.
    EXPECT_EQ(rect->window_token, "w");
    EXPECT_EQ(rect->config->target_rect, (Rect{-5, -2147483648, 10, 20}));
    // The colour keeps its short form as written and is not expanded to six digits.
    EXPECT_EQ(rect->config->highlight_color, "#ff0");
}

}  // namespace
}  // namespace zelvo::desktop
