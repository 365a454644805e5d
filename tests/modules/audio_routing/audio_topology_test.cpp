/*
 * Runs read_audio_topology against a simulated audio system and checks the endpoints, sessions and
 * warnings it returns, then the JSON text of a routing endpoint. A topology test first fills the
 * SimAudioSystem, then takes a port from it and reads once through that port. Expected lists also
 * fix the order of the results, because the reader sorts by name. A failed platform call either
 * ends the whole read with an error or leaves a warning beside a usable result, depending on the
 * step.
 */
#include "modules/audio_routing/audio_topology.hpp"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "modules/audio_routing/routing_snapshot.hpp"
#include "modules/audio_routing/routing_test_support.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::audio_routing {
namespace {

using platform::AudioRole;
using platform::DataFlow;
using platform::SimSession;
using testing::end_child;
using testing::start_sleep;

// Keeps the order of the topology, so comparing the ids also checks the sort.
std::vector<std::string> ids_of(const AudioTopology& topology) {
    std::vector<std::string> ids;
    for (const auto& e : topology.endpoints) ids.push_back(e.id);
    return ids;
}

TEST(AudioTopology, SortsByFullLowerCaseBytesKeepingEnumerationOrder) {
    auto system = std::make_shared<platform::SimAudioSystem>();
    system->add({.id = "mic", .name = "Microphone", .flow = DataFlow::Capture});
    system->add({.id = "zebra", .name = "Zebra", .flow = DataFlow::Render});
    system->add({.id = "umlaut", .name = "\xc3\x84rger", .flow = DataFlow::Render});  // "Ärger": after z as bytes
    system->add({.id = "alpha-upper", .name = "ALPHA", .flow = DataFlow::Render});
    system->add({.id = "alpha-lower", .name = "alpha", .flow = DataFlow::Render});
    system->add({.id = "dotted", .name = "\xc4\xb0x", .flow = DataFlow::Render});  // "İx" lowers to "i̇x"
    system->add({.id = "plain", .name = "Iy", .flow = DataFlow::Render});
    system->add({.id = "blank", .name = " \t", .flow = DataFlow::Render});
    auto port = system->topology_port();
    const auto topology = read_audio_topology(*port);
    ASSERT_TRUE(topology.has_value());
    // Render endpoints come before capture ones, so mic is last although it was added first. ALPHA
    // and alpha are equal in lower case and stay in the order they were added. Iy lowers to iy,
    // whose y (0x79) is less than the byte 0xCC that starts the combining dot in the lowered İx;
    // if İ lowered to a bare i, dotted would come before plain.
    EXPECT_EQ(ids_of(*topology), (std::vector<std::string>{"alpha-upper", "alpha-lower", "blank", "plain", "dotted",
                                                           "zebra", "umlaut", "mic"}));
    // Index 2 shows that the substitute name is the one sorted: "blank" falls between "alpha" and
    // "iy".
    EXPECT_EQ(topology->endpoints[2].name, "blank");  // a blank name is the id, without a warning
    EXPECT_THAT(topology->warnings, ::testing::IsEmpty());
}

TEST(AudioTopology, ListsDefaultRolesOfTheEndpointsOwnFlow) {
    auto system = std::make_shared<platform::SimAudioSystem>();
    system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
    system->add({.id = "hdmi", .name = "HDMI", .flow = DataFlow::Render});
    // Communications is set before Console, yet the list for spk is expected with Console first:
    // it follows a fixed role order, not the order of assignment.
    system->set_role_default(DataFlow::Render, AudioRole::Communications, "spk");
    system->set_role_default(DataFlow::Render, AudioRole::Console, "spk");
    system->set_role_default(DataFlow::Render, AudioRole::Multimedia, "hdmi");
    system->set_role_default(DataFlow::Capture, AudioRole::Console, "spk");  // no capture endpoint has it
    system->set_volume("hdmi", 0.25f, true);
    auto port = system->topology_port();
    const auto topology = read_audio_topology(*port);
    ASSERT_TRUE(topology.has_value());
    ASSERT_EQ(topology->endpoints.size(), 2u);
    // HDMI was added second but sorts first, as "hdmi" is less than "speakers".
    const auto& hdmi = topology->endpoints[0];
    const auto& spk = topology->endpoints[1];
    EXPECT_EQ(hdmi.default_roles, std::vector{AudioRole::Multimedia});
    EXPECT_EQ(hdmi.volume, 0.25f);
    EXPECT_EQ(hdmi.muted, true);
    EXPECT_EQ(spk.default_roles, (std::vector{AudioRole::Console, AudioRole::Communications}));
}

TEST(AudioTopology, NamesSessionsAndClampsPeaks) {
    const pid_t running = start_sleep();
    const pid_t ended = start_sleep();
    // Ended before the read, so that its process id has no running image to take a name from.
    end_child(ended);
    const auto live_pid = static_cast<std::uint32_t>(running);
    const auto gone_pid = static_cast<std::uint32_t>(ended);
    // Until the exec is done the image is still this test; wait for it to become sleep.
    for (int i = 0; i < 1000; ++i) {
        // The error_code overload does not throw on a failed read but gives an empty path, whose
        // stem is not "sleep", so the loop tries again, at most 1000 times.
        std::error_code error;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(running) + "/exe", error).stem() == "sleep") break;
        std::this_thread::yield();
    }
    auto system = std::make_shared<platform::SimAudioSystem>();
    system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
    system->add({.id = "mic", .name = "Mic", .flow = DataFlow::Capture});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Finite peaks are clamped to the range 0 to 1, so 1.5 becomes 1 and -0.5 in the next session
    // becomes 0. NaN and infinity are not clamped but dropped, leaving no peak.
    system->add_session({"spk", "i1", "s1", 0, false, "  @res: Game  ", 0.5f, false, 1.5f});
    // Neither this name nor the "@res:@again" of s5 may reach the result. The process id supplies
    // a name instead: the image name for the running child, "Process" and the number for the ended
    // one.
    system->add_session({"spk", "i2", "s2", live_pid, false, "@unresolvable", std::nullopt, std::nullopt, -0.5f});
    // With the flag set and a blank name the session is called System Sounds, not Process 0.
    system->add_session({"spk", "i3", "s3", 0, true, "  ", std::nullopt, std::nullopt, nan});
    system->add_session({"spk", "i4", "s4", 0, false, std::nullopt, std::nullopt, std::nullopt, 0.5f});
    system->add_session({"spk", "i5", "s5", gone_pid, false, "@res:@again", std::nullopt, std::nullopt,
                         std::numeric_limits<float>::infinity()});
    // Sits on a capture endpoint, and the expected list has no entry for it.
    system->add_session({"mic", "i6", "s6", 0, false, "Capture side", std::nullopt, std::nullopt, std::nullopt});
    auto port = system->topology_port();
    const auto topology = read_audio_topology(*port);
    // The child must live until the topology has been read, since its image gives a session name.
    // It must end before the first ASSERT, which on failure returns from the test and would leave
    // it running.
    end_child(running);
    ASSERT_TRUE(topology.has_value());
    struct Seen {
        std::string name;
        std::optional<float> peak;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const auto& s : topology->sessions) seen.push_back({s.display_name, s.peak});
    // Sorted by name, so the indexes used further down do not follow the order of the add_session
    // calls.
    const std::vector<Seen> expected{{"Game", 1.0f},
                                     {"Process 0", 0.5f},
                                     {"Process " + std::to_string(gone_pid), std::nullopt},
                                     {"sleep", 0.0f},
                                     {"System Sounds", std::nullopt}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(topology->sessions[0].endpoint_id, "spk");
    EXPECT_EQ(topology->sessions[0].volume, 0.5f);
}

TEST(AudioTopology, FailsOrWarnsByTheFailingStep) {
    const struct {
        std::string label;
        // With a text here the row expects no topology at all; without one the read succeeds and
        // the warnings are compared.
        std::optional<std::string> fatal;
        std::vector<std::string> warnings;
    } cases[] = {
        {"initialize COM", "initialize COM: Out of memory.", {}},
        {"create MMDevice enumerator", "create MMDevice enumerator: Out of memory.", {}},
        {"enumerate active endpoints", "enumerate active endpoints: Out of memory.", {}},
        {"count active endpoints", "count active endpoints: Out of memory.", {}},
        {"read active endpoint", "read active endpoint: Out of memory.", {}},
        {"decode endpoint identifier", "decode endpoint identifier: Out of memory.", {}},
        {"read endpoint friendly name",
         std::nullopt,
         {"Could not read endpoint name for hdmi: audio operation failed: read endpoint friendly name: "
          "Out of memory."}},
        {"read endpoint mute",
         std::nullopt,
         {"Endpoint hdmi has no volume control: audio operation failed: read endpoint mute: "
          "Out of memory."}},
        {"count audio sessions",
         std::nullopt,
         {"Could not inspect sessions on hdmi: audio operation failed: count audio sessions: "
          "Out of memory."}},
        {"decode stable session identifier",
         std::nullopt,
         {"Audio session 0 on hdmi changed during refresh: audio operation failed: "
          "decode stable session identifier: Out of memory."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto system = std::make_shared<platform::SimAudioSystem>();
        system->add({.id = "hdmi", .name = "HDMI", .flow = DataFlow::Render});
        system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
        system->add_session({"hdmi", "i1", "s1", 0, false, "First", std::nullopt, std::nullopt, std::nullopt});
        system->add_session({"hdmi", "i2", "s2", 0, false, "Second", std::nullopt, std::nullopt, std::nullopt});
        // The label is also the name of the call that fails. The fault is used up on hdmi, the
        // first endpoint, so spk reads normally and one warning is expected, not two. The number
        // stays out of the text because there is a description.
        system->fail_next_call({c.label, "Out of memory.", 0x8007000E});
        auto port = system->topology_port();
        const auto topology = read_audio_topology(*port);
        if (c.fatal) {
            ASSERT_FALSE(topology.has_value());
            EXPECT_EQ(display_text(topology.error()), "audio operation failed: " + *c.fatal);
            continue;
        }
        ASSERT_TRUE(topology.has_value());
        EXPECT_EQ(topology->warnings, c.warnings);
        // A warning costs a detail, not the endpoint: hdmi is still listed beside spk.
        EXPECT_EQ(topology->endpoints.size(), 2u);
    }
}

TEST(AudioTopology, ACodeWithoutDescriptionIsWrittenAlone) {
    // The empty description is replaced by the number in hex, so the text never ends in a bare
    // colon.
    EXPECT_EQ(platform::describe({"read endpoint volume", "", 0x88890004}), "read endpoint volume: 0x88890004");
}

TEST(AudioTopologyJson, AnEndpointIsWrittenWithItsDirectionAndRolesInTheTopologysWords) {
    struct Case {
        std::vector<AudioRole> roles;
        DataFlow flow;
        std::string expected;
    };
    // The last two rows name their roles in different orders, and the writer must keep the order
    // it is given.
    const Case cases[] = {
        {{},
         DataFlow::Render,
         R"({"candidateKey":"k","displayName":"K","direction":"output","defaultRoles":[],"activeForAudio":true})"},
        {{AudioRole::Console, AudioRole::Multimedia, AudioRole::Communications},
         DataFlow::Capture,
         R"({"candidateKey":"k","displayName":"K","direction":"input",)"
         R"("defaultRoles":["console","multimedia","communications"],"activeForAudio":true})"},
        {{AudioRole::Communications, AudioRole::Console},
         DataFlow::Render,
         R"({"candidateKey":"k","displayName":"K","direction":"output","defaultRoles":["communications","console"],)"
         R"("activeForAudio":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The active flag is not set here, so the true in the expected text is the member's
        // default.
        const AudioRoutingEndpoint endpoint{
            .candidate_key = "k", .display_name = "K", .direction = c.flow, .default_roles = c.roles};
        EXPECT_EQ(json::write_compact(json::to_value(endpoint)).value(), c.expected);
    }
}

}  // namespace
}  // namespace zelvo::audio_routing
