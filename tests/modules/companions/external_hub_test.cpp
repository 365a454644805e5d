// The external reading context's commands on a whole hub built on the simulated platform: the
// caller check and the consent, scripted Settings windows offered, chosen, observed and ended,
// the consent's withdrawal reaching the session, a reader that never answers, and the
// settings opener's exit code, and the stop for exit ending the session.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch_call.hpp"
#include "external_fakes.hpp"
#include "modules/companions/external_context.hpp"
#include "platform/sim/sim_backends.hpp"
#include "shell/hub.hpp"
#include "support/english_messages.hpp"
#include "support/no_events.hpp"
#include "support/test_support.hpp"

namespace zelvo::companions {
namespace {

// Drives the reading context through a whole hub by command name and JSON, then compares both the
// answers and what the simulated platform recorded. ExternalHub scripts the windows and the reader
// before it builds the hub; a test then gives the consent, takes an offer, chooses its candidate
// and observes with the token it got. Between calls the tests change the simulated gate, reader or
// environment to see how the next command reacts. The recorded readings and launches show whether
// a refused command did any work behind its answer.
const json::Value sound = {{"guide", "soundOutput"}};

// A hub on the simulated platform with one Settings window (10, process 500) and a hidden one,
// whose reader finds the sound output list.
class ExternalHub {
public:
    ExternalHub() {
        sim.window_gate->add_window(testing::settings_window(10, "Definições", 500));
        // A hidden window does not qualify, so an offer lists one candidate, a count that
        // open_session checks.
        auto hidden = testing::settings_window(11, "Som", 501);
        hidden.facts.visible = false;
        sim.window_gate->add_window(std::move(hidden));
        // Type id 50008 appears as List in an observation's answer, and the automation id is one
        // that the sound output guide accepts.
        sim.control_reader->answer({{.is_password = false,
                                     .control_type_id = 50008,
                                     .name = "Output device",
                                     .automation_id = "SystemSettings_Audio_OutputCollection",
                                     .is_enabled = true}});
        auto built = shell::Hub::create(shell::HubConfig{data.path(), {}, sim.ports()}, events_);
        // gtest's fatal ASSERT macros cannot be used in a constructor, so a failed build is
        // recorded here along with its error text.
        EXPECT_TRUE(built) << (built ? "" : built.error());
        if (built) hub_ = std::move(*built);
    }

    // Commands go out as the main window unless a test names another one to try the caller check.
    json::Value call(const std::string& name, json::Value args = json::Value::object(),
                     const std::string& window = "main") {
        return testing::dispatch_call(hub_->commands(), hub_->app(), name, std::move(args), window);
    }
    // Unwraps a good answer. An err is recorded as a test failure and becomes a null value, so the
    // caller still gets something to return.
    json::Value ok(const std::string& name, json::Value args = json::Value::object()) {
        json::Value answer = call(name, std::move(args));
        EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
        return answer.contains("ok") ? answer["ok"] : json::Value();
    }
    // The consent goes through its own command and not straight to the state, so a withdrawal
    // takes the same path to an open session as one sent by the interface.
    void consent(bool given) { ok("companions_set_consent", {{"flag", "externalContext"}, {"value", given}}); }

    // Offers the windows for the sound guide, chooses the first and answers the choice.
    json::Value open_session() {
        const json::Value offer = ok("companions_external_offer_windows", sound);
        EXPECT_EQ(offer["candidates"].size(), 1U) << offer.dump();
        // Taking the first candidate needs one to exist. An empty offer has already failed the
        // expectation above and gives null.
        if (offer["candidates"].empty()) return {};
        return ok("companions_external_choose_window",
                  {{"guide", "soundOutput"}, {"candidate", offer["candidates"][0]["candidateId"]}});
    }
    json::Value observe(const json::Value& chosen) {
        return ok("companions_external_observe", {{"guide", "soundOutput"}, {"token", chosen["token"]}});
    }

    // hub_ is declared last and so destroyed first, while the events, the simulated platform and
    // the data folder it was built from still exist.
    zelvo::testing::TempDir data;
    platform::SimPlatform sim;

private:
    zelvo::testing::NoEvents events_;
    std::unique_ptr<shell::Hub> hub_;
};

// An ended session and an unmatched control share the outcome notIdentified, so the notice is what
// tells them apart.
json::Value notice_only(std::string_view notice) {
    return {
        {"outcome", {{"kind", "notIdentified"}}}, {"notice", std::string(notice)}, {"fallbackGuide", "soundOutput"}};
}

TEST(CompanionsExternalHub, ReadsAChosenSettingsWindowBehindTheConsent) {
    ExternalHub hub;
    // The order matters further down, where commands[2] is taken to be the observation.
    const std::pair<std::string, json::Value> commands[] = {
        {"companions_external_offer_windows", sound},
        {"companions_external_choose_window", {{"guide", "soundOutput"}, {"candidate", "x"}}},
        {"companions_external_observe", {{"guide", "soundOutput"}, {"token", "x"}}},
        {"companions_external_end_session", json::Value::object()},
        {"companions_external_open_destination", {{"destination", "displayScale"}}},
    };
    const json::Value wrong_window = {
        {"err", zelvo::testing::english_key("backend.companions.main.thisWindowCannotCommand")}};
    for (const auto& [name, args] : commands) EXPECT_EQ(hub.call(name, args, "overlay"), wrong_window) << name;
    // The settings opener is among the refused commands, so an empty launch record shows that the
    // caller check stopped it before it started a program.
    EXPECT_TRUE(hub.sim.launcher->runs().empty());

    // From the right window but without consent, the refusal arrives as an ok answer whose view
    // carries the notice, not as an err. Ending a session is accepted as well, although none is
    // open.
    EXPECT_EQ(hub.ok("companions_external_offer_windows", sound), json::to_value(refused_without_consent()));
    EXPECT_EQ(hub.ok(commands[2].first, commands[2].second)["notice"], notice::text(notice::no_consent));
    EXPECT_EQ(hub.ok("companions_external_end_session"), json::to_value(session_ended_view(false)));
    EXPECT_TRUE(hub.sim.control_reader->readings_asked().empty());

    hub.consent(true);
    const json::Value chosen = hub.open_session();
    EXPECT_EQ(chosen["windowCaption"], "Definições");
    EXPECT_EQ(chosen["token"].get<std::string>().size(), 32U);
    EXPECT_EQ(hub.observe(chosen),
              json::Value::parse(R"({"outcome":{"kind":"identified","control":{"control":"soundOutputDevice",)"
                                 R"("properties":[)"
                                 R"({"name":"AutomationId","value":{"kind":"text",)"
                                 R"("text":"SystemSettings_Audio_OutputCollection"}},)"
                                 R"({"name":"ControlType","value":{"kind":"text","text":"List"}},)"
                                 R"({"name":"IsEnabled","value":{"kind":"flag","flag":true}},)"
                                 R"({"name":"Name","value":{"kind":"text","text":"Output device"}}]}},)"
                                 R"("notice":null,"fallbackGuide":null})"));
    using Asked = std::pair<platform::WindowHandle, std::vector<std::int32_t>>;
    // One reading so far, on the chosen window 10, and it asked for two control types.
    EXPECT_EQ(hub.sim.control_reader->readings_asked(), (std::vector<Asked>{{10, {50008, 50003}}}));

    // The frame now shows another process: the session ends.
    hub.sim.window_gate->change_facts(10, testing::settings_facts(777));
    EXPECT_EQ(hub.observe(chosen), notice_only(notice::text(notice::session_ended)));
    hub.sim.window_gate->change_facts(10, testing::settings_facts(500));
    // Putting process 500 back does not revive the session; it takes a new offer and choice.
    EXPECT_EQ(hub.observe(chosen), notice_only(notice::text(notice::session_ended)));

    // Ended on request, and by the consent's withdrawal.
    const json::Value second = hub.open_session();
    EXPECT_EQ(hub.ok("companions_external_end_session"), json::to_value(session_ended_view(true)));
    EXPECT_EQ(hub.observe(second), notice_only(notice::text(notice::session_ended)));
    const json::Value third = hub.open_session();
    // The consent is withdrawn and given back before observing, so the notice below comes from the
    // ended session and not from a missing consent.
    hub.consent(false);
    hub.consent(true);
    EXPECT_EQ(hub.observe(third), notice_only(notice::text(notice::session_ended)));
    // Of the observations made with the consent given, the first one alone reached the reader; the
    // checks stopped the rest.
    EXPECT_EQ(hub.sim.control_reader->readings_asked().size(), 1U);
}

TEST(CompanionsExternalHub, TheStopForExitEndsTheReadingSession) {
    ExternalHub hub;
    hub.consent(true);
    const json::Value chosen = hub.open_session();
    EXPECT_TRUE(hub.call("stop_all_active_work_for_exit").contains("ok"));
    // The notice speaks of the session and not of the consent, so the stop has left the consent in
    // place.
    EXPECT_EQ(hub.observe(chosen), notice_only(notice::text(notice::session_ended)));
    EXPECT_TRUE(hub.sim.control_reader->readings_asked().empty());
}

TEST(CompanionsExternalHub, AReaderThatNeverAnswersLeavesTheControlNotIdentified) {
    ExternalHub hub;
    hub.consent(true);
    const json::Value chosen = hub.open_session();
    // With the answers held back, the observation must still come to an end and report no match,
    // within the ten seconds that dispatch_call waits.
    hub.sim.control_reader->hold_answers(std::chrono::milliseconds(100));
    EXPECT_EQ(hub.observe(chosen), notice_only(notice::text(notice::not_identified)));

    // The session holds; the late answer is dropped and the next reading is answered.
    hub.sim.control_reader->answer_nothing();
    // Waits until no reading is held any more, so the late one cannot overlap the observation that
    // follows.
    EXPECT_TRUE(zelvo::testing::eventually([&] { return hub.sim.control_reader->held_readings() == 0; }));
    EXPECT_EQ(hub.observe(chosen), notice_only(notice::text(notice::not_identified)));
    // This element has no automation id, so the match rests on its name, and on 50003, the second
    // type id the reading asks for.
    hub.sim.control_reader->answer({{.is_password = false, .control_type_id = 50003, .name = "Dispositivo de saída"}});
    EXPECT_EQ(hub.observe(chosen)["outcome"]["control"]["control"], "soundOutputDevice");
}

TEST(CompanionsExternalHub, TheSettingsPageOpensWhereTheDesktopHasOne) {
    ExternalHub hub;
    zelvo::testing::TempDir programs;
    const auto panel = programs / "gnome-control-center";
    zelvo::testing::write_text(panel, "#!/bin/sh\n");
    std::filesystem::permissions(panel, std::filesystem::perms::owner_all);
    // PATH is set in the simulated environment to a folder that holds just the executable stub, so
    // the result does not depend on the programs installed on the machine.
    hub.sim.environment->set("PATH", programs.path().string());
    hub.sim.environment->set("XDG_CURRENT_DESKTOP", "XFCE");
    // The panel is on PATH here too, yet under XFCE it is not used. A page that does not open is
    // still an ok answer, with opened false and a message. This test gives no consent, as opening
    // a page does not need it.
    EXPECT_EQ(hub.ok("companions_external_open_destination", {{"destination", "soundOutput"}}),
              json::Value::parse(R"({"destination":"soundOutput","opened":false,"message":")" +
                                 notice::text(notice::page_not_opened) + "\"}"));
    // The variable is a colon-separated list, and GNOME is recognised as its second entry.
    hub.sim.environment->set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    EXPECT_EQ(hub.ok("companions_external_open_destination", {{"destination", "displayScale"}}),
              json::Value::parse(R"({"destination":"displayScale","opened":true,"message":null})"));
    // One launch in all, so the XFCE attempt started nothing. The destination displayScale reaches
    // the panel as the argument display.
    EXPECT_EQ(hub.sim.launcher->detached(), (std::vector<std::vector<std::string>>{{panel.string(), "display"}}));
}

}  // namespace
}  // namespace zelvo::companions
