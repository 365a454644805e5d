#include "modules/updates/update_state.hpp"

#include <gtest/gtest.h>

#include "core/faults.hpp"
#include "modules/updates/status_view.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/file_registry.hpp"
#include "support/test_support.hpp"

namespace zelvo::updates {
namespace {

using zelvo::testing::HasValue;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

UpdateStateDocument full_document() {
    return {.check_enabled = false,
            .phase = UpdatePhase::ReadyToInstall,
            .last_check_utc = "2026-03-02T00:00:00Z",
            .last_check_unix = 1772409600,
            .manifest_generated_at = "2026-03-01T00:00:00+01:00",
            .manifest_expires_at = "2026-04-01T00:00:00Z",
            .manifest_revision = std::string(64, '0'),
            .highest_installed_version = "0.4.0",
            .available_version = "0.5.0",
            .available_release_id = "r-0.5.0",
            .available_size_bytes = 18446744073709551615ULL,
            .downloaded_version = "0.5.0",
            .downloaded_sha256 = std::string(64, 'a'),
            .downloaded_size_bytes = 1000,
            .publisher_verified = true,
            .observed_publisher = "CN=Zelvo Lda, O=Zelvo Lda, C=PT",
            .last_launched_version = "0.4.0",
            .anomalies = {"the high-water mark was missing and was re-seeded", "olá \"x\""}};
}

TEST(UpdateStateFile, WritesTheFixedLayout) {
    TempDir folder;
    const auto path = folder / "nested" / "state.json";
    ASSERT_THAT(write_update_state(path, full_document()), HasValue());
    EXPECT_EQ(read_text(path), R"({
  "schemaVersion": 1,
  "checkEnabled": false,
  "phase": "readyToInstall",
  "lastCheckUtc": "2026-03-02T00:00:00Z",
  "lastCheckUnix": 1772409600,
  "manifestGeneratedAt": "2026-03-01T00:00:00+01:00",
  "manifestExpiresAt": "2026-04-01T00:00:00Z",
  "manifestRevision": "0000000000000000000000000000000000000000000000000000000000000000",
  "highestInstalledVersion": "0.4.0",
  "availableVersion": "0.5.0",
  "availableReleaseId": "r-0.5.0",
  "availableSizeBytes": 18446744073709551615,
  "downloadedBytes": null,
  "totalBytes": null,
  "downloadedVersion": "0.5.0",
  "downloadedSha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "downloadedSizeBytes": 1000,
  "downloadedAtUtc": null,
  "downloadedAtUnix": null,
  "publisherVerified": true,
  "observedPublisher": "CN=Zelvo Lda, O=Zelvo Lda, C=PT",
  "lastErrorCode": null,
  "nextCheckUtc": null,
  "lastLaunchedVersion": "0.4.0",
  "anomalies": [
    "the high-water mark was missing and was re-seeded",
    "olá \"x\""
  ]
})");
    EXPECT_EQ(read_update_state(path), full_document());
    ASSERT_THAT(write_update_state(path, {}), HasValue());
    EXPECT_TRUE(read_text(path).ends_with("\"anomalies\": []\n}"));
    EXPECT_EQ(read_update_state(path), UpdateStateDocument{});
}

TEST(UpdateStateFile, ReadsLenientlyAndDamageAsNothing) {
    const UpdateStateDocument defaults{};
    UpdateStateDocument null_error = defaults;
    const struct {
        std::string name;
        std::string text;
        std::optional<UpdateStateDocument> document;
    } cases[] = {
        {"empty object", "{}", defaults},
        {"schema 1 alone", R"({"schemaVersion":1})", defaults},
        {"unknown member skipped", R"({"later":[1,{"a":2}],"phase":"upToDate"})",
         UpdateStateDocument{.phase = UpdatePhase::UpToDate}},
        {"null error code", R"({"lastErrorCode":null})", null_error},
        {"blank lines after", "{}\n\n", defaults},
        {"schema 2", R"({"schemaVersion":2})", std::nullopt},
        {"schema 0", R"({"schemaVersion":0})", std::nullopt},
        {"unknown phase", R"({"phase":"sleeping"})", std::nullopt},
        {"phase as an object", R"({"phase":{"upToDate":null}})", std::nullopt},
        {"null checkEnabled", R"({"checkEnabled":null})", std::nullopt},
        {"negative count", R"({"downloadedBytes":-1})", std::nullopt},
        {"fractional count", R"({"totalBytes":1.5})", std::nullopt},
        {"exponent count", R"({"totalBytes":1e3})", std::nullopt},
        {"anomalies as text", R"({"anomalies":"x"})", std::nullopt},
        {"repeated member", R"({"phase":"upToDate","phase":"upToDate"})", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"text after", "{} x", std::nullopt},
        {"array", "[]", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(folder / "state.json", c.text);
        EXPECT_EQ(read_update_state(folder / "state.json"), c.document);
    }
    EXPECT_EQ(read_update_state(folder / "missing.json"), std::nullopt);
}

TEST(UpdateStateFile, AFailedWriteLeavesTheOldFile) {
    TempDir folder;
    const auto path = folder / "state.json";
    ASSERT_THAT(write_update_state(path, full_document()), HasValue());
    const std::string before = read_text(path);
    const std::string temporary = ".state.json-" + std::to_string(::getpid()) + ".tmp";
    faults::Scope scope;

    faults::fail_next(faults::FsOp::Rename, EACCES);
    auto renamed = write_update_state(path, {});
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().code, std::errc::permission_denied);
    EXPECT_EQ(read_text(path), before);
    EXPECT_FALSE(std::filesystem::exists(folder / temporary));

    // A failed flush keeps the temporary file for the next write, which truncates it.
    faults::fail_next(faults::FsOp::Fsync, EIO);
    EXPECT_FALSE(write_update_state(path, {}).has_value());
    EXPECT_EQ(read_text(path), before);
    EXPECT_TRUE(std::filesystem::exists(folder / temporary));
    ASSERT_THAT(write_update_state(path, {}), HasValue());
    EXPECT_EQ(read_update_state(path), UpdateStateDocument{});
    EXPECT_FALSE(std::filesystem::exists(folder / temporary));

    auto no_parent = write_update_state("state.json", {});
    ASSERT_FALSE(no_parent.has_value());
    EXPECT_EQ(no_parent.error().text, "the path has no parent");
}

class StatusViewTest : public ::testing::Test {
protected:
    TempDir root;
    platform::FileRegistry registry{root / "registry"};
    std::filesystem::path folder = root / "updates";
    platform::RegistryKey install{platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64,
                                  u"SOFTWARE\\Zelvo\\Install"};
};

TEST_F(StatusViewTest, TheReferenceBuildSaysItCannotVerify) {
    UpdateStatusView view = read_update_status(folder, registry);
    EXPECT_EQ(view.serialize().value(),
              R"({"checkEnabled":true,"installedVersion":"0.4.0","installedReleaseId":null,"channel":"stable",)"
              R"("phase":"notVerifiable","lastCheckUtc":null,"manifestGeneratedAt":null,"manifestExpiresAt":null,)"
              R"("availableVersion":null,"availableSizeBytes":null,"downloadedVersion":null,"downloadedBytes":null,)"
              R"("totalBytes":null,"publisherVerified":null,"lastErrorCode":null,"nextCheckUtc":null,)"
              R"("verifiableInThisBuild":false,"justUpdatedFrom":null,"server":""})");
    EXPECT_FALSE(std::filesystem::exists(folder));

    // The document still shows through, the phase aside.
    ASSERT_THAT(write_update_state(folder / "state.json", full_document()), HasValue());
    ASSERT_EQ(registry.create_key(install), 0U);
    ASSERT_EQ(registry.set_value(install, u"Channel", platform::string_value(u"  beta ")), 0U);
    ASSERT_EQ(registry.set_value(install, u"ReleaseId", platform::string_value(u"r-0.4.0")), 0U);
    view = read_update_status(folder, registry);
    EXPECT_EQ(view.phase, UpdatePhase::NotVerifiable);
    EXPECT_FALSE(view.check_enabled);
    EXPECT_EQ(view.channel, "beta");
    EXPECT_EQ(view.installed_release_id, "r-0.4.0");
    EXPECT_EQ(view.available_version, "0.5.0");
    EXPECT_EQ(view.publisher_verified, true);
    ASSERT_EQ(registry.set_value(install, u"Channel", platform::string_value(u"   ")), 0U);
    EXPECT_EQ(read_update_status(folder, registry).channel, "stable");
}

TEST(UpdatesFolder, LiesInTheDataFolderOrNowhere) {
    platform::FakeEnvironment environment;
    environment.set("HOME", "/home/ana");
    const platform::XdgKnownFolders folders(environment);
    EXPECT_EQ(updates_folder(platform::hub_data_folder(folders).value()),
              std::filesystem::path("/home/ana/.local/share/Zelvo/updates"));
    const auto unavailable = updates_folder({});
    EXPECT_TRUE(unavailable.string().starts_with("/proc/"));
    EXPECT_FALSE(write_update_state(unavailable / "state.json", {}).has_value());
    EXPECT_EQ(read_update_state(unavailable / "state.json"), std::nullopt);
}

}  // namespace
}  // namespace zelvo::updates
