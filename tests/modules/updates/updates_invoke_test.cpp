// The update commands through the real zelvo-invoke: the reference build's trust, and test
// keys, subjects and the test hub from the environment.
#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "hub_fixture_scope.hpp"
#include "modules/updates/release_gates.hpp"
#include "platform/sim/file_registry.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"
#include "updates_fixtures.hpp"

namespace zelvo::updates {
namespace {

struct InvokeOutput {
    std::vector<json::Value> answers;
    std::vector<json::Value> events;
};

std::string call(std::string_view command, std::string_view args = "{}") {
    return R"({"cmd":")" + std::string(command) + R"(","args":)" + std::string(args) + "}";
}

InvokeOutput run_lines(const std::filesystem::path& data, std::vector<std::string> lines,
                       zelvo::testing::Environment environment = {}) {
    lines.insert(lines.begin(), R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})");
    InvokeOutput out;
    for (const auto& line : zelvo::testing::invoke_lines(data, lines, std::move(environment))) {
        json::Value value = json::Value::parse(line);
        (value.contains("event") ? out.events : out.answers).push_back(std::move(value));
    }
    out.answers.erase(out.answers.begin());  // the locale
    return out;
}

TEST(UpdatesInvoke, TheReferenceBuildSaysUpdatesCannotBeVerified) {
    zelvo::testing::TempDir data;
    const InvokeOutput out = run_lines(data.path(), {call("get_update_state"), call("check_for_updates_now")});
    ASSERT_EQ(out.answers.size(), 2U);
    EXPECT_EQ(json::write_compact(out.answers[0]).value(),
              R"({"ok":{"checkEnabled":true,"installedVersion":"0.4.0","installedReleaseId":null,"channel":"stable",)"
              R"("phase":"notVerifiable","lastCheckUtc":null,"manifestGeneratedAt":null,"manifestExpiresAt":null,)"
              R"("availableVersion":null,"availableSizeBytes":null,"downloadedVersion":null,"downloadedBytes":null,)"
              R"("totalBytes":null,"publisherVerified":null,"lastErrorCode":null,"nextCheckUtc":null,)"
              R"("verifiableInThisBuild":false,"justUpdatedFrom":null,"server":""}})");
    EXPECT_EQ(out.answers[1]["ok"]["phase"], "notVerifiable");
}

TEST(UpdatesInvoke, ChecksTheTestHubAndKeepsThePreference) {
    testing::TestHub test_hub;
    auto& hub = test_hub.hub();
    const auto key = crypto::Ed25519PrivateKey::generate().value();
    const std::string installer = "0123456789";
    const std::string installer_digest = hex_lower(crypto::sha256(testing::bytes_of(installer)));
    UpdateManifest manifest{.schema_version = 1,
                            .product = "zelvo-hub",
                            .channel = "stable",
                            .revision = std::string(64, 'f'),
                            .generated_at = "2020-01-01T00:00:00Z",
                            .expires_at = "2099-01-01T00:00:00Z",
                            .releases = {}};
    // A window longer than 90 days is refused: the manifest is made for today instead.
    const UtcInstant now = utc_instant(std::chrono::system_clock::now());
    manifest.generated_at = format_rfc3339_utc(plus_seconds(now, -3600));
    manifest.expires_at = format_rfc3339_utc(plus_seconds(now, 86'400));
    manifest.releases.push_back({.version = "0.5.0",
                                 .release_id = "r-0.5.0",
                                 .minimum_installed_version = "0.1.0",
                                 .installer_path = "v1/updates/hub/0.5.0/" + installer_digest + "-setup.exe",
                                 .installer_size_bytes = 10,
                                 .installer_sha256 = installer_digest,
                                 .expected_publisher = "CN=Zelvo Test"});
    hub.script("/v1/updates/hub/stable.json",
               {{.body = testing::signed_envelope(key, "zelvo-app-updates-v2",
                                                  json::write_compact(json::to_value(manifest)).value())}});
    hub.script("/v1/updates/hub/0.5.0/" + installer_digest + "-setup.exe", {{.body = installer}});
    zelvo::testing::TempDir data;
    // The machine's registry names the Windows build the release needs.
    platform::FileRegistry registry(data / "registry");
    const platform::RegistryKey windows{platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64,
                                        u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"};
    ASSERT_EQ(registry.create_key(windows), 0U);
    ASSERT_EQ(registry.set_value(windows, u"CurrentBuildNumber", platform::string_value(u"19045")), 0U);
    const InvokeOutput out =
        run_lines(data.path(),
                  {call("check_for_updates_now"), call("start_update_download"), call("install_update"),
                   call("set_update_check_enabled", R"({"enabled":false})"),
                   call("set_update_check_enabled", R"({"enabled":"no"})"), call("cancel_update_download"),
                   call("get_update_state")},
                  {{"ZELVO_TEST_UPDATE_KEY_V2", encode_base64(key.public_key().raw())},
                   {"ZELVO_TEST_UPDATE_SUBJECT_1", "CN=Zelvo Test"},
                   {"ZELVO_TEST_UPDATES_HUB_URL", hub.base_url()},
                   {"ZELVO_TEST_HUB_CA", test_hub.certificates().ca.string()},
                   {"ZELVO_REGISTRY_ROOT", (data / "registry").string()}});
    ASSERT_EQ(out.answers.size(), 7U);
    const json::Value& checked = out.answers[0]["ok"];
    EXPECT_EQ(checked["phase"], "updateAvailable");
    EXPECT_EQ(checked["availableVersion"], "0.5.0");
    EXPECT_EQ(checked["manifestExpiresAt"], manifest.expires_at);
    EXPECT_EQ(checked["server"], hub.base_url().substr(8));
    EXPECT_EQ(checked["verifiableInThisBuild"], true);
    // This machine's Authenticode knows no signer: the installer is discarded.
    EXPECT_EQ(out.answers[1]["ok"]["phase"], "fileTampered");
    EXPECT_EQ(out.answers[1]["ok"]["lastErrorCode"], "publisher-untrusted");
    EXPECT_FALSE(std::filesystem::exists(data / "updates" / "0.5.0"));
    EXPECT_EQ(out.answers[2]["ok"]["phase"], "installRefused");
    EXPECT_EQ(out.answers[2]["ok"]["lastErrorCode"], "install-nothing-ready");
    EXPECT_EQ(out.answers[3]["ok"]["checkEnabled"], false);
    EXPECT_EQ(out.answers[3]["ok"]["nextCheckUtc"], nullptr);
    EXPECT_EQ(
        json::write_compact(out.answers[4]).value(),
        R"({"err":"invalid args `enabled` for command `set_update_check_enabled`: invalid type: string \"no\", expected a boolean"})");
    EXPECT_EQ(out.answers[5]["ok"]["checkEnabled"], false);
    EXPECT_EQ(out.answers[6]["ok"]["checkEnabled"], false);
    // The acting commands announce their views (the start-up worker one more).
    std::size_t announced = 0;
    for (const auto& event : out.events) announced += event["event"] == "zelvo://update-state-changed" ? 1 : 0;
    EXPECT_GE(announced, 5U);
    // The download's final view is announced once, by the download itself.
    std::size_t final_views = 0;
    for (const auto& event : out.events)
        final_views += event["event"] == "zelvo://update-state-changed" && event["payload"]["phase"] == "fileTampered";
    EXPECT_EQ(final_views, 1U);
    ASSERT_EQ(hub.requests().size(), 2U);
    EXPECT_EQ(hub.requests()[0].headers.at("user-agent"), "Zelvo/0.4.0 hub-update/1");
}

}  // namespace
}  // namespace zelvo::updates
