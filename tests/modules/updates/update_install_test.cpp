// The installation against a recorded download: the ledger, the version rules, the second
// verification and each answer of the installer start.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "modules/updates/update_controller.hpp"
#include "platform/linux/linux_installer_launcher.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/sim/sim_authenticode.hpp"
#include "platform/sim/sim_installer_launcher.hpp"
#include "services/active_work/active_work.hpp"
#include "support/test_support.hpp"
#include "updates_fixtures.hpp"

namespace zelvo::updates {
namespace {

using zelvo::testing::TempDir;
using zelvo::testing::write_text;
namespace fs = std::filesystem;

class FixedClock final : public UtcClock {
public:
    [[nodiscard]] UtcInstant now() const override { return {1772409600, 0}; }
};

class InstallTest : public ::testing::Test {
public:
    TempDir root;
    fs::path folder = root / "updates";
    const std::string bytes = "the installer";
    const std::string sha = hex_lower(crypto::sha256(testing::bytes_of(bytes)));
    fs::path installer = folder / "0.5.0" / (sha + "-setup.exe");
    std::shared_ptr<platform::SimAuthenticode> authenticode = std::make_shared<platform::SimAuthenticode>();
    std::shared_ptr<platform::SimInstallerLauncher> launcher = std::make_shared<platform::SimInstallerLauncher>();
    UpdateController controller{folder,
                                {.registry = std::make_shared<platform::FileRegistry>(root / "registry"),
                                 .authenticode = authenticode,
                                 .clock = std::make_shared<FixedClock>(),
                                 .installer_launcher = launcher}};
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
    std::vector<json::Value> decisions;
    int close_requests = 0;
    InstallEvents events{
        .exit_decision_required = [this](const json::Value& readiness) { decisions.push_back(readiness); },
        .close_main_window = [this] { ++close_requests; }};

    void SetUp() override {
        ::setenv("ZELVO_TEST_UPDATE_KEY_V1", encode_base64(std::vector<std::uint8_t>(32, 3)).c_str(), 1);
        ::setenv("ZELVO_TEST_UPDATE_SUBJECT_1", "CN=Zelvo", 1);
        fs::create_directories(installer.parent_path());
        write_text(installer, bytes);
        authenticode->sign(sha, {0, u"CN=Zelvo"});
        record({});
    }
    void TearDown() override {
        ::unsetenv("ZELVO_TEST_UPDATE_KEY_V1");
        ::unsetenv("ZELVO_TEST_UPDATE_SUBJECT_1");
    }
    // The download as the state records it, changed by `change`.
    void record(const std::function<void(UpdateStateDocument&)>& change) {
        UpdateStateDocument document{.phase = UpdatePhase::ReadyToInstall,
                                     .highest_installed_version = "0.4.0",
                                     .downloaded_version = "0.5.0",
                                     .downloaded_sha256 = sha,
                                     .downloaded_size_bytes = bytes.size(),
                                     .publisher_verified = true};
        if (change) change(document);
        ASSERT_TRUE(write_update_state(folder / "state.json", document).has_value());
    }
    [[nodiscard]] UpdateStateDocument state() const { return read_update_state(folder / "state.json").value(); }
};

TEST_F(InstallTest, StartsTheVerifiedInstallerAndAsksTheWindowToClose) {
    const UpdateStatusView view = controller.install(*ledger, events);
    EXPECT_EQ(view.phase, UpdatePhase::Installing);
    ASSERT_EQ(launcher->launched().size(), 1U);
    EXPECT_EQ(launcher->launched()[0].installer, installer);
    EXPECT_EQ(launcher->launched()[0].folder, installer.parent_path());
    EXPECT_TRUE(launcher->launched()[0].pinned);
    EXPECT_EQ(close_requests, 1);
    EXPECT_EQ(state().phase, UpdatePhase::Installing);
}

TEST_F(InstallTest, RefusesWithAPhaseAndACode) {
    using Change = std::function<void(UpdateStateDocument&)>;
    const struct {
        std::string name;
        Change change;
        std::function<void(InstallTest&)> arrange;
        UpdatePhase phase;
        std::string code;
        bool download_kept;
    } cases[] = {
        {"nothing recorded", [](auto& d) { d.downloaded_sha256.reset(); }, nullptr, UpdatePhase::InstallRefused,
         "install-nothing-ready", true},
        {"63 hex digits", [](auto& d) { d.downloaded_sha256->pop_back(); }, nullptr, UpdatePhase::InstallRefused,
         "install-hash-unreadable", true},
        {"a g in the digest", [](auto& d) { (*d.downloaded_sha256)[0] = 'g'; }, nullptr, UpdatePhase::InstallRefused,
         "install-hash-unreadable", true},
        {"no version", [](auto& d) { d.downloaded_version = "five"; }, nullptr, UpdatePhase::InstallRefused,
         "install-version-unreadable", true},
        {"the running version", [](auto& d) { d.downloaded_version = "0.4.0"; }, nullptr, UpdatePhase::InstallRefused,
         "install-downgrade", true},
        {"below the high-water mark", [](auto& d) { d.highest_installed_version = "0.6.0"; }, nullptr,
         UpdatePhase::InstallRefused, "install-downgrade", true},
        {"installer deleted", nullptr, [](InstallTest& t) { fs::remove(t.installer); }, UpdatePhase::InstallRefused,
         "exclusive-handle", true},
        {"installer changed", nullptr, [](InstallTest& t) { write_text(t.installer, "the installeR"); },
         UpdatePhase::FileTampered, "hash-mismatch", false},
        {"signed by another", nullptr,
         [](InstallTest& t) {
             t.authenticode->sign(t.sha, {0, u"CN=Other"});
         },
         UpdatePhase::FileTampered, "publisher-mismatch", false},
        {"consent declined", nullptr,
         [](InstallTest& t) {
             t.launcher->answer(platform::InstallerLaunchFailure{{}, platform::ERROR_CANCELLED});
         },
         UpdatePhase::InstallRefused, "install-consent-declined", true},
        {"start failed", nullptr,
         [](InstallTest& t) {
             t.launcher->answer(platform::InstallerLaunchFailure{{}, 2});
         },
         UpdatePhase::InstallRefused, "install-launch-failed", true},
        {"start ended abnormally", nullptr,
         [](InstallTest& t) {
             t.launcher->answer(platform::InstallerLaunchFailure{platform::InstallerLaunchFailure::Kind::Abnormal, 0});
         },
         UpdatePhase::InstallRefused, "install-launch-failed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(installer.parent_path());
        write_text(installer, bytes);
        authenticode->sign(sha, {0, u"CN=Zelvo"});
        launcher->answer(std::nullopt);
        record(c.change);
        if (c.arrange) c.arrange(*this);
        const UpdateStatusView view = controller.install(*ledger, events);
        EXPECT_EQ(view.phase, c.phase);
        EXPECT_EQ(view.last_error_code, c.code);
        EXPECT_EQ(state().downloaded_version.has_value(), c.download_kept);
        EXPECT_EQ(fs::exists(folder / "0.5.0"), c.download_kept);
        EXPECT_EQ(close_requests, 0);
    }
}

TEST_F(InstallTest, RunningWorkAsksForAnExitDecision) {
    auto recording = ledger->begin(active_work::ActiveWorkModule::ZelvoAudio, active_work::ActiveWorkKind::Recording);
    ASSERT_TRUE(recording.has_value());
    const UpdateStatusView view = controller.install(*ledger, events);
    EXPECT_EQ(view.phase, UpdatePhase::InstallRefused);
    EXPECT_EQ(view.last_error_code, "install-active-work");
    ASSERT_EQ(decisions.size(), 1U);
    EXPECT_EQ(decisions[0]["activeWorkCount"], 1);
    EXPECT_EQ(decisions[0]["needsDecision"], true);
    EXPECT_TRUE(launcher->launched().empty());
}

TEST_F(InstallTest, AnInstallerOpenForWritingCannotBePinned) {
    const int writer = ::open(installer.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const UpdateStatusView view = controller.install(*ledger, events);
    ::close(writer);
    EXPECT_EQ(view.phase, UpdatePhase::InstallRefused);
    EXPECT_EQ(view.last_error_code, "exclusive-handle");
    EXPECT_TRUE(launcher->launched().empty());
}

TEST_F(InstallTest, ABuildThatCannotVerifyInstallsNothing) {
    ::unsetenv("ZELVO_TEST_UPDATE_SUBJECT_1");
    const UpdateStatusView view = controller.install(*ledger, events);
    EXPECT_EQ(view.phase, UpdatePhase::NotVerifiable);
    EXPECT_EQ(state().last_error_code, "install-build-not-verifiable");
    EXPECT_TRUE(launcher->launched().empty());
}

// The machine's start: the pinned script runs in its folder, detached from the test.
TEST(LinuxInstallerLauncher, StartsThePinnedFileInItsFolder) {
    TempDir folder;
    const fs::path script = folder / "setup.exe";
    write_text(script, "#!/bin/sh\npwd > started\n");
    const int pinned = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(pinned, 0);
    ASSERT_EQ(::fcntl(pinned, F_SETLEASE, F_RDLCK), 0);
    platform::LinuxInstallerLauncher launcher;
    EXPECT_TRUE(launcher.launch(pinned, script, folder.path()).has_value());
    ASSERT_TRUE(zelvo::testing::eventually([&] { return fs::exists(folder / "started"); }));
    ASSERT_TRUE(zelvo::testing::eventually([&] { return !zelvo::testing::read_text(folder / "started").empty(); }));
    EXPECT_EQ(zelvo::testing::read_text(folder / "started"), folder.path().string() + "\n");
    ::close(pinned);
    // Without its lease the file is not started.
    const int unpinned = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(launcher.launch(unpinned, script, folder.path()).has_value());
    ::close(unpinned);
}

}  // namespace
}  // namespace zelvo::updates
