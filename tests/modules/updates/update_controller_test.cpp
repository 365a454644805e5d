#include "modules/updates/update_controller.hpp"

#include <cstdlib>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "hub_fixture_scope.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/sim/sim_authenticode.hpp"
#include "services/settings/settings.hpp"
#include "support/test_support.hpp"
#include "updates_fixtures.hpp"

namespace zelvo::updates {
namespace {

using zelvo::testing::HasValue;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;
using namespace zelvo::updates::testing;
namespace fs = std::filesystem;

// One text serves as the trusted subject, as the manifest's expected publisher and, spelled again
// as UTF-16, as the installer's signer. The three must agree for a download to succeed.
constexpr std::string_view installer_publisher = "CN=Zelvo Lda, O=Zelvo Lda, C=PT";
// Has the shape of a SHA-256 in hex, 64 digits, but is not computed from any bytes served here.
// Tests that need a matching digest pass their own.
const std::string offered_digest(64, 'c');
constexpr std::int64_t march_2 = 1772409600;  // 2026-03-02T00:00:00Z

// Time moves when a test sets it, so expected timestamps are exact. The mutex is there because a
// controller call on another thread may read the clock, and it is mutable because now() is const.
class ManualUtcClock final : public UtcClock {
public:
    [[nodiscard]] UtcInstant now() const override {
        const std::lock_guard lock(mutex_);
        return now_;
    }
    void set(UtcInstant now) {
        const std::lock_guard lock(mutex_);
        now_ = now;
    }

private:
    mutable std::mutex mutex_;
    UtcInstant now_{march_2, 0};
};

class ScriptedChannel final : public ChannelSource {
public:
    [[nodiscard]] std::expected<ChannelDocument, ChannelFetchError> fetch() const override {
        // Counts before blocking, so a test that sees the count rise knows a check is inside the
        // fetch and will stay there until the gate opens.
        ++fetches;
        // A promise hands out its future once; a second fetch through the same gate would throw.
        // Tests therefore reset the gate after use.
        if (gate) gate->get_future().wait();
        return answer;
    }
    // Unless a test sets another answer, each fetch is a transport failure, which the controller
    // reports as NetworkUnavailable.
    std::expected<ChannelDocument, ChannelFetchError> answer =
        std::unexpected(ChannelFetchError{ChannelFetchError::Kind::Transport});
    mutable std::atomic<int> fetches{0};
    std::shared_ptr<std::promise<void>> gate;
};

// The test tree's trust, from the environment, for one test.
class TrustScope {
public:
    // The key goes into slot V1, so envelopes must name zelvo-app-updates-v1 to be accepted.
    // Environment variables belong to the whole process, hence one such scope at a time.
    explicit TrustScope(const crypto::Ed25519PrivateKey& key) {
        ::setenv("ZELVO_TEST_UPDATE_KEY_V1", encode_base64(key.public_key().raw()).c_str(), 1);
        ::setenv("ZELVO_TEST_UPDATE_SUBJECT_1", std::string(installer_publisher).c_str(), 1);
        ::setenv("ZELVO_TEST_UPDATES_HUB_URL", "https://hub.test", 1);
    }
    // Unsetting a variable that is already gone does no harm, so a test may remove one itself, and
    // a URL changed meanwhile is cleared as well.
    ~TrustScope() {
        ::unsetenv("ZELVO_TEST_UPDATE_KEY_V1");
        ::unsetenv("ZELVO_TEST_UPDATE_SUBJECT_1");
        ::unsetenv("ZELVO_TEST_UPDATES_HUB_URL");
    }
};

// Builds the compact JSON of a manifest with a single release. The limits are chosen to pass: the
// window from 1 March to 1 April spans 31 days and contains the clock's 2 March, and build 19041
// lies below the 19045 that the fixture registers.
std::string manifest_body(std::string_view version, const std::string& sha = offered_digest,
                          std::uint64_t size = 4096) {
    const std::string v(version);
    UpdateRelease release{.version = v,
                          .release_id = "r-" + v,
                          .minimum_installed_version = "0.1.0",
                          .minimum_windows_build = 19041,
                          .installer_path = "v1/updates/hub/" + v + "/" + sha + "-setup.exe",
                          .installer_size_bytes = size,
                          .installer_sha256 = sha,
                          .expected_publisher = std::string(installer_publisher)};
    UpdateManifest manifest{.schema_version = 1,
                            .product = "zelvo-hub",
                            .channel = "stable",
                            .revision = std::string(64, 'e'),
                            .generated_at = "2026-03-01T00:00:00Z",
                            .expires_at = "2026-04-01T00:00:00Z",
                            .releases = {release}};
    return json::write_compact(json::to_value(manifest)).value();
}

// Member order matters: the trust scope needs the key, the folder needs the temporary root, and
// the controller takes all that stands above it. Destruction runs backwards, so the controller
// goes before the folder and the environment it uses.
class ControllerTest : public ::testing::Test {
protected:
    crypto::Ed25519PrivateKey key = crypto::Ed25519PrivateKey::generate().value();
    TrustScope trust{key};
    TempDir root;
    fs::path folder = root / "updates";
    std::shared_ptr<platform::FileRegistry> registry = std::make_shared<platform::FileRegistry>(root / "registry");
    std::shared_ptr<ScriptedChannel> channel = std::make_shared<ScriptedChannel>();
    std::shared_ptr<ManualUtcClock> clock = std::make_shared<ManualUtcClock>();
    UpdateController controller{folder, {.channel = channel, .registry = registry, .clock = clock}};

    // Registers the Windows build as text, the form the simulated registry stores. The controller
    // already exists at this point, as members are built before SetUp runs.
    void SetUp() override {
        const platform::RegistryKey windows{platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64,
                                            u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"};
        ASSERT_EQ(registry->create_key(windows), 0U);
        ASSERT_EQ(registry->set_value(windows, u"CurrentBuildNumber", platform::string_value(u"19045")), 0U);
    }
    // Replaces the channel's answer with a manifest signed by the trusted key. Nothing reaches the
    // controller until its next fetch.
    void offer(std::string_view version, const std::string& sha = offered_digest, std::uint64_t size = 4096) {
        channel->answer =
            ChannelDocument{signed_envelope(key, "zelvo-app-updates-v1", manifest_body(version, sha, size)), {}};
    }
    // A state file that cannot be read yields a default document, so an expectation that a field
    // is unset also holds when there is no file.
    [[nodiscard]] UpdateStateDocument state() const {
        return read_update_state(folder / "state.json").value_or(UpdateStateDocument{});
    }
    // Overwrites the whole document behind the controller's back, so fields left out return to
    // their defaults. The next controller call works from what is written here.
    void store(const UpdateStateDocument& document) const {
        ASSERT_THAT(write_update_state(folder / "state.json", document), HasValue());
    }
};

TEST_F(ControllerTest, RecordsEachCheckOutcomeAndTheNextCheck) {
    using FetchKind = ChannelFetchError::Kind;
    // The last case signs a good manifest with a key nobody trusts, under a trusted id. It ends as
    // an invalid channel, unlike the fetch failures, which do not judge the content.
    const struct {
        std::string name;
        std::expected<ChannelDocument, ChannelFetchError> answer;
        UpdatePhase phase;
        std::optional<std::string> code;
    } cases[] = {
        {"404", std::unexpected(ChannelFetchError{FetchKind::NotPublished}), UpdatePhase::ChannelNotPublished,
         "channel-not-published"},
        {"transport", std::unexpected(ChannelFetchError{FetchKind::Transport}), UpdatePhase::NetworkUnavailable,
         "check-transport"},
        {"too large", std::unexpected(ChannelFetchError{FetchKind::TooLarge}), UpdatePhase::NetworkUnavailable,
         "check-response-too-large"},
        {"no client", std::unexpected(ChannelFetchError{FetchKind::Client}), UpdatePhase::NetworkUnavailable,
         "check-client"},
        {"bad signature",
         ChannelDocument{signed_envelope(crypto::Ed25519PrivateKey::generate().value(), "zelvo-app-updates-v1",
                                         manifest_body("0.5.0")),
                         {}},
         UpdatePhase::ChannelInvalid, "manifest-signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel->answer = c.answer;
        // The clock stands still between cases, so from the second on no check is due; passing
        // true asks for one regardless. Failed checks are recorded like good ones: the last check
        // is now and the next one six hours later.
        const UpdateStatusView view = controller.check(true);
        EXPECT_EQ(view.phase, c.phase);
        EXPECT_EQ(view.last_error_code, c.code);
        EXPECT_EQ(view.last_check_utc, "2026-03-02T00:00:00Z");
        EXPECT_EQ(view.next_check_utc, "2026-03-02T06:00:00Z");
        EXPECT_EQ(state().last_check_unix, static_cast<std::uint64_t>(march_2));
    }
}

TEST_F(ControllerTest, OffersAReleaseAndKeepsItThroughAFailedFetch) {
    offer("0.5.0");
    UpdateStatusView view = controller.check(true);
    EXPECT_EQ(view.phase, UpdatePhase::UpdateAvailable);
    EXPECT_EQ(view.last_error_code, std::nullopt);
    EXPECT_EQ(view.available_version, "0.5.0");
    EXPECT_EQ(view.available_size_bytes, 4096U);
    EXPECT_EQ(view.manifest_generated_at, "2026-03-01T00:00:00Z");
    EXPECT_EQ(state().available_release_id, "r-0.5.0");
    EXPECT_EQ(state().manifest_revision, std::string(64, 'e'));
    ASSERT_TRUE(controller.offered_release());
    EXPECT_EQ(controller.offered_release()->version, "0.5.0");

    // The failed fetch changes the phase but leaves the version, the revision and the offered
    // release from the earlier manifest in place.
    channel->answer = std::unexpected(ChannelFetchError{ChannelFetchError::Kind::Transport});
    view = controller.check(true);
    EXPECT_EQ(view.phase, UpdatePhase::NetworkUnavailable);
    EXPECT_EQ(view.available_version, "0.5.0");
    EXPECT_EQ(state().manifest_revision, std::string(64, 'e'));
    EXPECT_TRUE(controller.offered_release());

    // The same installer already downloaded: ready to install.
    UpdateStateDocument downloaded = state();
    // Readiness follows from the recorded version and digest matching the offer; the test puts no
    // installer file on disk.
    downloaded.downloaded_version = "0.5.0";
    downloaded.downloaded_sha256 = offered_digest;
    store(downloaded);
    offer("0.5.0");
    EXPECT_EQ(controller.check(true).phase, UpdatePhase::ReadyToInstall);

    // Nothing newer: the offer is withdrawn.
    offer("0.4.0");
    view = controller.check(true);
    EXPECT_EQ(view.phase, UpdatePhase::UpToDate);
    EXPECT_EQ(view.available_version, std::nullopt);
    EXPECT_FALSE(controller.offered_release());
}

TEST_F(ControllerTest, DoesNothingWhenItCannotOrMustNot) {
    // Checks off: even a manual check does nothing.
    ASSERT_FALSE(controller.set_check_enabled(false).check_enabled);
    EXPECT_EQ(controller.check(true).phase, UpdatePhase::NeverChecked);
    EXPECT_EQ(channel->fetches, 0);

    // Two checks at once: the second finds one under way and returns at once.
    controller.set_check_enabled(true);
    channel->gate = std::make_shared<std::promise<void>>();
    auto first = std::async(std::launch::async, [this] { return controller.check(true); });
    // Waits until the first check is inside the fetch. Without this, the call below might win the
    // race and be the one that blocks.
    ASSERT_TRUE(zelvo::testing::eventually([this] { return channel->fetches == 1; }));
    // Returns while the gate is still closed, which shows that a second check neither queues up
    // nor waits for the first.
    EXPECT_EQ(controller.check(true).phase, UpdatePhase::Checking);
    channel->gate->set_value();
    EXPECT_EQ(first.get().phase, UpdatePhase::NetworkUnavailable);
    EXPECT_EQ(channel->fetches, 1);
    // The promise is spent, so a later fetch must not meet it again.
    channel->gate.reset();

    // A build without trust reads, writes and fetches nothing.
    fs::remove_all(folder);
    ::unsetenv("ZELVO_TEST_UPDATE_SUBJECT_1");
    // A trusted key without a subject is not enough to verify an installer, so the check ends
    // before any work. The folder removed above staying absent shows that no state was written
    // either.
    EXPECT_EQ(controller.check(true).phase, UpdatePhase::NotVerifiable);
    EXPECT_FALSE(controller.check_due(clock->now()));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(channel->fetches, 1);
}

TEST_F(ControllerTest, TurningChecksOffClearsTheNextCheckAndOnLeavesIt) {
    // The channel fails here by default, and a failed check still plans the next one, which gives
    // the switch something to clear.
    controller.check(true);
    ASSERT_TRUE(state().next_check_utc);
    controller.set_check_enabled(false);
    EXPECT_EQ(state().next_check_utc, std::nullopt);
    EXPECT_FALSE(state().check_enabled);
    controller.set_check_enabled(true);
    // Switching back on does not invent a time; the field stays empty until a check fills it
    // again.
    EXPECT_EQ(state().next_check_utc, std::nullopt);
    EXPECT_TRUE(state().check_enabled);
}

// The limit is inclusive: 21,600 s after the last check is due, 21,599 s is not. A last check in
// the future, as after the clock was set back, counts as due, since waiting for it could suspend
// checks for long. Disabled checks are not due even if none was ever made.
TEST_F(ControllerTest, CheckIsDueSixHoursAfterTheLastOne) {
    const struct {
        std::string name;
        std::optional<std::uint64_t> last_check;
        bool enabled;
        bool due;
    } cases[] = {
        {"never checked", std::nullopt, true, true},   {"21599 s ago", march_2 - 21'599, true, false},
        {"21600 s ago", march_2 - 21'600, true, true}, {"in the future", march_2 + 10, true, true},
        {"checks off", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store({.check_enabled = c.enabled, .last_check_unix = c.last_check});
        EXPECT_EQ(controller.check_due(clock->now()), c.due);
        // The fetch count runs on across the cases, so each one looks at the difference. Passing
        // false lets the controller decide by the same rule as check_due.
        const int before = channel->fetches;
        controller.check(false);
        EXPECT_EQ(channel->fetches - before, c.due ? 1 : 0);
    }
}

// Replaces waiting by moving the clock on, so hours of schedule pass at once. It keeps a reference
// to the clock, which must outlive it.
class ScriptedSleeper final : public Sleeper {
public:
    explicit ScriptedSleeper(ManualUtcClock& clock, int wakes) : clock_(clock), wakes_(wakes) {}
    bool sleep(std::chrono::seconds duration) override {
        slept.push_back(duration);
        clock_.set(plus_seconds(clock_.now(), duration.count()));
        // False tells the worker to stop. With 3 wakes, calls one to three return true and the
        // fourth false, and that fourth wait is still recorded.
        return static_cast<int>(slept.size()) <= wakes_;
    }
    std::vector<std::chrono::seconds> slept;

private:
    ManualUtcClock& clock_;
    int wakes_;
};

TEST_F(ControllerTest, ScheduleWakesAfterTenMinutesThenAboutEverySixHours) {
    // The wait spreads around six hours, from 20,700 s to 22,500 s, taking the nanoseconds as its
    // source of variation: 1800 gives 1,800 s extra, and 1801 wraps round to none. A time before
    // 1970 gets the shortest wait.
    EXPECT_EQ(next_schedule_wait({march_2, 0}), std::chrono::seconds(20'700));
    EXPECT_EQ(next_schedule_wait({march_2, 1800}), std::chrono::seconds(22'500));
    EXPECT_EQ(next_schedule_wait({march_2, 1801}), std::chrono::seconds(20'700));
    EXPECT_EQ(next_schedule_wait({-5, 1800}), std::chrono::seconds(20'700));

    // The 1000 ns give 20,700 + 1,000 = 21,700 s, and adding whole seconds keeps them, so each
    // later wait is the same. It also exceeds the 21,600 s between checks; with 0 ns the second
    // wake would come too early to be due.
    clock->set({march_2, 1000});
    ScriptedSleeper sleeper(*clock, 3);
    int announced = 0;
    run_schedule_worker(controller, sleeper, [&](const UpdateStatusView&) { ++announced; });
    EXPECT_EQ(sleeper.slept,
              (std::vector<std::chrono::seconds>{std::chrono::seconds(600), std::chrono::seconds(21'700),
                                                 std::chrono::seconds(21'700), std::chrono::seconds(21'700)}));
    // Due at the first wake; 21,700 s later due again each time.
    EXPECT_EQ(channel->fetches, 3);
    // The checks all fail on the default answer and are announced nonetheless. The fourth sleep
    // ended the worker, so no check follows it.
    EXPECT_EQ(announced, 3);
}

TEST_F(ControllerTest, ReconcilesTheStartWithTheRunningVersion) {
    // An update is reported when the stored version is older than the running 0.4.0. An equal or
    // newer version, a text that is no version and a value of another type all count as no update
    // and raise no error.
    const struct {
        std::string name;
        std::optional<json::Value> stored;
        std::optional<std::string> just_updated_from;
    } cases[] = {
        {"updated from 0.3.2", json::Value{{"lastSeenVersion", "0.3.2"}, {"other", 1}}, "0.3.2"},
        {"nothing stored", std::nullopt, std::nullopt},
        {"the same version", json::Value{{"lastSeenVersion", "0.4.0"}}, std::nullopt},
        {"a newer version", json::Value{{"lastSeenVersion", "0.9.0"}}, std::nullopt},
        {"no version", json::Value{{"lastSeenVersion", "old"}}, std::nullopt},
        {"a number", json::Value{{"lastSeenVersion", 3}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, store and controller, so neither saved settings nor a
        // remembered update can leak into the next.
        TempDir data;
        settings::ModuleSettingsStore store(data / "settings", {{"com.zelvo.updates", "updates"}});
        if (c.stored) {
            ASSERT_TRUE(store.save(updates_settings_id, 0, *c.stored).has_value());
        }
        UpdateController fresh{data / "updates", {.channel = channel, .registry = registry, .clock = clock}};
        fresh.reconcile_at_startup(store);
        EXPECT_EQ(fresh.status_view().just_updated_from, c.just_updated_from);
        const auto saved = store.load(updates_settings_id).value().settings;
        // The running version is written back in all cases, even over a newer or unreadable one,
        // so the same update is not reported at the following start.
        EXPECT_EQ(saved.at("lastSeenVersion"), "0.4.0");
        if (c.name == "updated from 0.3.2") {
            // Settings under other names survive: the start changes its own entry and does not
            // replace the object.
            EXPECT_EQ(saved.at("other"), 1);
        }
    }
}

TEST_F(ControllerTest, SettlesInterruptedWorkAndTheHighWaterMark) {
    settings::ModuleSettingsStore settings(root / "settings", {{"com.zelvo.updates", "updates"}});
    // A phase that describes work in progress cannot be true at a start, as the process doing that
    // work is gone. It falls back to the offer if a version is recorded and to NeverChecked
    // otherwise, while a settled phase such as UpToDate stays.
    const struct {
        std::string name;
        UpdateStateDocument stored;
        UpdatePhase phase;
    } cases[] = {
        {"downloading with an offer",
         {.phase = UpdatePhase::Downloading,
          .available_version = "0.5.0",
          .downloaded_bytes = 9,
          .last_error_code = "x"},
         UpdatePhase::UpdateAvailable},
        {"downloading without", {.phase = UpdatePhase::Downloading}, UpdatePhase::NeverChecked},
        {"checking", {.phase = UpdatePhase::Checking, .last_error_code = "x"}, UpdatePhase::NeverChecked},
        {"installing", {.phase = UpdatePhase::Installing}, UpdatePhase::NeverChecked},
        {"up to date", {.phase = UpdatePhase::UpToDate}, UpdatePhase::UpToDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.stored);
        controller.reconcile_at_startup(settings);
        const UpdateStateDocument after = state();
        EXPECT_EQ(after.phase, c.phase);
        EXPECT_EQ(after.last_error_code, std::nullopt);
        EXPECT_EQ(after.downloaded_bytes, std::nullopt);
        EXPECT_EQ(after.last_launched_version, "0.4.0");
    }
    // The mark: re-seeded once, with one anomaly however often the start runs.
    store({});
    controller.reconcile_at_startup(settings);
    controller.reconcile_at_startup(settings);
    EXPECT_EQ(state().highest_installed_version, "0.4.0");
    EXPECT_EQ(state().anomalies, (std::vector<std::string>{"the high-water mark was missing and was re-seeded"}));
    // A mark above the running version is kept: running an older build must not lower the highest
    // version ever installed.
    store({.highest_installed_version = "0.9.0"});
    controller.reconcile_at_startup(settings);
    EXPECT_EQ(state().highest_installed_version, "0.9.0");
    EXPECT_TRUE(state().anomalies.empty());
}

TEST_F(ControllerTest, RemovesVersionFoldersButTheRecentDownloadsAtStart) {
    settings::ModuleSettingsStore settings(root / "settings", {{"com.zelvo.updates", "updates"}});
    // Three names are versions and one is not. Cleaning removes real folders named like a version;
    // the odd name, the plain file 0.6.0 and the link 0.7.0 have to survive.
    for (std::string_view name : {"0.5.0", "0.4.0", "0.3.0", "with space"}) fs::create_directories(folder / name / "x");
    write_text(folder / "0.5.0" / "x" / "file", "a");
    write_text(folder / "0.6.0", "a plain file");
    fs::create_directories(root / "elsewhere" / "keep");
    fs::create_directory_symlink(root / "elsewhere", folder / "0.7.0");
    // This link lies inside a folder that will be deleted. Removal must take the link itself and
    // not walk through it into the target.
    fs::create_directory_symlink(root / "elsewhere", folder / "0.3.0" / "link");
    // The download is one second short of 30 days old: 2,591,999 s against a limit of 2,592,000.
    UpdateStateDocument recorded{.phase = UpdatePhase::ReadyToInstall,
                                 .downloaded_version = "0.5.0",
                                 .downloaded_sha256 = offered_digest,
                                 .downloaded_size_bytes = 4096,
                                 .downloaded_at_unix = march_2 - 30 * 86'400 + 1,
                                 .publisher_verified = true};
    store(recorded);
    controller.reconcile_at_startup(settings);
    EXPECT_TRUE(fs::exists(folder / "0.5.0" / "x" / "file"));
    EXPECT_FALSE(fs::exists(folder / "0.4.0"));  // the running version's
    EXPECT_FALSE(fs::exists(folder / "0.3.0"));
    EXPECT_TRUE(fs::exists(root / "elsewhere" / "keep"));  // not followed
    EXPECT_TRUE(fs::exists(folder / "with space"));
    EXPECT_TRUE(fs::exists(folder / "0.6.0"));
    EXPECT_TRUE(fs::is_symlink(folder / "0.7.0"));
    EXPECT_EQ(state().phase, UpdatePhase::ReadyToInstall);

    // Thirty days after the download it goes too, and the download with it.
    clock->set({march_2 + 1, 0});
    controller.reconcile_at_startup(settings);
    EXPECT_FALSE(fs::exists(folder / "0.5.0"));
    const UpdateStateDocument after = state();
    // With the file gone, the recorded version, digest and publisher result have to go too, or the
    // state would go on promising an installer that no longer exists. No offer was recorded, so
    // the phase falls to NeverChecked.
    EXPECT_EQ(after.phase, UpdatePhase::NeverChecked);
    EXPECT_EQ(after.downloaded_version, std::nullopt);
    EXPECT_EQ(after.downloaded_sha256, std::nullopt);
    EXPECT_EQ(after.publisher_verified, std::nullopt);
}

// Adds what a download needs beyond a check: a hub that serves files and a signature check. The
// second controller shares folder, channel, registry and clock with the inherited one. The tests
// call download() without an earlier check, so the offer comes from the channel's answer.
class DownloadTest : public ControllerTest {
protected:
    testing::TestHub test_hub;
    std::shared_ptr<platform::SimAuthenticode> authenticode = std::make_shared<platform::SimAuthenticode>();
    UpdateController downloader{
        folder, {.channel = channel, .registry = registry, .authenticode = authenticode, .clock = clock}};
    // Filled by the download's callback, on whichever thread runs the download. Read it after that
    // call has returned.
    std::vector<UpdatePhase> announced;

    void SetUp() override {
        // The base set-up comes first, then the test hub's address replaces the fixed URL from the
        // trust scope, whose destructor clears it at the end.
        ControllerTest::SetUp();
        ::setenv("ZELVO_TEST_UPDATES_HUB_URL", test_hub.hub().base_url().c_str(), 1);
    }
    // The hub offers 0.5.0 with an installer of digest `sha` and 4096 bytes, and serves `bytes`.
    void serve(std::string bytes, const std::string& sha = offered_digest) {
        // The manifest always claims 4096 bytes, so the bytes passed in should have that length
        // unless a test wants a size mismatch.
        offer("0.5.0", sha);
        test_hub.hub().script("/v1/updates/hub/0.5.0/" + sha + "-setup.exe", {{.body = std::move(bytes)}});
    }
    UpdateStatusView download() {
        return downloader.download([this](const UpdateStatusView& view) { announced.push_back(view.phase); });
    }
};

TEST_F(DownloadTest, DownloadsVerifiesAndRecordsTheOfferedInstaller) {
    const std::string bytes(4096, 'z');
    // The digest of the very bytes served goes into the manifest, the path and the simulated
    // signature, so that each check sees the same installer.
    const std::string sha = hex_lower(crypto::sha256(bytes_of(bytes)));
    serve(bytes, sha);
    authenticode->sign(sha, {0, u"CN=Zelvo Lda, O=Zelvo Lda, C=PT"});
    UpdateStatusView view = download();
    EXPECT_EQ(view.phase, UpdatePhase::ReadyToInstall);
    EXPECT_EQ(view.downloaded_version, "0.5.0");
    EXPECT_EQ(view.downloaded_bytes, 4096U);
    EXPECT_EQ(view.publisher_verified, true);
    const UpdateStateDocument recorded = state();
    EXPECT_EQ(recorded.downloaded_sha256, sha);
    EXPECT_EQ(recorded.observed_publisher, std::string(installer_publisher));
    EXPECT_EQ(recorded.downloaded_at_utc, "2026-03-02T00:00:00Z");
    EXPECT_TRUE(fs::exists(folder / "0.5.0" / (sha + "-setup.exe")));
    // Only the ends of the sequence are pinned; how many progress announcements lie between is
    // left open.
    EXPECT_EQ(announced.front(), UpdatePhase::Downloading);
    EXPECT_EQ(announced.back(), UpdatePhase::ReadyToInstall);
}

TEST_F(DownloadTest, DiscardsAnInstallerThatIsNotTheSignedOne) {
    // The manifest names digest "ccc…"; the bytes served have another.
    serve(std::string(4096, 'z'));
    const UpdateStatusView view = download();
    EXPECT_EQ(view.phase, UpdatePhase::FileTampered);
    EXPECT_EQ(view.last_error_code, "hash-mismatch");
    EXPECT_FALSE(fs::exists(folder / "0.5.0"));
    EXPECT_EQ(announced.front(), UpdatePhase::Downloading);
    EXPECT_EQ(announced.back(), UpdatePhase::FileTampered);
}

TEST_F(DownloadTest, RefusesALinkedVersionFolder) {
    serve(std::string(4096, 'z'));
    fs::create_directories(root / "elsewhere");
    fs::create_directories(folder);
    // The folder the download would write to is a link leading out of the updates folder. The
    // download must stop before writing, and the empty target shows that nothing went through.
    fs::create_directory_symlink(root / "elsewhere", folder / "0.5.0");
    const UpdateStatusView view = download();
    EXPECT_EQ(view.phase, UpdatePhase::DownloadFailed);
    EXPECT_EQ(view.last_error_code, "download-reparse-point");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST_F(DownloadTest, ACancelledDownloadGoesBackToTheOffer) {
    serve(std::string(4096, 'z'));
    // Sends the body as 8 pieces of 512 bytes with 20 ms pauses, which leaves time to cancel while
    // the transfer is running.
    test_hub.hub().script("/v1/updates/hub/0.5.0/" + offered_digest + "-setup.exe",
                          {{.body = std::string(4096, 'z'), .piece = 512, .pause = std::chrono::milliseconds(20)}});
    auto running = std::async(std::launch::async, [this] { return download(); });
    // Cancelling before the download has started would test something else, so the test waits
    // until the phase is on disk.
    ASSERT_TRUE(zelvo::testing::eventually([this] { return state().phase == UpdatePhase::Downloading; }));
    downloader.request_cancel();
    const UpdateStatusView view = running.get();
    EXPECT_EQ(view.phase, UpdatePhase::UpdateAvailable);
    // A cancellation is no failure: the offer returns without an error code, and the bytes
    // received so far stay in the .partial file.
    EXPECT_EQ(view.last_error_code, std::nullopt);
    EXPECT_TRUE(fs::exists(folder / "0.5.0" / (offered_digest + "-setup.exe.partial")));
}

// A cancellation that read the view while the download still ran announces it before the
// download's outcome, however late the announcement comes: the outcome is announced last.
TEST_F(DownloadTest, ACancellationIsNeverAnnouncedAfterTheOutcome) {
    serve(std::string(4096, 'z'));
    test_hub.hub().script("/v1/updates/hub/0.5.0/" + offered_digest + "-setup.exe",
                          {{.body = std::string(4096, 'z'), .piece = 512, .pause = std::chrono::milliseconds(20)}});
    std::mutex guard;
    std::vector<UpdatePhase> events;
    // Both threads record through this, so the list shows the true order of announcements. It
    // takes the lock itself; calling it with the lock held would deadlock.
    const auto record = [&](const UpdateStatusView& view) {
        const std::lock_guard lock(guard);
        events.push_back(view.phase);
    };
    auto running = std::async(std::launch::async, [&] { return downloader.download(record); });
    ASSERT_TRUE(zelvo::testing::eventually([this] { return state().phase == UpdatePhase::Downloading; }));

    const auto outcome_announced = [&] {
        const std::lock_guard lock(guard);
        return !events.empty() && events.back() == UpdatePhase::UpdateAvailable;
    };
    // The callback holds its announcement back until the outcome is on disk, then leaves another
    // 200 ms for an early outcome to show itself. That last wait normally runs out, which is why
    // its result is ignored.
    const UpdateStatusView cancelling = downloader.cancel_download([&](const UpdateStatusView& view) {
        // A slow announcement: the download meanwhile stops and writes its outcome, and an
        // outcome announced out of turn has a moment to overtake this one (none may come).
        EXPECT_TRUE(zelvo::testing::eventually([this] { return state().phase == UpdatePhase::UpdateAvailable; }));
        (void)zelvo::testing::eventually(outcome_announced, std::chrono::milliseconds(200));
        record(view);
    });
    // The view was read before the download stopped, so it still says Downloading although the
    // outcome was written while the callback ran.
    EXPECT_EQ(cancelling.phase, UpdatePhase::Downloading);
    EXPECT_EQ(running.get().phase, UpdatePhase::UpdateAvailable);
    const std::lock_guard lock(guard);
    // At least three are expected: the download's start, the cancellation and the outcome. The
    // last two must stand in that order, or a listener would be left showing a download that has
    // ended.
    ASSERT_GE(events.size(), 3U);
    EXPECT_EQ(events[events.size() - 2], UpdatePhase::Downloading);
    EXPECT_EQ(events.back(), UpdatePhase::UpdateAvailable);
}

}  // namespace
}  // namespace zelvo::updates
