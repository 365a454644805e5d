#include "modules/audio_routing/routing_snapshot.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/text_case.hpp"
#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/routing_authority.hpp"
#include "modules/audio_routing/routing_test_support.hpp"
#include "modules/audio_routing/source_authority.hpp"
#include "platform/process_identity.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::audio_routing {
namespace {

using platform::AudioRole;
using platform::DataFlow;
using testing::CountingRandom;
using testing::end_child;
using testing::session_of;
using testing::start_sleep;

AudioRoutingAuthority fixed_authority() {
    CountingRandom random;
    return AudioRoutingAuthority::create(random).value();
}

AudioRoutingSnapshot build(const AudioRoutingAuthority& authority, platform::AudioTopologyPort& port,
                           const std::optional<PolicyCapabilities>& probe = std::nullopt) {
    const auto topology = read_audio_topology(port);
    EXPECT_TRUE(topology.has_value());
    auto snapshot = authority.build_snapshot(*topology, routing_capabilities(probe), port);
    EXPECT_TRUE(snapshot.has_value()) << snapshot.error();
    return std::move(snapshot).value();
}

std::string text_of(const AudioRoutingSnapshot& snapshot) { return json::write_pretty(serialize(snapshot), 2).value(); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The golden file names what depends on the run (the live processes' keys, the revisions the
// build came from) by placeholders.
TEST(RoutingSnapshot, MatchesTheGoldenFileForAScriptedMachine) {
    auto system = std::make_shared<platform::SimAudioSystem>();
    system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
    system->add({.id = "hdmi", .name = "hdmi", .flow = DataFlow::Render});
    system->add({.id = "mic", .name = "Microphone", .flow = DataFlow::Capture});
    system->set_role_default(DataFlow::Render, AudioRole::Console, "spk");
    system->set_role_default(DataFlow::Render, AudioRole::Multimedia, "spk");
    system->set_role_default(DataFlow::Render, AudioRole::Communications, "hdmi");
    system->set_default(DataFlow::Capture, "mic");
    const pid_t player = start_sleep();
    const pid_t music = start_sleep();
    const pid_t ended = start_sleep();
    const auto pid = [](pid_t child) { return static_cast<std::uint32_t>(child); };
    system->mark_packaged(pid(music), {.family = u"Contoso.Music_8wekyb3d8bbwe", .model_id = u"App"});
    system->add_session(session_of("hdmi", pid(player), "Player"));
    system->add_session(session_of("spk", pid(player), "Player"));
    system->add_session(session_of("spk", pid(music), "@res:Music"));
    system->add_session(session_of("spk", 0, std::nullopt, true));
    system->add_session(session_of("hdmi", 0, "Shared"));
    system->add_session(session_of("spk", pid(ended), "Gone"));
    end_child(ended);
    system->fail_next_call({"read endpoint volume", "Element not found.", 0x80070490});
    auto port = system->topology_port();
    const auto authority = fixed_authority();
    const PolicyCapabilities probe{{true, true, "ok"}, {true, false, "internal-api-missing"}};

    const auto snapshot = build(authority, *port, probe);
    std::string actual = text_of(snapshot);
    auto key_of = [&](pid_t child) {
        const std::string process_id = std::to_string(child);
        const std::string start = std::to_string(platform::process_identity_of(pid(child))->creation_time_100ns);
        const std::string_view parts[] = {process_id, start};
        return authority.derive_candidate_key("application", snapshot.revision, parts);
    };
    replace_all(actual, key_of(player), "@player@");
    replace_all(actual, key_of(music), "@music@");
    const auto provenance = routing_provenance().value();
    replace_all(actual, provenance.current_source_revision, "@source-revision@");
    replace_all(actual, provenance.historical_audit_revision, "@audit-revision@");
    end_child(player);
    end_child(music);

    const std::string golden_path = std::string(ZELVO_ROUTING_GOLDEN_DIR) + "/routing_snapshot.json";
    if (std::getenv("ZELVO_UPDATE_GOLDEN") != nullptr) std::ofstream(golden_path) << actual << '\n';
    EXPECT_EQ(actual + '\n', read_file(golden_path));
}

TEST(RoutingSnapshot, EachBuildOpensANewRevisionWithNewKeys) {
    auto system = std::make_shared<platform::SimAudioSystem>();
    for (int i = 0; i < 129; ++i)
        system->add(
            {.id = "out-" + std::to_string(i), .name = "Output " + std::to_string(i), .flow = DataFlow::Render});
    auto port = system->topology_port();
    const auto authority = fixed_authority();
    const auto first = build(authority, *port);
    const auto second = build(authority, *port);
    EXPECT_EQ(second.revision, first.revision + 1);
    ASSERT_EQ(first.endpoints.size(), 129u);
    ASSERT_EQ(second.endpoints.size(), 129u);
    std::set<std::string> keys;
    for (std::size_t i = 0; i < first.endpoints.size(); ++i) {
        EXPECT_EQ(first.endpoints[i].display_name, second.endpoints[i].display_name);
        keys.insert(first.endpoints[i].candidate_key);
        keys.insert(second.endpoints[i].candidate_key);
    }
    EXPECT_EQ(keys.size(), 2 * 129u);
    EXPECT_TRUE(first.warnings.empty());
}

TEST(RoutingSnapshot, WithoutEndpointsEverySessionIsOmitted) {
    auto system = std::make_shared<platform::SimAudioSystem>();
    system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
    system->add_session(session_of("spk", 0, std::nullopt, true));
    system->add_session(session_of("spk", static_cast<std::uint32_t>(::getpid()), "Tests"));
    auto port = system->topology_port();
    const auto topology = read_audio_topology(*port).value();
    AudioTopology without_endpoints = topology;
    without_endpoints.endpoints.clear();
    const auto authority = fixed_authority();
    const auto snapshot = authority.build_snapshot(without_endpoints, routing_capabilities(std::nullopt), *port);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_TRUE(snapshot->endpoints.empty());
    EXPECT_TRUE(snapshot->applications.empty());
    ASSERT_EQ(snapshot->warnings.size(), 1u);
    EXPECT_EQ(snapshot->warnings[0].code, "unverified_application_omitted");
    EXPECT_EQ(snapshot->warnings[0].message.substr(0, 2), "2 ");
}

TEST(RoutingSnapshot, NamesThatDifferInCaseSortTogetherAndTieOnTheirKeys) {
    auto system = std::make_shared<platform::SimAudioSystem>();
    system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
    std::vector<pid_t> children;
    for (const char* name : {"beta", "Alpha", "alpha", "Beta", "Sons do sistema", "alpha"}) {
        children.push_back(start_sleep());
        system->add_session(session_of("spk", static_cast<std::uint32_t>(children.back()), name));
    }
    system->add_session(session_of("spk", 0, std::nullopt, true));
    auto port = system->topology_port();
    const auto snapshot = build(fixed_authority(), *port);
    for (pid_t child : children) end_child(child);
    ASSERT_EQ(snapshot.applications.size(), 7u);
    std::vector<std::string> lowered;
    for (std::size_t i = 0; i < snapshot.applications.size(); ++i) {
        const auto& application = snapshot.applications[i];
        lowered.push_back(unicode_lower(application.display_name));
        if (i > 0 && lowered[i] == lowered[i - 1]) {
            EXPECT_LT(snapshot.applications[i - 1].candidate_key, application.candidate_key);
        }
    }
    EXPECT_TRUE(std::ranges::is_sorted(lowered));
    const auto sounds = std::ranges::find(snapshot.applications, ApplicationIdentityState::SystemSounds,
                                          &AudioRoutingApplication::identity_state);
    ASSERT_NE(sounds, snapshot.applications.end());
    EXPECT_FALSE(sounds->routable);
    EXPECT_EQ(sounds->candidate_key.substr(0, 14), "system-sounds_");
}

TEST(RoutingSnapshot, BluetoothAmendmentsFollowTheInventory) {
    auto system = std::make_shared<platform::SimAudioSystem>();
    system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
    system->add_session(session_of("spk", 0, "Shared"));  // one earlier warning
    auto port = system->topology_port();
    const auto authority = fixed_authority();
    const auto base = build(authority, *port);
    EXPECT_EQ(base.bluetooth_inventory, bluetooth_inventory_not_requested());
    ASSERT_EQ(base.warnings.size(), 1u);

    const BluetoothAudioDevice headset{"container:0123456789abcdef0123456789abcdef", "Headset", YesNoUnknown::Yes,
                                       YesNoUnknown::No, YesNoUnknown::Unknown};
    auto partial = base;
    apply_bluetooth_inventory(authority, partial, {{headset}, "detail text", true});
    EXPECT_EQ(partial.bluetooth_inventory.state, BluetoothInventoryState::Partial);
    EXPECT_EQ(partial.bluetooth_inventory.detail, "detail text");
    const std::string_view parts[] = {headset.device_key};
    EXPECT_EQ(
        partial.bluetooth_inventory.devices,
        (std::vector<BluetoothDeviceEntry>{{authority.derive_candidate_key("bluetooth", base.revision, parts),
                                            "Headset", YesNoUnknown::Yes, YesNoUnknown::No, YesNoUnknown::Unknown}}));
    EXPECT_EQ(partial.bluetooth_inventory.devices[0].candidate_key.size(), 74u);
    EXPECT_EQ(partial.capabilities.bluetooth_inventory,
              (RoutingCapability{RoutingCapabilityState::Available,
                                 "Bluetooth state discovery completed with Unknown-first partial evidence."}));
    ASSERT_EQ(partial.warnings.size(), 2u);
    EXPECT_EQ(partial.warnings[1].code, "partial_bluetooth_inventory");

    auto complete = base;
    apply_bluetooth_inventory(authority, complete, {{headset}, "done", false});
    EXPECT_EQ(complete.bluetooth_inventory.state, BluetoothInventoryState::Complete);
    EXPECT_EQ(complete.capabilities.bluetooth_inventory.detail,
              "Explicit, one-shot Bluetooth state discovery completed.");
    EXPECT_EQ(complete.warnings, base.warnings);

    auto unavailable = partial;
    mark_bluetooth_inventory_unavailable(unavailable);
    EXPECT_EQ(unavailable.bluetooth_inventory.state, BluetoothInventoryState::Unavailable);
    EXPECT_TRUE(unavailable.bluetooth_inventory.devices.empty());
    EXPECT_EQ(unavailable.capabilities.bluetooth_inventory,
              (RoutingCapability{RoutingCapabilityState::Blocked,
                                 "One-shot Bluetooth state discovery was unavailable; active MMDevice discovery "
                                 "remains independent."}));
    EXPECT_EQ(unavailable.warnings.back().code, "bluetooth_inventory_unavailable");
    const auto written = serialize(unavailable)["bluetoothInventory"];
    EXPECT_EQ(written["state"], "unavailable");
}

TEST(SourceAuthority, TheDocumentGatesEverySnapshot) {
    const auto shipped = routing_provenance();
    ASSERT_TRUE(shipped.has_value()) << shipped.error();
    EXPECT_EQ(shipped->authority_id, "zelvo-audio-routing-source-2026-08-28");
    EXPECT_TRUE(shipped->current_source_dirty);
    EXPECT_FALSE(shipped->release_ready);
    EXPECT_FALSE(shipped->mutation_allowed_in_shell);
    EXPECT_TRUE(shipped->mutation_allowed_in_one_shot_helper);
    EXPECT_EQ(shipped->current_source_revision.size(), 40u);
    EXPECT_EQ(shipped->historical_audit_revision.size(), 40u);

    std::string pinned(embedded_source_authority());
    replace_all(pinned, R"("currentRuntimeAuthority": false)", R"("currentRuntimeAuthority": true)");
    EXPECT_EQ(provenance_of(pinned).error(),
              "the historical Zelvo Audio audit pin cannot authorise transferred runtime bytes");
    std::string no_release(embedded_source_authority());
    replace_all(no_release, R"("releaseReady": false,)", "");
    EXPECT_EQ(provenance_of(no_release)
                  .error()
                  .rfind("the embedded audio routing source authority is invalid: missing field `releaseReady`", 0),
              0u);
    std::string repeated(embedded_source_authority());
    replace_all(repeated, R"("dirty": true,)", R"("dirty": true, "dirty": false,)");
    EXPECT_EQ(provenance_of(repeated).error().rfind(
                  "the embedded audio routing source authority is invalid: duplicate field `dirty`", 0),
              0u);
    EXPECT_TRUE(provenance_of(std::string(embedded_source_authority()) + "\n").has_value());
    EXPECT_FALSE(provenance_of(std::string(embedded_source_authority()) + "x").has_value());
}

}  // namespace
}  // namespace zelvo::audio_routing
