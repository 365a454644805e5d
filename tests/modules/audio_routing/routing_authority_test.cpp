/*
 * Checks how the routing authority issues candidate keys, and that only keys from the latest
 * snapshot lead back to endpoints and processes. A test fills a simulated machine, takes a
 * snapshot of it, picks keys out by display name and hands them to the resolve calls together with
 * a revision. Taking another snapshot raises the revision and makes the earlier keys old.
 * Applications are played by real sleeping child processes, because their creation times and image
 * paths come from the system, and they have to stay alive while these are read. The last test
 * writes a rules file, loads it and binds its rules to what the machine is running.
 */
#include "modules/audio_routing/routing_authority.hpp"

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/random.hpp"
#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/routing_authority_module.hpp"
#include "modules/audio_routing/routing_test_support.hpp"
#include "platform/process_identity.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "rules_writer.hpp"

namespace zelvo::audio_routing {
namespace {

using platform::DataFlow;
using platform::SimPackage;
using testing::CountingRandom;
using testing::end_child;
using testing::session_of;
using testing::start_sleep;

// The full error texts, compared word for word. They mark three separate refusals: a revision that
// is not the current one, a key whose text is malformed, and a well-formed key that the current
// snapshot does not contain.
constexpr std::string_view stale = "the audio discovery snapshot is stale; refresh and try again";
constexpr std::string_view invalid = "the audio candidate key was invalid";
constexpr std::string_view endpoint_not_issued = "the audio endpoint candidate was not issued by Zelvo";
constexpr std::string_view application_not_issued = "the application candidate was not issued by Zelvo";

// The generator counts upwards from the given byte, so the secret is the same on each run and the
// derived keys can be compared with fixed text. Another first byte stands for another run of the
// program.
AudioRoutingAuthority make_authority(std::uint8_t first_secret_byte = 0) {
    CountingRandom random(first_secret_byte);
    return AudioRoutingAuthority::create(random).value();
}

// A simulated machine with speakers, an HDMI output and a microphone.
struct Machine {
    // Declared before the port, which is made from it, so the port is destroyed first.
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    std::unique_ptr<platform::AudioTopologyPort> port;
    Machine() {
        system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
        system->add({.id = "hdmi", .name = "HDMI", .flow = DataFlow::Render});
        system->add({.id = "mic", .name = "Microphone", .flow = DataFlow::Capture});
        // The port does not freeze the machine: tests add sessions after this point and still find
        // them in their snapshots.
        port = system->topology_port();
    }
    // The topology is read anew on each call, and a successful build publishes a new revision, so
    // keys from an earlier snapshot stop resolving.
    AudioRoutingSnapshot snapshot(const AudioRoutingAuthority& authority) {
        const auto topology = read_audio_topology(*port);
        EXPECT_TRUE(topology.has_value());
        auto built = authority.build_snapshot(*topology, routing_capabilities(std::nullopt), *port);
        EXPECT_TRUE(built.has_value()) << built.error();
        return std::move(built).value();
    }
};

std::string endpoint_key(const AudioRoutingSnapshot& snapshot, std::string_view name) {
    for (const auto& endpoint : snapshot.endpoints)
        if (endpoint.display_name == name) return endpoint.candidate_key;
    // ADD_FAILURE records the failure without returning. The ASSERT macros cannot be used here,
    // because they need a function that returns void.
    ADD_FAILURE() << "no endpoint " << name;
    return {};
}

// Works like endpoint_key: the first entry with the name wins, so a test needs distinct names for
// the applications it looks up.
std::string application_key(const AudioRoutingSnapshot& snapshot, std::string_view name) {
    for (const auto& application : snapshot.applications)
        if (application.display_name == name) return application.candidate_key;
    ADD_FAILURE() << "no application " << name;
    return {};
}

// Pins the derivation to fixed results, so a change to the hashed parts, their order or the way
// they are joined makes this test fail. The first argument also becomes the prefix of the key.
TEST(RoutingAuthority, KeysAndReferencesAreDerivedByteForByte) {
    const auto authority = make_authority();  // secret 00 01 .. 1f
    const std::string_view endpoint_parts[] = {"spk", "output"};
    const std::string_view sounds_parts[] = {"well-known"};
    EXPECT_EQ(authority.derive_candidate_key("endpoint", 1, endpoint_parts),
              "endpoint_0611c66332111f30a07f14f2fed0a194a604e7bbd63e065bbe29b8e700a98cd3");
    EXPECT_EQ(authority.derive_candidate_key("system-sounds", 7, sounds_parts),
              "system-sounds_80143e97ffa2979e3b4ef5538a79198fc6b8bb9b0ed6110ecac2cdc94d6948e7");
    // The reference is made from the endpoint id alone, without secret or revision. That makes it
    // the same on each run, so a stored rule can use it, which a candidate key does not allow.
    EXPECT_EQ(endpoint_reference("spk"),
              "endpoint_ref_e614a1176e4e36d6271144a50c9313a46868b304ccf63438b268b224a37824dd");
    // Another run draws another secret: the same endpoint and revision get another key.
    EXPECT_NE(make_authority(1).derive_candidate_key("endpoint", 1, endpoint_parts),
              authority.derive_candidate_key("endpoint", 1, endpoint_parts));
}

TEST(RoutingAuthority, AFailingGeneratorStopsStartUpWithTheStatus) {
    // The generator's error comes out as a negative status: EIO is 5 on Linux, hence the -5 in the
    // messages.
    FailingRandom failing(EIO);
    const auto authority = AudioRoutingAuthority::create(failing);
    ASSERT_FALSE(authority.has_value());
    EXPECT_EQ(authority.error(), "Windows could not create the audio routing authority secret: -5");

    hub::StateRegistry states;
    const std::filesystem::path data_folder = "/nonexistent";
    const platform::Ports ports;
    const hub::StartContext start{states, data_folder, {}, ports};
    // The module puts its own sentence in front of the authority's error, so both causes can be
    // read in one message.
    EXPECT_EQ(start_routing_authority(start, failing).error(),
              "Windows could not create the inert Zelvo Audio routing authority: "
              "Windows could not create the audio routing authority secret: -5");
    // A failed start must leave nothing registered. The same registry then accepts a start with a
    // working generator, which shows that the failure left nothing in the way.
    EXPECT_EQ(states.find<AudioRoutingAuthority>(), nullptr);
    ASSERT_TRUE(start_routing_authority(start, system_random()).has_value());
    EXPECT_NE(states.find<AudioRoutingAuthority>(), nullptr);
}

// The order of the checks decides which error comes back. A malformed key is refused as invalid,
// then a wrong revision as stale, then an unknown key as not issued, and a known endpoint key can
// still fail on its direction.
TEST(RoutingAuthority, ResolvesOnlyKeysOfTheCurrentRevision) {
    Machine machine;
    const pid_t player = start_sleep();
    machine.system->add_session(session_of("spk", static_cast<std::uint32_t>(player), "Player"));
    // A system sounds session with process id 0. The snapshot lists it under its own fixed name,
    // "Sons do sistema", and not under the session's name "System".
    machine.system->add_session(session_of("hdmi", 0, "System", true));
    const auto authority = make_authority();

    // No snapshot has been taken yet, so no revision is current, not even 0. The made-up key is
    // well formed, which is why the answer is stale and not invalid.
    EXPECT_EQ(authority.resolve_candidate(std::string(73, 'a'), 0, DataFlow::Render).error(), stale);
    EXPECT_EQ(authority.resolve_candidate(std::string(73, 'a'), 1, DataFlow::Render).error(), stale);

    const auto first = machine.snapshot(authority);
    // Nothing on the machine changed between the two snapshots. The keys differ all the same,
    // because the revision is part of what they are derived from.
    const auto second = machine.snapshot(authority);
    ASSERT_EQ(second.revision, first.revision + 1);
    const std::string old_output = endpoint_key(first, "Speakers");
    const std::string output = endpoint_key(second, "Speakers");
    const std::string input = endpoint_key(second, "Microphone");
    const std::string old_player = application_key(first, "Player");
    const std::string player_key = application_key(second, "Player");
    const std::string sounds = application_key(second, "Sons do sistema");
    // A key is its prefix, an underscore and 64 hex digits: 9 + 64 = 73 for "endpoint_", 12 + 64 =
    // 76 for "application_" and 14 + 64 = 78 for "system-sounds_".
    EXPECT_EQ(output.size(), 73u);
    EXPECT_EQ(player_key.size(), 76u);
    EXPECT_EQ(sounds.size(), 78u);
    EXPECT_NE(old_output, output);
    const std::uint64_t now = second.revision;

    struct Case {
        std::string label;
        std::string key;
        std::uint64_t revision;
        DataFlow direction;
        // Either the endpoint id that the key stands for, or the exact error text.
        std::expected<std::string, std::string_view> expected;
    };
    // The lengths mark the limit: 80 characters pass the text check and fail as not issued, while
    // 81 are invalid. In "space" the first hex digit is replaced by a blank, 10 + 63 = 73
    // characters, so the length stays right and only the blank can be the cause.
    const Case cases[] = {
        {"current output", output, now, DataFlow::Render, "spk"},
        {"current input", input, now, DataFlow::Capture, "mic"},
        {"upper case", testing::upper(output), now, DataFlow::Render, std::unexpected(invalid)},
        {"space", "endpoint_ " + output.substr(10), now, DataFlow::Render, std::unexpected(invalid)},
        {"empty", "", now, DataFlow::Render, std::unexpected(invalid)},
        {"81 characters", std::string(81, 'a'), now, DataFlow::Render, std::unexpected(invalid)},
        {"80 characters, never issued", std::string(80, 'a'), now, DataFlow::Render,
         std::unexpected(endpoint_not_issued)},
        {"revision 0", output, 0, DataFlow::Render, std::unexpected(stale)},
        {"old key, old revision", old_output, first.revision, DataFlow::Render, std::unexpected(stale)},
        {"old key, current revision", old_output, now, DataFlow::Render, std::unexpected(endpoint_not_issued)},
        {"wrong direction", input, now, DataFlow::Render,
         std::unexpected("the audio endpoint candidate has the wrong direction")},
        {"application key as endpoint", player_key, now, DataFlow::Render, std::unexpected(endpoint_not_issued)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto resolved = authority.resolve_candidate(c.key, c.revision, c.direction);
        if (c.expected) {
            // With value_or a refused key shows up as an ordinary mismatch, where value() would
            // throw and end the test before the remaining cases.
            EXPECT_EQ(resolved.value_or("refused"), *c.expected);
        } else {
            ASSERT_FALSE(resolved.has_value());
            EXPECT_EQ(resolved.error(), c.expected.error());
        }
    }

    struct ApplicationCase {
        std::string label;
        std::string key;
        // The key of the endpoint to route to. An empty value asks for no target, so the
        // application key alone is at fault in those cases.
        std::optional<std::string> endpoint;
        std::uint64_t revision;
        std::string_view error;
    };
    // Both keys must belong to the current snapshot. The system sounds key was issued but does not
    // stand for a process that can be routed, so it is refused like an unknown one. The last three
    // cases use a good application key, so their errors come from the target.
    const ApplicationCase refused[] = {
        {"system sounds", sounds, std::nullopt, now, application_not_issued},
        {"old application key", old_player, std::nullopt, now, application_not_issued},
        {"old application key, old revision", old_player, std::nullopt, first.revision, stale},
        {"input target", player_key, input, now, "the audio endpoint candidate is not an output"},
        {"old target", player_key, old_output, now, endpoint_not_issued},
        {"malformed target", player_key, testing::upper(output), now, invalid},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        const auto resolved = authority.resolve_application(c.key, c.endpoint, c.revision);
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error(), c.error);
    }
    const auto resolved = authority.resolve_application(player_key, output, now);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->process_id, static_cast<std::uint32_t>(player));
    // The creation time has to match the live process, since that is what later tells this process
    // from another one with the same id.
    EXPECT_EQ(resolved->creation_time_100ns,
              platform::process_identity_of(static_cast<std::uint32_t>(player))->creation_time_100ns);
    EXPECT_EQ(resolved->observed_endpoint_keys, std::vector<std::string>{output});
    // The target carries the endpoint id for the call to the system, and the lasting reference
    // beside it.
    EXPECT_EQ(resolved->target, std::pair(std::string("spk"), endpoint_reference("spk")));
    EXPECT_EQ(authority.resolve_application(player_key, std::nullopt, now)->target, std::nullopt);

    EXPECT_EQ(authority.observed_endpoint_key("mic", now).value(), input);
    // An endpoint that is missing from the snapshot is a successful answer without a key. Only an
    // old revision, as in the last of these lookups, is an error.
    EXPECT_EQ(authority.observed_endpoint_key("gone", now).value(), std::nullopt);
    EXPECT_EQ(authority.observed_endpoint_key(std::nullopt, now).value(), std::nullopt);
    EXPECT_EQ(authority.observed_endpoint_key("spk", first.revision).error(), stale);
    // The player is ended last, because its creation time was read again above.
    end_child(player);
}

TEST(RoutingAuthority, AnExhaustedRevisionOrAPoisonedStatePublishesNothing) {
    Machine machine;
    const auto authority = make_authority();
    // One topology is read up front and used for the later builds as well, so those can fail only
    // on the authority's own state.
    const auto topology = read_audio_topology(*machine.port).value();
    const auto first = machine.snapshot(authority);
    const std::string output = endpoint_key(first, "Speakers");

    // At the largest 64-bit value there is no next revision. Wrapping round to a small number
    // could make an old revision look current again, so the build is refused instead.
    authority.set_revision_for_test(std::numeric_limits<std::uint64_t>::max());
    const auto exhausted = authority.build_snapshot(topology, routing_capabilities(std::nullopt), *machine.port);
    EXPECT_EQ(exhausted.error(), "the audio routing discovery revision was exhausted");
    authority.set_revision_for_test(first.revision);
    // Once the revision is set back, the key from the first snapshot resolves again. The refused
    // build therefore left the published candidates in place.
    EXPECT_EQ(authority.resolve_candidate(output, first.revision, DataFlow::Render).value(), "spk");

    // Clones share the state: poisoning one poisons all; the key text is checked first.
    const AudioRoutingAuthority clone = authority;
    clone.poison_state_for_test();
    EXPECT_EQ(authority.resolve_candidate(output, first.revision, DataFlow::Render).error(),
              "the audio routing authority was unavailable");
    EXPECT_EQ(authority.resolve_candidate("BAD", first.revision, DataFlow::Render).error(), invalid);
    EXPECT_EQ(authority.build_snapshot(topology, routing_capabilities(std::nullopt), *machine.port).error(),
              "the audio routing authority was unavailable");
    // Binding fails even with an empty list of rules, because it has to build a snapshot first.
    EXPECT_EQ(authority.bind_application_rules(*machine.port, {}).error(),
              "the audio routing authority was unavailable");
}

// The endpoint is stored as its reference and not as a candidate key, because a rule has to match
// in later runs, where the keys are different. Applied and revision 3 are the defaults, so a case
// that passes other values stands out in the expected bindings.
ApplicationRoutingRule rule(std::string id, ApplicationIdentity identity, std::string_view endpoint_id,
                            RuleState state = RuleState::PolicyApplied, std::uint64_t revision = 3) {
    return {std::move(id), std::move(identity), {endpoint_reference(endpoint_id), std::nullopt}, state, revision, 0};
}

// The model id is the same for each package here, so packages differ by family only, and a rule
// has to name "App" to match.
SimPackage package(std::u16string family) { return {.family = std::move(family), .model_id = u"App"}; }

TEST(RoutingAuthority, BindsRulesWrittenByTheToolToTheLiveCandidates) {
    Machine machine;
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) children.push_back(start_sleep());
    const auto pid = [&](int i) { return static_cast<std::uint32_t>(children[static_cast<std::size_t>(i)]); };
    // One win32 process on the speakers; two instances of one package; a package on two outputs.
    machine.system->mark_packaged(pid(1), package(u"Contoso.Twin_8wekyb"));
    // The same family and model id as process 1, so a rule for this package finds two live
    // applications and cannot choose between them.
    machine.system->mark_packaged(pid(2), package(u"Contoso.Twin_8wekyb"));
    machine.system->mark_packaged(pid(3), package(u"Contoso.Wide_8wekyb"));
    machine.system->add_session(session_of("spk", pid(0), "Sleeper"));
    machine.system->add_session(session_of("spk", pid(1), "Twin"));
    machine.system->add_session(session_of("hdmi", pid(2), "Twin"));
    machine.system->add_session(session_of("spk", pid(3), "Wide"));
    // Process 3 plays on both outputs. It remains one application, but with two observed
    // endpoints.
    machine.system->add_session(session_of("hdmi", pid(3), "Wide"));
    // The digest is taken from the path of the running child, so the test does not depend on where
    // the sleep program is installed.
    const std::string sleep_digest = executable_path_digest(platform::process_image_path(pid(0)).value());

    // The rules vary in upper and lower case on purpose: "contoso.wide_8WEKYB" with "app", and a
    // digest in capitals, must still match. "Another name" shows that the display name plays no
    // part in matching.
    const std::vector<ApplicationRoutingRule> rules{
        rule("wide-off", PackagedIdentity{"contoso.wide_8WEKYB", "app"}, "hdmi"),
        rule("twin", PackagedIdentity{"Contoso.Twin_8wekyb", "App"}, "spk"),
        rule("Sleeper", ExecutableIdentity{testing::upper(sleep_digest), "Another name"}, "spk", RuleState::Diverged,
             9),
        rule("wide-mic", PackagedIdentity{"Contoso.Wide_8wekyb", "App"}, "mic"),
        rule("wide-no-model", PackagedIdentity{"Contoso.Wide_8wekyb", std::nullopt}, "hdmi"),
        rule("sleeper-elsewhere", ExecutableIdentity{sleep_digest, "Sleeper"}, "hdmi"),
    };
    const auto folder = std::filesystem::path(::testing::TempDir()) / "binding";
    std::filesystem::create_directories(folder);
    const auto path = folder / "rules.json";
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before it is loaded.
    std::ofstream(path) << tools::rules_file_text(tools::rules_body(rules));
    const auto loaded = load_application_rules(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();

    const auto authority = make_authority();
    const auto bound = authority.bind_application_rules(*machine.port, *loaded);
    ASSERT_TRUE(bound.has_value()) << bound.error();
    // Binding takes its own snapshot, the first one of this authority, hence revision 1.
    EXPECT_EQ(bound->snapshot.revision, 1u);
    // The snapshot that comes with the bindings reports the two changes and the read-back as
    // blocked.
    EXPECT_EQ(bound->snapshot.capabilities.default_output_mutation.state, RoutingCapabilityState::Blocked);
    EXPECT_EQ(bound->snapshot.capabilities.per_application_output_mutation.state, RoutingCapabilityState::Blocked);
    EXPECT_EQ(bound->snapshot.capabilities.routing_read_back.state, RoutingCapabilityState::Blocked);
    using S = RuleBindingStatus;
    // The bindings come ordered by rule id and keep each rule's revision and state, such as 9 and
    // Diverged for "Sleeper". "wide-off" aims at HDMI and its application does play there, but
    // also on the speakers, so it counts as off target. "wide-mic" names an endpoint that exists
    // but is no output, so it counts as absent. "wide-no-model" gives no model id and therefore
    // matches no application.
    EXPECT_EQ(bound->bindings, (std::vector<RuleBinding>{
                                   {"Sleeper", 9, RuleState::Diverged, S::OnTarget},
                                   {"sleeper-elsewhere", 3, RuleState::PolicyApplied, S::OffTarget},
                                   {"twin", 3, RuleState::PolicyApplied, S::NoUniqueApplication},
                                   {"wide-mic", 3, RuleState::PolicyApplied, S::EndpointAbsent},
                                   {"wide-no-model", 3, RuleState::PolicyApplied, S::NoUniqueApplication},
                                   {"wide-off", 3, RuleState::PolicyApplied, S::OffTarget},
                               }));
    // The children are ended only now, because binding had to find them running.
    for (pid_t child : children) end_child(child);

    // The fault hits the reading of the topology, which comes before the rules are matched. The
    // expected text shows each layer adding its own part in front of the system's message.
    machine.system->fail_next_call({"enumerate active endpoints", "Out of memory.", 0x8007000E});
    EXPECT_EQ(authority.bind_application_rules(*machine.port, *loaded).error(),
              "could not read the audio topology: audio operation failed: "
              "enumerate active endpoints: Out of memory.");
}

}  // namespace
}  // namespace zelvo::audio_routing
