// The camera runtime and its session against the fake engine: the revision, the start with its
// leases, GPU budget and active-work entry (and their rollback), live updates, the health
// check, previews, listings, the quick action and the stop for exit.
#include <algorithm>
#include <csignal>
#include <limits>
#include <ranges>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera_settings_store.hpp"
#include "core/crypto.hpp"
#include "fake_engine.hpp"
#include "modules/camera/camera_messages.hpp"
#include "modules/camera/camera_runtime.hpp"
#include "services/settings/settings.hpp"
#include "support/english_messages.hpp"

namespace zelvo::camera {
namespace {

using namespace std::chrono_literals;
using zelvo::testing::english_key;

// The first of the two cameras that the fake engine lists; a start with an id outside that list is
// refused.
const std::string front_camera = "camera-0123456789abcdef01234567";

// Stands in for the receiver of camera activity and keeps the reports in the order of their
// arrival. The mutex covers both the report and the reading, so a test may look while the runtime
// reports.
struct RecordedActivity final : CameraActivitySink {
    std::mutex mutex;
    std::vector<std::pair<bool, std::uint64_t>> reports;
    void report_camera_activity(bool active, std::uint64_t sequence) override {
        std::lock_guard lock(mutex);
        reports.emplace_back(active, sequence);
    }
    // Goes by the last report to arrive, not by the highest sequence; with no report at all the
    // camera counts as inactive.
    bool last_active() {
        std::lock_guard lock(mutex);
        return !reports.empty() && reports.back().first;
    }
};

// Builds a complete, valid start, so a test changes only the field it is about. The revision must
// be the current one when the start is made.
StartZelvoCamInput start_input(std::uint64_t revision, std::uint32_t gpu_units = 60) {
    StartZelvoCamInput input;
    // Fills only the LiveSettings part of the input, and does so first, so that it cannot
    // overwrite the fields set one by one below.
    static_cast<LiveSettings&>(input) = fake::start_settings();
    input.manual_zoom_tenths = 10;
    // The resource intensity is what the session reserves as its GPU budget: 60 here appears as 60
    // units in the lease snapshot.
    input.resource_intensity = gpu_units;
    input.camera_id = front_camera;
    input.width = 1280;
    input.height = 720;
    input.requested_fps = 30;
    input.output_fps = 30;
    input.preview_enabled = true;
    input.expected_revision = revision;
    return input;
}

class CameraRuntime : public fake::FakeEngine {
protected:
    // The leases, ledger, settings and activity sink are shared with the fixture, so tests can
    // look at them or disturb them from outside. The launcher belongs to the base fixture, hence
    // the shared pointer whose deleter does nothing; the fixture therefore has to outlive the
    // runtime. A folder without an engine can be given instead of the usual one.
    std::shared_ptr<ZelvoCamRuntime> make_runtime(std::optional<std::filesystem::path> folder = std::nullopt) {
        return std::make_shared<ZelvoCamRuntime>(ZelvoCamRuntimeParts{
            .leases = leases_,
            .ledger = ledger_,
            .settings = settings_,
            .feature_packs = nullptr,
            .camera_safe_mode = activity_,
            .blocking = nullptr,
            .launcher = std::shared_ptr<platform::ProcessLauncher>(&launcher_, [](auto*) {}),
            .random = nullptr,
            .resource_folder = folder ? *folder : root_.path(),
            .pinned_digest = digest_,
            .limits = fake::quick_limits(),
        });
    }
    // Built on first use, so a test can still set a fault, replace the leases or the ledger, or
    // put in a runtime of its own before anything depends on them.
    ZelvoCamRuntime& runtime() {
        if (!runtime_) runtime_ = make_runtime();
        return *runtime_;
    }
    // Asks through status, which is not a pure read: the first call publishes and moves the
    // revision to 1.
    std::uint64_t revision() { return runtime().status().runtime_revision; }

    // Counts the distinct resources held, by whatever owner, so leases a test takes for another
    // module have to be released before this can be 0.
    std::size_t lease_keys() { return leases_->snapshot()->resources.size(); }
    std::vector<active_work::ActiveWorkEntry> work_entries() { return ledger_->snapshot()->entries; }
    // Nothing of a session is left: no lease, no budget, no ledger entry, no engine.
    void expect_nothing_held(const char* name) {
        EXPECT_EQ(lease_keys(), 0U) << name;
        EXPECT_TRUE(work_entries().empty()) << name;
        const auto status = runtime().status();
        EXPECT_FALSE(status.generation.has_value()) << name;
        EXPECT_FALSE(status.sidecar_ready) << name;
    }
    // Starts at the current revision. A failure is recorded, but the test goes on with an empty
    // status, so a test that depends on the running session has to check the phase or let its
    // later checks fail.
    ZelvoCamStatus start(std::uint32_t gpu_units = 60) {
        auto started = runtime().start_virtual_camera(start_input(revision(), gpu_units));
        EXPECT_TRUE(started.has_value()) << started.error();
        return started.value_or(ZelvoCamStatus{});
    }

    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_ = device_leases::DeviceLeaseCoordinator::create();
    std::shared_ptr<active_work::ActiveWorkLedger> ledger_ = active_work::ActiveWorkLedger::create();
    zelvo::testing::TempDir data_;
    // Built from the path of data_, which therefore has to be declared before it.
    std::shared_ptr<settings::ModuleSettingsStore> settings_ = camera_settings_store(data_ / "settings");
    std::shared_ptr<RecordedActivity> activity_ = std::make_shared<RecordedActivity>();
    // Declared last so that it is destroyed first, while the settings folder and the other members
    // still exist.
    std::shared_ptr<ZelvoCamRuntime> runtime_;
};

TEST_F(CameraRuntime, RevisionMovesOnlyWithThePublishedFields) {
    EXPECT_EQ(revision(), 1U);  // the first status publishes
    // Nothing has changed since the first call, so asking again must not count as a publication.
    EXPECT_EQ(revision(), 1U);
    const auto running = start();
    EXPECT_EQ(running.runtime_revision, 2U);
    EXPECT_EQ(running.phase, ZelvoCamPhase::Running);
    EXPECT_TRUE(running.output_active);
    const auto switched = runtime().set_preview_enabled(running.runtime_revision, false);
    ASSERT_TRUE(switched.has_value()) << switched.error();
    // Switching the preview publishes twice, so the revision goes from 2 to 4.
    EXPECT_EQ(switched->runtime_revision, running.runtime_revision + 2);
    // Offers 3 while the runtime is at 4. The refusal names both numbers, which shows that the
    // check is for equality with the current revision and that the refused call did not move it.
    const auto stale = runtime().set_preview_enabled(switched->runtime_revision - 1, true);
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error(), english_key("backend.zelvocamRuntime.zelvocamStateChangedIn",
                                         {{"expected", std::to_string(switched->runtime_revision - 1)},
                                          {"actual", std::to_string(switched->runtime_revision)}}));
}

TEST_F(CameraRuntime, RevisionSaturates) {
    (void)revision();
    // One step below the largest value: the start takes the revision to the top, and the stop,
    // which would publish again, has to leave it there. Wrapping to 0 would make an old revision
    // look current.
    runtime().set_revision_for_test(std::numeric_limits<std::uint64_t>::max() - 1);
    const auto top = start().runtime_revision;
    EXPECT_EQ(top, std::numeric_limits<std::uint64_t>::max());
    // The top value is still accepted as the expected revision, so a session can be ended even
    // when the count can no longer grow.
    const auto stopped = runtime().stop_virtual_camera(top);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->runtime_revision, top);
}

TEST_F(CameraRuntime, ASessionHoldsItsLeasesAndEntryUntilItStops) {
    const auto running = start(60);
    ASSERT_EQ(running.phase, ZelvoCamPhase::Running);
    const auto held = leases_->snapshot();
    // The snapshot lists the camera, the GPU and the virtual camera in this order; other tests
    // rely on it when they read the GPU budget from index 1.
    ASSERT_EQ(held->resources.size(), 3U);
    EXPECT_EQ(held->resources[0].key.text(),
              device_leases::ResourceKey::create(device_leases::ResourceKind::Camera, front_camera)->text());
    EXPECT_EQ(held->resources[1].key.endpoint_id(), "windows:automatic");
    EXPECT_EQ(held->resources[1].budget_in_use, 60U);
    // The virtual camera is leased under its class id in lower case, whereas the registry and the
    // readiness record write it in capitals.
    EXPECT_EQ(held->resources[2].key.endpoint_id(), "{6f2c9a41-3d7e-4b08-9c1e-2a5f7d3b6e10}");
    ASSERT_EQ(work_entries().size(), 1U);
    EXPECT_EQ(work_entries()[0].kind, active_work::ActiveWorkKind::VirtualCamera);
    EXPECT_TRUE(activity_->last_active());

    // Uses the current revision, so the refusal is due to the running session and not to a stale
    // number.
    const auto second = runtime().start_virtual_camera(start_input(running.runtime_revision));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), english_key("backend.zelvocamRuntime.zelvocamVirtualCameraIs"));

    // Asks for the revision anew instead of using the one from the start, as any status in between
    // may have published.
    const auto stopped = runtime().stop_virtual_camera(revision());
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->phase, ZelvoCamPhase::Stopped);
    EXPECT_FALSE(stopped->last_error.has_value());
    EXPECT_FALSE(activity_->last_active());
    expect_nothing_held("after the stop");

    // Without a session a stop changes neither the revision nor lastError.
    const auto again = runtime().stop_virtual_camera(stopped->runtime_revision);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->runtime_revision, stopped->runtime_revision);
}

TEST_F(CameraRuntime, AFailedStartLeavesNothingBehind) {
    // Another module's owner, needed to hold the camera while the runtime tries to start.
    const auto other = device_leases::LeaseOwner::create("com.zelvo.voice", "mic-1").value();
    const struct {
        const char* name;
        const char* fault;
        // Runs after the leases and the ledger of the case have been created. The lambdas capture
        // the fixture, so they reach the new objects, not those that were there when the table was
        // built.
        std::function<void()> arrange;
        // The revision 0 in the table is only a filler; the loop replaces it with the current one
        // before the start.
        StartZelvoCamInput input;
        // Empty when the text is not compared as a whole, because the case checks only its
        // beginning or only that there is an error.
        std::string text;
        // True in just the two cases where the engine itself fails, by crashing or by refusing the
        // start. The other refusals go back to the caller and leave the status without an error.
        bool records_last_error;
    } cases[] = {
        {"engine does not greet", "crash", {}, start_input(0), "", true},
        {"camera not listed",
         nullptr,
         {},
         [] {
             auto input = start_input(0);
             input.camera_id = "camera-ffffffffffffffffffffffff";
             return input;
         }(),
         english_key("backend.text.zelvocamRuntime.aCamaraGuardadaJa"),
         false},
        {"budget out of range",
         nullptr,
         {},
         start_input(0, 0),
         "GPU budget must be between 1 and 100 units; received 0",
         false},
        {"camera leased by another module", nullptr,
         [&] {
             auto key = device_leases::ResourceKey::create(device_leases::ResourceKind::Camera, front_camera).value();
             ASSERT_TRUE(
                 leases_->acquire({device_leases::LeaseClaim{.key = key,
                                                             .producer = std::nullopt,
                                                             .budget_units = 0,
                                                             .mode = device_leases::LeaseMode::ExclusiveProducer}},
                                  other));
         },
         start_input(0), "", false},
        {"engine refuses the start",
         "refuse_start_virtual_camera",
         {},
         start_input(0),
         english_key("backend.zelvocamRuntime.couldNotStartZelvocam"),
         true},
        {"ledger unavailable", nullptr, [&] { ledger_->poison_for_test(); }, start_input(0),
         english_key("backend.zelvocamRuntime.hubCouldNotRegister",
                     {{"error", "the active-work ledger is unavailable because its state lock was poisoned"}}),
         false},
    };
    for (const auto& c : cases) {
        // The order matters: the new leases and ledger have to be in place before the runtime is
        // dropped and built again, because make_runtime hands over whatever the fixture holds at
        // that moment.
        leases_ = device_leases::DeviceLeaseCoordinator::create();
        ledger_ = active_work::ActiveWorkLedger::create();
        runtime_.reset();
        if (c.fault) with_fault(c.fault);
        if (c.arrange) c.arrange();
        auto input = c.input;
        // This call also builds the runtime for the case, after the fault and the arrangement have
        // been set up.
        input.expected_revision = revision();
        const auto started = runtime().start_virtual_camera(input);
        ::unsetenv("ZELVOCAM_FAKE_FAULT");
        ASSERT_FALSE(started.has_value()) << c.name;
        if (!c.text.empty()) {
            EXPECT_EQ(started.error(), c.text) << c.name;
        }
        if (std::string(c.name) == "camera leased by another module") {
            // Only the beginning is fixed; the rest of the text comes from the lease conflict.
            EXPECT_TRUE(started.error().starts_with("ZelvoCam could not reserve the necessary resources: "))
                << started.error();
            // The lease of the other module is still there, and rightly so, since the failed start
            // must not touch it. It is released here because the check below expects no lease at
            // all.
            ASSERT_TRUE(leases_->release_all(other));
        }
        if (std::string(c.name) == "ledger unavailable") ledger_ = active_work::ActiveWorkLedger::create();
        EXPECT_EQ(runtime().status().last_error.has_value(), c.records_last_error) << c.name;
        expect_nothing_held(c.name);
    }
}

TEST_F(CameraRuntime, LiveUpdatesMoveTheGpuBudget) {
    const auto other = device_leases::LeaseOwner::create("com.zelvo.games", "game-1").value();
    const auto gpu = device_leases::ResourceKey::create(device_leases::ResourceKind::Gpu, "windows:automatic").value();
    with_fault("refuse_update_live");  // only the second update reaches the engine
    start(60);
    ZelvoCamLivePatchInput raise;
    // Raises the budget from 60 to 80, which is more than the room left once another module has
    // taken its share.
    raise.resource_intensity = 80;

    // No room on the GPU: refused before the engine is asked, the budget stays.
    ASSERT_TRUE(leases_->acquire({device_leases::LeaseClaim::gpu_budget(gpu, 30).value()}, other));
    // The other module's 30 fit beside the session's 60, but 80 + 30 = 110 is too much. The
    // refusal comes from the coordinator, so the fault set for the engine plays no part yet.
    auto refused = runtime().update_live(revision(), raise);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("budget"), std::string::npos) << refused.error();
    EXPECT_EQ(runtime().session_gpu_units_for_test(), 60U);
    // Makes room again, so that the next raise passes the coordinator and gets as far as the
    // engine.
    ASSERT_TRUE(leases_->release_all(other));

    // The engine refuses: the raise is rolled back.
    auto rolled_back = runtime().update_live(revision(), raise);
    ASSERT_FALSE(rolled_back.has_value());
    EXPECT_EQ(rolled_back.error(), english_key("backend.zelvocamRuntime.couldNotStartZelvocam"));
    // The session's own number and the coordinator's count are checked separately; if only one
    // were rolled back, the session would later release a budget that it does not hold.
    EXPECT_EQ(runtime().session_gpu_units_for_test(), 60U);
    EXPECT_EQ(leases_->snapshot()->resources[1].budget_in_use, 60U);
}

TEST_F(CameraRuntime, ALiveUpdateRaisesTheRevisionByTwoAndKeepsTheNewBudget) {
    start(60);
    const auto before = revision();
    ZelvoCamLivePatchInput raise;
    raise.resource_intensity = 80;
    const auto raised = runtime().update_live(before, raise);
    ASSERT_TRUE(raised.has_value()) << raised.error();
    // Like the preview switch, a live update publishes twice.
    EXPECT_EQ(raised->runtime_revision, before + 2);
    EXPECT_EQ(runtime().session_gpu_units_for_test(), 80U);
    EXPECT_EQ(leases_->snapshot()->resources[1].budget_in_use, 80U);

    // A lowering the coordinator refuses is applied by the engine but reported and kept.
    leases_->poison_for_test();
    ZelvoCamLivePatchInput lower;
    lower.resource_intensity = 50;
    // A raise reserves its units before the engine is asked, but a lowering gives them back only
    // after the engine has taken the change. So this call fails although the engine already works
    // with the smaller budget.
    const auto lowered = runtime().update_live(revision(), lower);
    ASSERT_FALSE(lowered.has_value());
    EXPECT_TRUE(
        lowered.error().starts_with("The change was applied, but part of the graphics card could not be freed: "))
        << lowered.error();
    EXPECT_EQ(runtime().status().last_error, lowered.error());
    // The units could not be returned, so the session goes on counting 80; recording 50 would
    // disagree with what is still reserved.
    EXPECT_EQ(runtime().session_gpu_units_for_test(), 80U);
}

TEST_F(CameraRuntime, TheHealthCheckEndsTheSessionOfACrashedEngine) {
    start(60);
    // The ledger entry names the engine process as its owner, and that is where the test finds the
    // process to kill.
    const auto entries = work_entries();
    ASSERT_EQ(entries.size(), 1U);
    ASSERT_EQ(::kill(static_cast<pid_t>(entries[0].owner.process().pid), SIGKILL), 0);
    // Lives outside the lambda so that the checks below look at the very status that ended the
    // polling.
    ZelvoCamStatus status;
    // Polled because the death of the process is noticed some time after the signal has been sent.
    EXPECT_TRUE(zelvo::testing::eventually([&] {
        status = runtime().status();
        return status.phase == ZelvoCamPhase::Failed;
    }));
    EXPECT_EQ(status.phase, ZelvoCamPhase::Failed);
    ASSERT_TRUE(status.last_error.has_value());
    EXPECT_FALSE(status.last_error->empty());
    // The session is cleaned up as by a stop, although no one asked for one: the activity is
    // reported as ended and the leases and the entry are gone.
    EXPECT_FALSE(activity_->last_active());
    expect_nothing_held("after the crash");
}

TEST_F(CameraRuntime, PreviewsComeAsRawBytes) {
    EXPECT_TRUE(runtime().latest_preview().empty());
    // No session is not an error for the pair: the call succeeds with no bytes, which differs from
    // the refusal in APairOutOfSyncIsRefused.
    EXPECT_TRUE(runtime().preview_pair()->empty());
    start(60);
    std::vector<std::uint8_t> pair;
    // Reads an unsigned number out of the pair held at the time of the call, highest byte first:
    // the bytes 0, 0, 3, 0xE8 give 3 * 256 + 232 = 1000. It does not check the size, so the
    // callers have to know that the pair has its 44 header bytes.
    const auto big_endian = [&](std::size_t at, std::size_t bytes) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | pair[at + i];
        return value;
    };
    // The engine sends two pairs as it starts; once the second is held, no later picture
    // replaces it between the reads below.
    ASSERT_TRUE(zelvo::testing::eventually([&] {
        // An error becomes an empty pair, so the polling simply goes on and a lasting error shows
        // up as a timeout.
        pair = runtime().preview_pair().value_or(std::vector<std::uint8_t>{});
        // The size is tested first, as the sequence number at bytes 12 to 19 may be read only once
        // the header is there.
        return pair.size() >= 44U && big_endian(12, 8) == 2U;
    })) << "no second preview pair; the last one held has "
        << pair.size() << " bytes";
    EXPECT_EQ(std::string(pair.begin(), pair.begin() + 4), "ZPP1");
    // The header ends with the lengths of the two images, at 36 and 40, so with its own 44 bytes
    // they have to account for the whole payload, with no gap and no rest.
    EXPECT_EQ(pair.size(), 44U + big_endian(36, 4) + big_endian(40, 4));
    const auto after = runtime().latest_preview();
    // The single preview is the second image of the pair, the one after the effects; the same
    // bytes must turn up behind the header and the first image.
    EXPECT_EQ(after.size(), big_endian(40, 4));
    EXPECT_TRUE(std::ranges::equal(after, pair | std::views::drop(44 + big_endian(36, 4))));

    // Previews off: both answer nothing.
    ASSERT_TRUE(runtime().set_preview_enabled(revision(), false));
    EXPECT_TRUE(runtime().latest_preview().empty());
    // The session is still running here, so the empty answers come from the switch alone, not from
    // a missing engine. Pictures received earlier must not be served any more.
    EXPECT_TRUE(runtime().preview_pair()->empty());
}

TEST_F(CameraRuntime, APairOutOfSyncIsRefused) {
    with_fault("pair_skew");
    start(60);
    std::expected<std::vector<std::uint8_t>, std::string> pair;
    // Ends on an error or on a pair with content, so a pair that is wrongly accepted stops the
    // wait too and is caught by the assertion that follows.
    EXPECT_TRUE(zelvo::testing::eventually([&] {
        pair = runtime().preview_pair();
        return !pair || !pair->empty();
    }));
    ASSERT_FALSE(pair.has_value());
    EXPECT_EQ(pair.error(), english_key("backend.zelvocamRuntime.zelvocamPreviewPairBecame"));
}

TEST(PreviewPairPayload, IsTheHeaderAndBothImagesBackToBack) {
    // The values are chosen to betray mistakes: the eight bytes of the timestamp all differ, so a
    // wrong byte order cannot go unnoticed, and the two images are filled with different bytes and
    // differ in length.
    PreviewImage before{.jpeg = std::vector<std::uint8_t>(1000, 0xAA),
                        .generation = 7,
                        .sequence = 9,
                        .timestamp_ns = 0x0102030405060708ULL,
                        .width = 960,
                        .height = 540,
                        .variant = PreviewVariant::Before};
    // Copies everything but the picture, so both images agree in generation, sequence, time and
    // size, which the header states only once.
    PreviewImage after = before;
    after.jpeg.assign(2000, 0xBB);
    const auto payload = preview_pair_payload(before, after);
    // 44 bytes of header, 1000 of the first image and 2000 of the second.
    ASSERT_EQ(payload.size(), 3044U);
    const std::vector<std::uint8_t> header{'Z', 'P',  'P', '1', 0, 0,    0, 0, 0, 0,    0, 7, 0, 0,   0,
                                           0,   0,    0,   0,   9, 1,    2, 3, 4, 5,    6, 7, 8, 0,   0,
                                           3,   0xC0, 0,   0,   2, 0x1C, 0, 0, 3, 0xE8, 0, 0, 7, 0xD0};
    EXPECT_EQ(std::vector<std::uint8_t>(payload.begin(), payload.begin() + 44), header);
    EXPECT_EQ(payload[44], 0xAA);
    // The last byte of the first image and, next, the first of the second: 44 + 1000 = 1044 is
    // where they meet.
    EXPECT_EQ(payload[1043], 0xAA);
    EXPECT_EQ(payload[1044], 0xBB);
    EXPECT_EQ(payload.back(), 0xBB);
}

TEST_F(CameraRuntime, ListingUsesAnEngineOfItsOwn) {
    // No session is running, yet the cameras are listed; afterwards the status is still Stopped
    // and without an error, so the listing leaves no trace of a session.
    const auto listed = runtime().list_cameras();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->devices.size(), 2U);
    EXPECT_EQ(listed->devices[0].camera_id, front_camera);
    EXPECT_EQ(listed->status.phase, ZelvoCamPhase::Stopped);
    EXPECT_FALSE(listed->status.last_error.has_value());
    start(60);
    // With a session running the listing is refused instead of being answered by the session's
    // engine.
    const auto busy = runtime().list_cameras();
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error(), english_key("backend.zelvocamRuntime.stopVirtualCameraBefore"));
}

TEST_F(CameraRuntime, WithoutAnEngineTheRuntimeIsUnavailable) {
    zelvo::testing::TempDir empty;
    // Put in place directly, so that runtime() finds it and does not build the usual one. The
    // folder is empty, so there is no engine to be found in it.
    runtime_ = make_runtime(empty.path());
    const auto status = runtime().status();
    EXPECT_EQ(status.phase, ZelvoCamPhase::Unavailable);
    EXPECT_FALSE(status.available);
    const auto listed = runtime().list_cameras();
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), english_key("backend.text.zelvocamRuntime.oMotorZelvocamAinda"));
}

TEST_F(CameraRuntime, EffectCommandsAndInteractionsCheckTheirWordsFirst) {
    const auto refused = english_key("backend.zelvocamRuntime.zelvocamEngineRefusedOperation",
                                     {{"other", "InvalidResponse(\"effect slot\")"}});
    // Revision 0 is not current and no session runs, yet the error is about the word: the words
    // are checked before either of them. "Face" fails only by its capital, so the comparison minds
    // the case.
    EXPECT_EQ(runtime().send_effect_command(0, "reset", "Face").error(), refused);
    EXPECT_EQ(runtime().set_interaction(0, 1, 1, true, "hand", false).error(), refused);
    // The same call with a proper word and the current revision gets past the first check and is
    // refused because there is no session.
    EXPECT_EQ(runtime().send_effect_command(revision(), "reset", "face").error(),
              english_key("backend.zelvocamRuntime.zelvocamVirtualCameraIs2"));
    start(60);
    const auto applied = runtime().send_effect_command(revision(), "next_variant", "camera");
    EXPECT_TRUE(applied.has_value()) << applied.error();
    EXPECT_TRUE(runtime().set_interaction(revision(), 10000, 0, true, "face", true));
}

TEST_F(CameraRuntime, TheQuickActionStartsFromSavedSettingsAndStops) {
    const auto unknown = runtime().run_quick_action("camera.toggle", revision());
    EXPECT_EQ(unknown.error(), english_key("backend.text.zelvocamRuntime.atalhoZelvocamDesconhecido"));
    // The action is known, but no camera has been saved, so the error names the missing field by
    // its label.
    const auto nothing_saved = runtime().run_quick_action("camera.toggle_virtual_output", revision());
    EXPECT_EQ(nothing_saved.error(),
              english_key("backend.zelvocamRuntime.mustBeSelectedIn",
                          {{"label", english_key("backend.zelvocamRuntime.fieldPhysicalCamera")}}));

    // Saves nothing but the camera id, which shows that the quick action can start without any
    // other saved setting.
    ASSERT_TRUE(settings_->save("com.zelvo.cam", 0, nlohmann::ordered_json{{"cameraId", front_camera}}));
    const auto started = runtime().run_quick_action("camera.toggle_virtual_output", revision());
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(*started, english_key("backend.zelvocamRuntime.virtualCameraIsStarting"));
    // The shortcut's view has to agree with the running session: active, no longer in transition,
    // and ready to be toggled again.
    const auto shortcut = runtime().shortcut_status();
    EXPECT_TRUE(shortcut.engine_loaded);
    EXPECT_TRUE(shortcut.output_active);
    EXPECT_TRUE(shortcut.toggle_allowed);
    EXPECT_FALSE(shortcut.transitional);

    // The same action as before; it stops this time because the output is active.
    const auto stopped = runtime().run_quick_action("camera.toggle_virtual_output", revision());
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(*stopped, english_key("backend.zelvocamRuntime.virtualCameraWasStopped"));
    expect_nothing_held("after the quick action");
}

TEST_F(CameraRuntime, TheStopForExitEndsARunningSession) {
    start(60);
    // Takes no revision, unlike the ordinary stop, so an outdated number cannot stand in the way
    // of leaving.
    ASSERT_TRUE(runtime().close_for_exit());
    // The runtime still answers after it was closed, and a requested end counts as stopped, not as
    // failed.
    EXPECT_EQ(runtime().status().phase, ZelvoCamPhase::Stopped);
    expect_nothing_held("after the stop for exit");
}

TEST_F(CameraRuntime, CloseCollectsTheFailuresOfItsSteps) {
    with_fault("refuse_stop");
    start(60);
    // Comes after the start, which needs the coordinator for its leases; from here on the release
    // fails as well as the stop in the engine.
    leases_->poison_for_test();
    const auto stopped = runtime().stop_virtual_camera(revision());
    // The stop itself succeeds, because the session is over even if its steps had failures. They
    // are reported through last_error instead.
    ASSERT_TRUE(stopped.has_value());
    const auto stop_text = english_key("backend.zelvocamRuntime.couldNotStartZelvocam");
    const auto release_text =
        english_key("backend.zelvocamRuntime.couldNotReleaseAll",
                    {{"error", device_leases::DeviceLeaseError{device_leases::DeviceLeaseError::Poisoned{}}.text()}});
    // Both texts appear in the order of the steps, engine first and leases second, joined by a
    // space; the first failure neither hides the second nor keeps its step from being tried.
    EXPECT_EQ(stopped->last_error, stop_text + " " + release_text);
}

TEST(WorkOwnerIds, AreTheFirstSixteenBytesOfTheLabelledDigest) {
    const auto instance = derive_work_id("zelvocam-instance", "fake-session-000000000001");
    // The same label and text give the same id each time, so an id can be worked out again from
    // the session instead of being stored.
    EXPECT_EQ(instance, derive_work_id("zelvocam-instance", "fake-session-000000000001"));
    std::string text = "zelvocam-instance";
    // The zero byte separates the label from the text, so moving a character from one to the other
    // changes the digest. It is appended by itself because a literal assigned to a string would
    // end at it.
    text.push_back('\0');
    text += "fake-session-000000000001";
    const auto digest = crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    std::uint64_t high = 0;
    // The first eight bytes of the digest make up the high half, with byte 0 as the most
    // significant.
    for (int i = 0; i < 8; ++i) high = (high << 8) | digest[i];
    EXPECT_EQ(instance.high, high);
    // One differing character at the end of the text, 7 against 8, is enough to give another id.
    EXPECT_NE(derive_work_id("zelvocam-virtual-camera", "s:7"), derive_work_id("zelvocam-virtual-camera", "s:8"));
}

}  // namespace
}  // namespace zelvo::camera
