// The multiroute runtime: starting a route with its rollback, shared producers, the slot
// operations and the status record, on the simulated audio system and a real coordinator.
#include <gtest/gtest.h>

#include <atomic>

#include "modules/voice/multiroute.hpp"
#include "voice_test_support.hpp"

namespace zelvo::voice {
namespace {

using namespace testing;

// One runtime on a simulated audio system with two microphones. The coordinator is shared with the
// test, which can therefore pose as another lease owner and look at the grants.
struct Runtime {
    SimAudio audio;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator =
        device_leases::DeviceLeaseCoordinator::create();
    // Shared with the starter lambda below, so a test can make lane starts fail at any moment
    // after the runtime was built.
    std::shared_ptr<std::atomic<bool>> refuse_lanes = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<MultirouteRuntime> runtime;

    Runtime() {
        audio.system->add(microphone("mic"));
        audio.system->add(microphone("mic2"));
        // Passed to the runtime in place of the plain thread start. The text of a refusal ends up
        // at the end of the route's error message, where the rollback cases look for it.
        auto starter = [refuse = refuse_lanes](ThreadBody body) -> std::expected<std::thread, std::string> {
            if (*refuse) return std::unexpected(std::string("Resource temporarily unavailable"));
            return start_system_thread(std::move(body));
        };
        runtime = std::make_unique<MultirouteRuntime>(*VoiceCaptureLeases::create(coordinator),
                                                      MultirouteOptions{{audio.devices, {}}, starter});
    }
    // Gives each test that uses the fixture a leak check. The runtime goes first, while the audio
    // system and the coordinator still exist; after that its threads must end and no grant may be
    // left, so a test that takes a lease itself has to release it.
    ~Runtime() {
        runtime.reset();
        EXPECT_TRUE(eventually(no_runtime_threads));
        EXPECT_TRUE(coordinator->snapshot()->resources.empty());
    }

    // A failed ASSERT leaves only this function, so the calling test would go on with an
    // unconfigured slot.
    void configure(std::uint8_t slot, std::string device, std::uint64_t revision = 1) {
        auto profile = DspLaneProfile::create("hub-mica-clean", revision, {});
        ASSERT_TRUE(runtime->configure_slot(RouteConfig{std::move(device), *profile, slot}).has_value());
    }
    // The owners holding a grant on the microphone key of `device`.
    std::vector<std::string> holders(const std::string& device) const {
        std::vector<std::string> found;
        // Kept in a local, because the loops below hold references into it.
        const auto snapshot = *coordinator->snapshot();
        for (const auto& resource : snapshot.resources)
            if (resource.key.endpoint_id() == device)
                for (const auto& [owner, grant] : resource.grants) found.push_back(owner.text());
        return found;
    }
};

// The text form of a lease owner: its two parts joined by a slash, as in
// com.zelvo.audio.preview/recorder below.
const std::string runtime_owner = "com.zelvo.voice/gate-c-native-capture";

TEST(Multiroute, EveryFailedStartIsRolledBack) {
    // One way for the start of slot 0 to fail. arrange is a plain function pointer, so its lambdas
    // capture nothing and reach all they need through the Runtime. The two fields at the end say
    // what must survive the rollback.
    struct Case {
        std::string name;
        void (*arrange)(Runtime&);
        MultiRouteErrorCode code;
        std::string message_start;
        std::uint64_t producers_after;
        std::vector<std::string> holders_after;
    };
    const std::vector<Case> cases = {
        {"lease held by another owner",
         [](Runtime& r) {
             // Takes the microphone exclusively under another owner. The key must be the same one
             // the runtime asks for: it carries the wasapi: prefix, while the simulated system
             // knows the device as plain mic.
             const auto other = *device_leases::LeaseOwner::create("com.zelvo.audio.preview", "recorder");
             const auto key =
                 *device_leases::ResourceKey::create(device_leases::ResourceKind::Microphone, "wasapi:mic");
             ASSERT_TRUE(
                 r.coordinator->acquire({{key, std::nullopt, 0, device_leases::LeaseMode::ExclusiveProducer}}, other));
         },
         MultiRouteErrorCode::LeaseAcquireFailed,
         "Zelvo Audio is using the microphone. To free it, stop what that tool is doing and try again.",
         0,
         {"com.zelvo.audio.preview/recorder"}},
        {"endpoint identity mismatch",
         [](Runtime& r) { r.audio.system->swap_identity_on_open("mic", "other"); },
         MultiRouteErrorCode::ProducerIdentityMismatch,
         "the native capture stream did not confirm the requested endpoint identity",
         0,
         {}},
        {"lane failure on a new producer",
         [](Runtime& r) { *r.refuse_lanes = true; },
         MultiRouteErrorCode::DspLaneStartFailed,
         "could not create the bounded DSP lane: Resource temporarily unavailable",
         0,
         {}},
        {"lane failure on a shared producer",
         [](Runtime& r) {
             // Slot 1 runs before lanes are refused, so slot 0 tries to join a live producer.
             // Undoing slot 0 must leave that producer, its lease and route 1 alone, hence one
             // producer and one holder afterwards.
             r.configure(1, "wasapi:mic");
             ASSERT_TRUE(r.runtime->start_physical_input(1).has_value());
             *r.refuse_lanes = true;
         },
         MultiRouteErrorCode::DspLaneStartFailed,
         "could not create the bounded DSP lane: Resource temporarily unavailable",
         1,
         {runtime_owner}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runtime r;
        // Has to run before the start below, since it sets up the failure; the slot itself is then
        // configured normally in every case.
        c.arrange(r);
        r.configure(0, "wasapi:mic");
        const auto started = r.runtime->start_physical_input(0);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().code, c.code);
        EXPECT_TRUE(started.error().message.starts_with(c.message_start)) << started.error().message;
        const auto status = r.runtime->snapshot();
        EXPECT_EQ(status.producerCount, c.producers_after);
        EXPECT_FALSE(status.lanes[0].running);
        // The rollback undoes the start but not the configuration, so the slot still counts as
        // configured.
        EXPECT_TRUE(status.lanes[0].configured);
        EXPECT_EQ(r.holders("wasapi:mic"), c.holders_after);
        EXPECT_EQ(threads_named("zelvo-mic-a-dsp"), 0u);
        // With a surviving producer the threads of route 1 are still running, so this check
        // applies only when nothing is left.
        if (c.producers_after == 0) {
            EXPECT_TRUE(eventually(no_runtime_threads));
        }
        if (c.producers_after == 1) {
            // Slot 0 must be gone from the producer's route list, not merely marked as stopped.
            EXPECT_EQ(status.producers[0].routes, std::vector<std::uint8_t>{1});
        }
        // The other owner's grant is still there, and the fixture's destructor expects a
        // coordinator without resources.
        if (c.code == MultiRouteErrorCode::LeaseAcquireFailed) {
            const auto other = *device_leases::LeaseOwner::create("com.zelvo.audio.preview", "recorder");
            ASSERT_TRUE(r.coordinator->release_all(other).has_value());
        }
    }
}

TEST(Multiroute, TwoRoutesOnOneMicrophoneShareItsProducerAndLease) {
    Runtime r;
    r.configure(0, "wasapi:mic");
    r.configure(1, "wasapi:mic");
    ASSERT_TRUE(r.runtime->start_physical_input(0).has_value());
    const auto status = r.runtime->start_physical_input(1);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(status->protocol, "zelvo-voice-multiroute/1.0");
    EXPECT_EQ(status->producerCount, 1u);
    EXPECT_EQ(status->laneCount, 2u);
    EXPECT_EQ(status->producers[0].routes, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_TRUE(status->lanes[0].shared && status->lanes[1].shared);
    // One entry, not two: the lease belongs to the producer, and the second route adds no grant of
    // its own.
    EXPECT_EQ(r.holders("wasapi:mic"), std::vector<std::string>{runtime_owner});
    // A thread names itself once it runs, which may be after the start returned.
    EXPECT_TRUE(eventually([] { return threads_named("zelvo-mic-raw-d") == 1u; }));
    // Both names are 15 characters, the longest thread name Linux stores, and they end where that
    // limit cuts them.
    EXPECT_TRUE(eventually([] { return threads_named("zelvo-audio-con") == 1u; }));

    // Both lanes hear the one microphone.
    auto heard0 = *r.runtime->subscribe_processed(0, "monitor");
    // A consumer id is taken per lane, so monitor is still free here although lane 0 uses it. A
    // second monitor on lane 0 is refused below. Both subscriptions come before the feed so that
    // neither misses the block.
    auto heard1 = *r.runtime->subscribe_processed(1, "monitor");
    r.audio.system->feed("mic", platform::SimSignal{}, 480, 1);
    EXPECT_TRUE(eventually([&] { return heard0->pop() != nullptr; }));
    // Taking the block from lane 0 did not use it up: lane 1 has its own queue.
    EXPECT_TRUE(eventually([&] { return heard1->pop() != nullptr; }));
    EXPECT_EQ(r.runtime->subscribe_processed(0, "monitor").error(),
              (MultiRouteError{"an active consumer already uses this id", MultiRouteErrorCode::AudioBusUnavailable}));

    // Starting a running route changes nothing.
    EXPECT_EQ(r.runtime->start_physical_input(0)->laneCount, 2u);

    // Both subscriptions are still held at this point; they must not keep the lanes, the producer
    // or the lease alive.
    const auto stopped = r.runtime->stop_all_routes();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->producerCount, 0u);
    EXPECT_EQ(stopped->laneCount, 0u);
    EXPECT_TRUE(stopped->lanes[0].configured && stopped->lanes[1].configured);
    EXPECT_TRUE(r.holders("wasapi:mic").empty());
    EXPECT_TRUE(eventually(no_runtime_threads));
    // The slot is configured but stopped, and the code is still RouteNotConfigured. Only the
    // message tells this apart from a slot that was not set up.
    EXPECT_EQ(r.runtime->subscribe_processed(0, "late").error(),
              (MultiRouteError{"the Zelvo Mic route is not active", MultiRouteErrorCode::RouteNotConfigured}));
}

TEST(Multiroute, SlotOperationsGuardRunningRoutes) {
    Runtime r;
    const auto fresh = r.runtime->snapshot();
    // The status lists all four slots from the start, in slot order, so lanes can be indexed by
    // slot number even when nothing is configured.
    ASSERT_EQ(fresh.lanes.size(), 4u);
    for (std::uint8_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(fresh.lanes[slot].slot, slot);
        EXPECT_FALSE(fresh.lanes[slot].hasProfile);
    }
    EXPECT_EQ(r.runtime->start_physical_input(0).error(),
              (MultiRouteError{"configure the fixed Zelvo Mic slot before starting it",
                               MultiRouteErrorCode::RouteNotConfigured}));
    const auto profile2 = *DspLaneProfile::create("hub-mica-broadcast", 2, {});
    EXPECT_EQ(r.runtime->update_slot_profile(0, profile2).error(),
              (MultiRouteError{"configure the fixed Zelvo Mic slot before updating its profile",
                               MultiRouteErrorCode::RouteNotConfigured}));

    r.configure(0, "wasapi:mic");
    // On a stopped slot the new profile is simply stored: revision and id change, and the update
    // does not start the route.
    const auto updated = r.runtime->update_slot_profile(0, profile2);  // configured, not running
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->lanes[0].revision, 2u);
    EXPECT_EQ(updated->lanes[0].profileId, "hub-mica-broadcast");
    EXPECT_FALSE(updated->lanes[0].running);

    ASSERT_TRUE(r.runtime->start_physical_input(0).has_value());
    r.configure(1, "wasapi:mic2");  // another slot may change while slot 0 runs
    const auto profile3 = *DspLaneProfile::create("hub-mica-singing", 3, {});
    // The same profile3 is refused here and accepted just below. Reconfiguring could also change
    // the microphone and needs a stopped route, while update_slot_profile touches only the profile
    // and works on a running one.
    EXPECT_EQ(r.runtime->configure_slot(RouteConfig{"wasapi:mic2", profile3, 0}).error(),
              (MultiRouteError{"stop a route before changing its physical input or DSP profile",
                               MultiRouteErrorCode::RouteActive}));
    const auto live = r.runtime->update_slot_profile(0, profile3);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->lanes[0].revision, 3u);
    EXPECT_TRUE(live->lanes[0].running);
    // Slot 1 is configured for the other microphone and was not started, so slot 0 has its
    // producer to itself.
    EXPECT_FALSE(live->lanes[0].shared);

    // Makes the live update fail inside the lane. The slot must then keep revision 3, so that the
    // status does not report a profile the lane did not take.
    r.runtime->lane_for_test(0)->poison_settings_for_test();
    const auto profile4 = *DspLaneProfile::create("hub-mica-singing", 4, {});
    EXPECT_EQ(r.runtime->update_slot_profile(0, profile4).error().code, MultiRouteErrorCode::DspLaneStopFailed);
    EXPECT_EQ(r.runtime->snapshot().lanes[0].revision, 3u);  // the lane keeps its old profile
    // A lane whose settings are poisoned can still be stopped.
    EXPECT_TRUE(r.runtime->stop_all_routes().has_value());
}

TEST(Multiroute, ProfileIds) {
    struct Case {
        std::string id;
        bool valid;
    };
    // Accepted are 1 to 64 characters from ASCII letters, digits, hyphen and underscore. 64 and 65
    // sit on either side of the limit, and the accented letter shows that letters outside ASCII
    // are refused.
    const std::vector<Case> cases = {
        {std::string(64, 'a'), true}, {std::string(65, 'a'), false}, {"hub-mica-clean", true}, {"", false},
        {"hub mica", false},          {"hub.mica", false},           {"hub-micá", false},      {"A_9-z", true}};
    for (const Case& c : cases) {
        const auto checked = validate_profile_id(c.id);
        EXPECT_EQ(checked.has_value(), c.valid) << c.id;
        // Empty, too long and bad character share one message, so a caller cannot tell them apart
        // by it.
        if (!checked) {
            EXPECT_EQ(checked.error().message,
                      "DSP profile id is empty, unbounded, or contains unsupported characters");
        }
    }
}

}  // namespace
}  // namespace zelvo::voice
