// The hub on a private sound server, through zelvo-invoke and the routing helper it starts:
// the routing snapshot lists the server's sinks and a playing pacat, a recording of the system
// output holds the tone pacat plays, pacat's output moves to the other sink, and the
// reconciliation watch counts a sink the server gains.
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "modules/audio_routing/routing_invoke_support.hpp"
#include "support/invoke_session.hpp"
#include "support/pulse_daemon.hpp"
#include "support/test_support.hpp"

namespace zelvo::audio_routing {
namespace {

using Json = nlohmann::json;

using testing::call;
using testing::key_named;

// The tab-separated fields of a line of pactl's short listings.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) out.push_back(field);
    return out;
}

// The sink pacat's stream plays on, as pactl lists it.
std::string sink_of_stream(const zelvo::testing::PulseDaemon& daemon) {
    const auto inputs = zelvo::testing::split_lines(daemon.pactl({"list", "short", "sink-inputs"}).standard_output);
    if (inputs.empty()) return {};
    const std::string sink_index = fields(inputs.front()).at(1);
    for (const auto& line : zelvo::testing::split_lines(daemon.pactl({"list", "short", "sinks"}).standard_output))
        if (const auto sink = fields(line); sink.size() > 1 && sink[0] == sink_index) return sink[1];
    return {};
}

// A number `sox ... -n stat` reports after its label.
double sox_stat(const std::string& report, const std::string& label) {
    const auto at = report.find(label + ":");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << label << " in " << report;
        return 0;
    }
    return std::stod(report.substr(at + label.size() + 1));
}

TEST(SoundServerThroughInvoke, RecordsThePlayedToneAndMovesThePlayer) {
    zelvo::testing::PulseDaemon daemon;
    zelvo::testing::TempDir folder;
    const auto tone = folder.path() / "tone.wav";
    ASSERT_EQ(zelvo::testing::run_program({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.string(), "synth",
                                           "30", "sine", "440", "vol", "0.5"})
                  .exit_code,
              0);
    const pid_t player = zelvo::testing::spawn_child(
        {"pacat", "--playback", "--client-name=tonegen", "--file-format=wav", tone.string()}, daemon.environment());
    ASSERT_GT(player, 0);
    ASSERT_TRUE(zelvo::testing::eventually([&] { return sink_of_stream(daemon) == "first"; }));

    auto environment = daemon.environment();
    environment.emplace_back("XDG_MUSIC_DIR", (folder / "music").string());
    zelvo::testing::InvokeSession invoke(folder / "data", environment);

    const Json snapshot = call(invoke, "refresh_audio_routing_snapshot")["ok"];
    ASSERT_TRUE(snapshot.is_object()) << snapshot.dump();
    const std::string second = key_named(snapshot["endpoints"], "Second");
    key_named(snapshot["endpoints"], "First");
    const std::string application = key_named(snapshot["applications"], "tonegen");

    // A second of the default output, which pacat plays into.
    const Json started = call(invoke, "start_audio_system_recording");
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    Json status;
    ASSERT_TRUE(zelvo::testing::eventually([&] {
        status = call(invoke, "get_audio_recording_status")["ok"];
        return status["recorder"]["framesWritten"].get<std::uint64_t>() >= 48000;
    })) << status.dump();
    const Json stopped = call(invoke, "stop_audio_recording");
    ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
    const std::string output = stopped["ok"]["recorder"]["outputPath"];
    const std::string stat = zelvo::testing::run_program({"sox", output, "-n", "stat"}).standard_error;
    EXPECT_NEAR(sox_stat(stat, "Maximum amplitude"), 0.5, 0.02) << stat;
    EXPECT_GE(sox_stat(stat, "Length (seconds)"), 1.0) << stat;

    const Json moved = call(invoke, "set_audio_application_output",
                            {{"request",
                              {{"applicationKey", application},
                               {"endpointKey", second},
                               {"expectedRevision", snapshot["revision"]}}}})["ok"];
    EXPECT_EQ(moved["state"], "applied") << moved.dump();
    EXPECT_EQ(sink_of_stream(daemon), "second");
    EXPECT_EQ(invoke.finish(), 0);
    ::kill(player, SIGTERM);
    ::waitpid(player, nullptr, 0);
}

TEST(SoundServerThroughInvoke, TheReconciliationWatchCountsTheServersChanges) {
    zelvo::testing::PulseDaemon daemon;
    zelvo::testing::TempDir folder;
    zelvo::testing::InvokeSession invoke(folder / "data", daemon.environment());
    Json state;
    auto watched_when = [&](auto done) {
        return zelvo::testing::eventually([&] {
            state = call(invoke, "get_audio_reconciliation_snapshot")["ok"];
            return done(state);
        });
    };

    const Json started = call(invoke, "start_audio_reconciliation");
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    ASSERT_TRUE(watched_when([](const Json& s) { return s["discoveriesSucceeded"] == 1; })) << state.dump();
    EXPECT_EQ(state["lastEndpointCount"], 2) << state.dump();  // the two null sinks
    EXPECT_EQ(state["ruleBindingState"], "ready");

    ASSERT_EQ(daemon.pactl({"load-module", "module-null-sink", "sink_name=third"}).exit_code, 0);
    ASSERT_TRUE(watched_when([](const Json& s) { return s["lastEndpointCount"] == 3; })) << state.dump();
    EXPECT_GE(state["batchesConsumed"].get<std::uint64_t>(), 1u);
    EXPECT_GE(state["notificationsConsumed"].get<std::uint64_t>(), 1u);
    EXPECT_GE(state["discoveriesSucceeded"].get<std::uint64_t>(), 2u);
    EXPECT_EQ(state["routingMutationsApplied"], 0);

    const Json stopped = call(invoke, "stop_audio_reconciliation");
    ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
    EXPECT_EQ(stopped["ok"]["lifecycleState"], "stopped");
    EXPECT_EQ(stopped["ok"]["terminalError"], nullptr);
    EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace zelvo::audio_routing
