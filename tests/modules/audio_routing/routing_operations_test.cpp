// The jobs of the routing commands against scripted helper answers: what is sent to the
// helper, and how each answer is judged into an outcome or a failure.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/routing_authority.hpp"
#include "modules/audio_routing/routing_test_support.hpp"
#include "platform/process_identity.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_routing {
namespace {

using platform::DataFlow;
using State = AudioRoutingOutcomeState;

// The full error text expected when a request's keys or revision do not belong to the authority's
// current snapshot. It is compared for equality, so a reworded message fails the stale-key test.
constexpr std::string_view stale = "the audio discovery snapshot is stale; refresh and try again";

// Takes any alternative of RoutingResult, so a row can also hand back the result of a different
// operation and check that the mismatch is caught.
RoutingHelperOutcome completed(RoutingResult result) { return helper_outcome::Completed{std::move(result)}; }
// The detail text is the same for each refusal, which leaves the code and the rollback flag as the
// only things a row can vary. The flag matters by itself: with it the default-output test expects
// RollbackFailed, without it Rejected.
RoutingHelperOutcome refused(std::string code, bool rollback_failed = false) {
    return helper_outcome::Refused{RoutingError{std::move(code), "detail", rollback_failed}};
}
// A failure carries only text, no code. The default-output test expects that text back unchanged
// as the error of the call, not as an outcome.
RoutingHelperOutcome failed(std::string text) { return helper_outcome::Failed{std::move(text)}; }

// A helper that answers from a script and keeps what it was asked.
struct ScriptedHelper {
    // The default script is an empty probe result, which is all a refresh needs. Tests that expect
    // no call at all use it too, since the answer then plays no part.
    explicit ScriptedHelper(RoutingHelperOutcome scripted = completed(CapabilityProbeResult{}))
        : answer(std::move(scripted)) {}
    RoutingHelperOutcome answer;
    std::vector<RoutingOperation> asked;
    // The callable keeps a pointer to this object, so the helper must outlive each use of it.
    // Every call is recorded before the scripted answer is copied out, and repeated calls get the
    // same answer while `asked` keeps growing.
    [[nodiscard]] AudioRoutingAuthority::HelperRun run() {
        return [this](RoutingOperation operation) {
            asked.push_back(std::move(operation));
            return answer;
        };
    }
};

// An inventory that succeeded and found nothing. The refresh test expects Complete from it, which
// keeps an empty list distinct from a failed inventory.
BluetoothInventoryResult no_devices() { return {{}, "detail", false}; }

// A simulated machine with two outputs, a microphone and one playing application.
struct Machine {
    // Declared before the port so that it is destroyed after it. Tests also reach through it to
    // add endpoints or arm a failure once the port exists.
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    std::unique_ptr<platform::AudioTopologyPort> port;
    // A real child process, because its creation time is read back from the platform in
    // player_identity; an invented pid would have none. It is a member initialiser, so it is
    // running before the constructor body registers its session.
    pid_t player = testing::start_sleep();
    // Built by a lambda called on the spot, since creation needs a random source that lives only
    // for that call. `value()` throws if creation fails, so no Machine exists without an
    // authority.
    AudioRoutingAuthority authority = [] {
        testing::CountingRandom random;
        return AudioRoutingAuthority::create(random).value();
    }();
    Machine() {
        system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
        system->add({.id = "hdmi", .name = "HDMI", .flow = DataFlow::Render});
        system->add({.id = "mic", .name = "Microphone", .flow = DataFlow::Capture});
        // Puts the child on the speakers under the name "Player", the name by which key_of later
        // finds the application's candidate key.
        system->add_session(testing::session_of("spk", static_cast<std::uint32_t>(player), "Player"));
        port = system->topology_port();
    }
    // The destructor ends the child process, so a copy would end the same pid twice.
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine() { testing::end_child(player); }

    // Takes a snapshot with a probe helper of its own, so that the probe does not show up in the
    // `asked` list of the helper under test. A new refresh makes the keys and revision of the
    // previous one stale. The expectation does not stop the test, but `value()` then throws if
    // there is no snapshot.
    AudioRoutingSnapshot refresh() {
        ScriptedHelper probe;
        auto snapshot = authority.refresh_snapshot(*port, probe.run(), [](auto) { return no_devices(); });
        EXPECT_TRUE(snapshot.has_value()) << snapshot.error();
        return std::move(snapshot).value();
    }
    // The identity the helper should be sent: pid together with creation time, because a pid alone
    // can be reused by a later process. The child must still exist when this is called, as the
    // lookup result is dereferenced directly.
    [[nodiscard]] ProcessIdentity player_identity() const {
        const auto identity = platform::process_identity_of(static_cast<std::uint32_t>(player));
        return {identity->pid, identity->creation_time_100ns};
    }
};

// Endpoints are searched before applications and the first match wins, so a name shared by both
// gives the endpoint's key. A missing name marks the test as failed but lets it run on with an
// empty key.
std::string key_of(const AudioRoutingSnapshot& snapshot, std::string_view name) {
    for (const auto& endpoint : snapshot.endpoints)
        if (endpoint.display_name == name) return endpoint.candidate_key;
    for (const auto& application : snapshot.applications)
        if (application.display_name == name) return application.candidate_key;
    ADD_FAILURE() << "no candidate " << name;
    return {};
}

// The outcome's fields as one line, its message as the key it translates.
struct Expected {
    State state;
    bool policy_applied;
    bool verified;
    // A candidate key, not the helper's endpoint id: an answer of "spk" is expected here as the
    // key of "Speakers". No value means the outcome must report no endpoint.
    std::optional<std::string> observed;
    // Left empty, the message is not compared; the rows for refusals with no message key of their
    // own use that.
    std::string message_key;
};

void expect_outcome(const std::expected<AudioRoutingOutcome, std::string>& outcome, const Expected& expected,
                    std::uint64_t revision, const std::optional<std::string>& desired) {
    // A fatal assertion leaves only this function, so the caller's loop goes on to the next row.
    // It has to come first because the lines below dereference the outcome.
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->revision, revision);
    EXPECT_EQ(outcome->state, expected.state);
    EXPECT_EQ(outcome->policy_applied, expected.policy_applied);
    EXPECT_EQ(outcome->verified, expected.verified);
    EXPECT_EQ(outcome->desired_endpoint_key, desired);
    EXPECT_EQ(outcome->observed_endpoint_key, expected.observed);
    if (!expected.message_key.empty()) {
        // Compared through the translation table, so the test holds whatever text the current
        // language gives the key.
        EXPECT_EQ(outcome->message, i18n::translate(expected.message_key));
    }
}

// The outcome a row expects, or the failure text it expects instead.
void expect_judged(const std::expected<AudioRoutingOutcome, std::string>& outcome,
                   const std::expected<Expected, std::string>& expected, std::uint64_t revision,
                   const std::optional<std::string>& desired) {
    if (expected) {
        expect_outcome(outcome, *expected, revision, desired);
    } else {
        // Must be fatal, as reading `error()` from an outcome that holds a value is undefined.
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), expected.error());
    }
}

TEST(RoutingOperations, ADefaultOutputChangeIsConfirmedOnlyWhenWindowsReportsTheSameEndpoint) {
    Machine machine;
    const auto snapshot = machine.refresh();
    const std::string speakers = key_of(snapshot, "Speakers");
    const std::string hdmi = key_of(snapshot, "HDMI");
    // The request passed to the helper is compared with this same vector, so the roles must arrive
    // complete and in the order given.
    const std::vector roles{DefaultRole::Communications, DefaultRole::Console};
    // Each row asks for the speakers, so only the answer varies. Confirmation needs both the right
    // endpoint and the verified flag: "hdmi" with true is rejected with the HDMI key as observed,
    // and "spk" with false is rejected too. "usb" has no key in the snapshot, so nothing is
    // observed. The confirmed row answers with no roles and is still Applied, so the roles in the
    // answer do not decide the outcome.
    const struct {
        const char* name;
        RoutingHelperOutcome answer;
        std::expected<Expected, std::string> expected;
    } cases[] = {
        {"confirmed", completed(DefaultOutputChanged{"spk", {}, true}),
         Expected{State::Applied, true, true, speakers, "backend.audioRouting.windowsConfirmedSelectedDefault"}},
        {"another endpoint", completed(DefaultOutputChanged{"hdmi", roles, true}),
         Expected{State::Rejected, false, false, hdmi, "backend.audioRouting.windowsDidNotConfirm"}},
        {"not verified", completed(DefaultOutputChanged{"spk", roles, false}),
         Expected{State::Rejected, false, false, speakers, "backend.audioRouting.windowsDidNotConfirm"}},
        {"an endpoint never issued", completed(DefaultOutputChanged{"usb", roles, true}),
         Expected{State::Rejected, false, false, std::nullopt, "backend.audioRouting.windowsDidNotConfirm"}},
        {"refused, restore failed", refused("rollback_failed", true),
         Expected{State::RollbackFailed, false, false, std::nullopt, ""}},
        {"refused", refused("endpoint_not_found"), Expected{State::Rejected, false, false, std::nullopt, ""}},
        // A default output needs no per-application store: its refusal says what it lacks.
        {"refused, no policy", refused("policy_unavailable"),
         Expected{State::Rejected, false, false, std::nullopt, "backend.audioRouting.noDefaultOutputControl"}},
        {"failed", failed("the audio routing helper rejected its request"),
         std::unexpected("the audio routing helper rejected its request")},
        {"wrong result", completed(ApplicationOutputObserved{}),
         std::unexpected("the audio routing helper returned the wrong result for a default-output request")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new helper for each row, so that exactly one recorded request is expected below.
        ScriptedHelper helper(row.answer);
        // The same revision serves all rows: changing the default output does not replace the
        // snapshot or use up its keys.
        const auto outcome = machine.authority.set_default_output({speakers, snapshot.revision, roles}, helper.run());
        ASSERT_EQ(helper.asked.size(), 1u);
        // The request went in with a candidate key and must come out with the endpoint id "spk".
        // `std::get` throws if another kind of operation was sent.
        EXPECT_EQ(std::get<SetDefaultOutput>(helper.asked[0]), (SetDefaultOutput{"spk", roles}));
        expect_judged(outcome, row.expected, snapshot.revision, speakers);
    }
}

TEST(RoutingOperations, AnApplicationRouteOrResetIsJudgedAgainstWhatWasAsked) {
    Machine machine;
    const auto snapshot = machine.refresh();
    const std::string speakers = key_of(snapshot, "Speakers");
    const std::string player = key_of(snapshot, "Player");
    // A missing target asks for a reset, and the answer must match it: none for a reset, "spk" for
    // a route. A confirmed reset is Applied and verified, yet policy_applied is false because no
    // route of its own remains. When the two disagree the change is rejected even though the
    // helper said verified, and the endpoint it named is still reported as observed.
    const struct {
        const char* name;
        std::optional<std::string> target;
        RoutingHelperOutcome answer;
        std::expected<Expected, std::string> expected;
    } cases[] = {
        {"route confirmed", speakers, completed(ApplicationOutputChanged{"spk", true}),
         Expected{State::Applied, true, true, speakers, "backend.audioRouting.windowsConfirmedSelectedOutput"}},
        {"reset confirmed", std::nullopt, completed(ApplicationOutputChanged{std::nullopt, true}),
         Expected{State::Applied, false, true, std::nullopt, "backend.audioRouting.windowsConfirmedThatApplication"}},
        {"reset answered with an endpoint", std::nullopt, completed(ApplicationOutputChanged{"spk", true}),
         Expected{State::Rejected, false, false, speakers, "backend.audioRouting.windowsDidNotConfirm2"}},
        {"route answered with none", speakers, completed(ApplicationOutputChanged{std::nullopt, true}),
         Expected{State::Rejected, false, false, std::nullopt, "backend.audioRouting.windowsDidNotConfirm2"}},
        {"route not verified", speakers, completed(ApplicationOutputChanged{"spk", false}),
         Expected{State::Rejected, false, false, speakers, "backend.audioRouting.windowsDidNotConfirm2"}},
        {"stale identity", speakers, refused("stale_application_identity"),
         Expected{State::Rejected, false, false, std::nullopt, ""}},
        {"refused, no policy", speakers, refused("policy_unavailable"),
         Expected{State::Rejected, false, false, std::nullopt, "backend.audioRouting.noStreamRestore"}},
        {"wrong result", speakers, completed(DefaultOutputChanged{}),
         std::unexpected("the audio routing helper returned the wrong result for an application mutation")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScriptedHelper helper(row.answer);
        const auto outcome =
            machine.authority.set_application_output({player, row.target, snapshot.revision}, helper.run());
        ASSERT_EQ(helper.asked.size(), 1u);
        // The speakers' key must reach the helper as "spk", while a reset must stay without a
        // value, since that is what tells the helper to clear the route.
        const std::optional<std::string> target_id = row.target ? std::optional<std::string>("spk") : std::nullopt;
        // The application's candidate key must resolve to the pid and creation time of the real
        // child, not just to its pid.
        EXPECT_EQ(std::get<SetApplicationOutput>(helper.asked[0]),
                  (SetApplicationOutput{machine.player_identity(), target_id}));
        expect_judged(outcome, row.expected, snapshot.revision, row.target);
    }
}

TEST(RoutingOperations, AReadBackFollowsTheTableOfWhatWindowsReports) {
    Machine machine;
    const auto snapshot = machine.refresh();
    const std::string speakers = key_of(snapshot, "Speakers");
    const std::string player = key_of(snapshot, "Player");
    // Nothing is desired here, so the state says whether the report can be relied on. Verified
    // "usb" keeps policy_applied true, as a route is set, but is rejected because the snapshot has
    // no such output. Unverified "spk" is the reverse: policy_applied is false, yet the speakers
    // are still named as observed. Following the default is Applied only when verified, with the
    // same message either way.
    const struct {
        const char* name;
        RoutingHelperOutcome answer;
        std::expected<Expected, std::string> expected;
    } cases[] = {
        {"follows the default, verified", completed(ApplicationOutputObserved{std::nullopt, true}),
         Expected{State::Applied, false, true, std::nullopt, "backend.audioRouting.applicationFollowsWindowsDefault"}},
        {"follows the default, unverified", completed(ApplicationOutputObserved{std::nullopt, false}),
         Expected{State::Rejected, false, false, std::nullopt,
                  "backend.audioRouting.applicationFollowsWindowsDefault"}},
        {"a known output", completed(ApplicationOutputObserved{"spk", true}),
         Expected{State::Applied, true, true, speakers, "backend.audioRouting.windowsConfirmedThisApplication"}},
        {"an output no longer there", completed(ApplicationOutputObserved{"usb", true}),
         Expected{State::Rejected, true, false, std::nullopt, "backend.audioRouting.policyPointsToOutput"}},
        {"an output, unverified", completed(ApplicationOutputObserved{"spk", false}),
         Expected{State::Rejected, false, false, speakers, "backend.audioRouting.policyPointsToOutput"}},
        {"refused", refused("policy_unavailable"), Expected{State::Rejected, false, false, std::nullopt, ""}},
        {"wrong result", completed(ApplicationOutputChanged{}),
         std::unexpected("the audio routing helper returned the wrong result for an application read-back")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScriptedHelper helper(row.answer);
        // The endpoint slot has to stay empty; a read-back that names one is refused before the
        // helper is asked.
        const auto outcome =
            machine.authority.read_application_output({player, std::nullopt, snapshot.revision}, helper.run());
        ASSERT_EQ(helper.asked.size(), 1u);
        EXPECT_EQ(std::get<GetApplicationOutput>(helper.asked[0]), (GetApplicationOutput{machine.player_identity()}));
        expect_judged(outcome, row.expected, snapshot.revision, std::nullopt);
    }
}

TEST(RoutingOperations, StaleKeysAndADesiredEndpointOnAReadBackNeverReachTheHelper) {
    Machine machine;
    ScriptedHelper helper;
    // No refresh has happened yet, so there is no snapshot that any key or revision could match.
    EXPECT_EQ(
        machine.authority.set_default_output({std::string(73, 'a'), 0, {DefaultRole::Console}}, helper.run()).error(),
        stale);
    // The second refresh replaces the first, although the machine did not change in between. Keys
    // are therefore bound to their snapshot and not to the device they stand for.
    const auto first = machine.refresh();
    const auto second = machine.refresh();
    EXPECT_EQ(machine.authority
                  .set_default_output({key_of(first, "Speakers"), first.revision, {DefaultRole::Console}}, helper.run())
                  .error(),
              stale);
    // The player's key is current here and only the revision is wrong, so the revision is checked
    // as well as the keys.
    EXPECT_EQ(
        machine.authority.set_application_output({key_of(second, "Player"), std::nullopt, 0}, helper.run()).error(),
        stale);
    // A current key and a text that is no key at all give the same error: what is refused is the
    // presence of an endpoint, before its validity is looked at.
    for (const std::string& endpoint : {key_of(second, "Speakers"), std::string("not a key")}) {
        EXPECT_EQ(machine.authority
                      .read_application_output({key_of(second, "Player"), endpoint, second.revision}, helper.run())
                      .error(),
                  "a read-back request cannot contain a desired endpoint");
    }
    // One helper served all five requests, so an empty list covers each of them. The refreshes
    // used their own probe helper and do not count.
    EXPECT_TRUE(helper.asked.empty());
}

TEST(RoutingOperations, ARefreshKeepsItsSnapshotWhateverTheProbeAndTheInventoryGive) {
    Machine machine;
    // The warning is the text expected after the probe, none when it answered properly. A
    // failure's own text is passed on, but a blank one ("  ") is replaced by a fallback so that
    // the warning is never empty, and a result of the wrong kind gets a text of its own.
    const struct {
        const char* name;
        RoutingHelperOutcome probe;
        std::optional<std::string> warning;
    } cases[] = {
        {"probe answered", completed(CapabilityProbeResult{}), std::nullopt},
        {"probe refused", refused("rollback_failed", true),
         change_failure_message("rollback_failed", true, RoutingAsk::Probe)},
        {"helper missing", failed("the internal Zelvo Audio routing helper is missing"),
         "the internal Zelvo Audio routing helper is missing"},
        {"blank failure", failed("  "), "Helper indisponível"},
        {"another result", completed(DefaultOutputChanged{}),
         "O helper devolveu um resultado de capacidade inesperado."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScriptedHelper helper(row.probe);
        std::size_t inventories = 0;
        const auto snapshot = machine.authority.refresh_snapshot(*machine.port, helper.run(), [&](auto endpoints) {
            ++inventories;
            // Two outputs and the microphone: the inventory is handed endpoints of both
            // directions.
            EXPECT_EQ(endpoints.size(), 3u);
            return std::expected<BluetoothInventoryResult, std::string>(no_devices());
        });
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        // The inventory runs once in every row, so a failed probe neither skips nor repeats it.
        EXPECT_EQ(inventories, 1u);
        ASSERT_EQ(helper.asked.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<CapabilityProbe>(helper.asked[0]));
        EXPECT_EQ(snapshot->bluetooth_inventory.state, BluetoothInventoryState::Complete);
        if (row.warning) {
            ASSERT_FALSE(snapshot->warnings.empty());
            // Only the last warning is compared, so the one about the helper must be added after
            // any others.
            EXPECT_EQ(snapshot->warnings.back(), (AudioRoutingWarning{"routing_helper_unavailable", *row.warning}));
        } else {
            EXPECT_TRUE(snapshot->warnings.empty());
        }
    }

    // A failed inventory, and one not taken over 129 endpoints, leave the section unavailable.
    ScriptedHelper helper;
    // An inventory error does not fail the refresh: `value()` below would throw if it did.
    auto snapshot = machine.authority.refresh_snapshot(*machine.port, helper.run(), [](auto) {
        return std::expected<BluetoothInventoryResult, std::string>(std::unexpected("no apartment"));
    });
    EXPECT_EQ(snapshot.value().bluetooth_inventory.state, BluetoothInventoryState::Unavailable);
    // The machine's 3 endpoints plus these 126 make 129. They share a display name, and the ids
    // out0 to out125 keep them apart.
    for (int index = 0; index < 126; ++index)
        machine.system->add({.id = "out" + std::to_string(index), .name = "Out", .flow = DataFlow::Render});
    bool taken = false;
    snapshot = machine.authority.refresh_snapshot(*machine.port, helper.run(), [&](auto) {
        taken = true;
        return std::expected<BluetoothInventoryResult, std::string>(no_devices());
    });
    EXPECT_EQ(snapshot.value().endpoints.size(), 129u);
    // Shows that the callback was skipped. The state alone could not, as a failed inventory also
    // ends as Unavailable.
    EXPECT_FALSE(taken);
    EXPECT_EQ(snapshot->bluetooth_inventory.state, BluetoothInventoryState::Unavailable);
}

TEST(RoutingOperations, AnUnreadableTopologyFailsTheRefresh) {
    Machine machine;
    // Armed after the Machine is built, so that the failure is met by the refresh below.
    machine.system->fail_next_call({"initialize COM", "no apartment", 0x80004005});
    ScriptedHelper helper;
    const auto snapshot = machine.authority.refresh_snapshot(*machine.port, helper.run(), [](auto) {
        return std::expected<BluetoothInventoryResult, std::string>(no_devices());
    });
    ASSERT_FALSE(snapshot.has_value());
    // Only the prefix is fixed; what follows it is left open.
    EXPECT_TRUE(snapshot.error().starts_with("could not read the audio topology: ")) << snapshot.error();
    // The topology is read before the helper is probed, so a failure there ends the refresh
    // without a helper call.
    EXPECT_TRUE(helper.asked.empty());
}

}  // namespace
}  // namespace zelvo::audio_routing
