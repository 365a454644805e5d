// The feature packs in the hub as zelvo-invoke assembles it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_write.hpp"
#include "modules/feature_packs/pack_fixtures.hpp"
#include "modules/feature_packs/pack_manager.hpp"
#include "modules/updates/hub_fixture_scope.hpp"
#include "modules/updates/updates_fixtures.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::feature_packs {
namespace {

using zelvo::testing::TempDir;
using namespace feature_packs::testing;

const json::Value& module_entry(const json::Value& modules, std::string_view id) {
    for (const json::Value& module : modules)
        if (module["id"] == id) return module;
    ADD_FAILURE() << "no entry " << id;
    return modules;
}

TEST(FeaturePacksInvoke, TheShellSnapshotShowsAnActivatedPack) {
    TempDir dir;
    const auto built = write_camera_pack(dir / "pack.zelvopack");
    FeaturePackManager manager(dir / "data");
    ASSERT_TRUE(manager.activate_release(built.pack, built.archive).has_value());
    // A record for a built-in module's would-be folder is no pack.
    zelvo::testing::write_text(dir / "data/packs/files/current.json", "{}");

    const auto lines = zelvo::testing::invoke_lines(dir / "data", {R"({"cmd":"get_shell_snapshot","args":{}})"});
    ASSERT_EQ(lines.size(), 1u);
    const auto answer = json::parse(lines[0]);
    ASSERT_TRUE(answer.has_value() && answer->value().contains("ok")) << lines[0];
    const json::Value& modules = answer->value()["ok"]["modules"];
    EXPECT_EQ(module_entry(modules, "com.zelvo.cam")["packState"], "installed");
    EXPECT_EQ(module_entry(modules, "com.zelvo.cam")["installedPackVersion"], "1.2.0");
    EXPECT_EQ(module_entry(modules, "com.zelvo.voice")["packState"], "bundled");  // its engine runs in the hub
    EXPECT_EQ(module_entry(modules, "com.zelvo.files")["packState"], "built_in");
}

std::string call(std::string_view command, std::string_view args = "{}") {
    return R"({"cmd":")" + std::string(command) + R"(","args":)" + std::string(args) + "}";
}

std::string catalogue_body(const RemotePack& pack, const std::string& revision) {
    const auto now = updates::utc_instant(std::chrono::system_clock::now());
    std::string caps;
    for (const auto& label : pack.capabilities) caps += (caps.empty() ? "" : ",") + json_string(label);
    return R"({"schemaVersion":1,"revision":")" + revision + R"(","channel":"stable","generatedAt":")" +
           updates::format_rfc3339_utc(updates::plus_seconds(now, -3600)) + R"(","expiresAt":")" +
           updates::format_rfc3339_utc(updates::plus_seconds(now, 86400)) + R"(","packs":[{"id":"com.zelvo.cam",)" +
           R"("entryKey":"camera","version":)" + json_string(pack.version) +
           R"(,"minimumShellVersion":"0.4.0","archivePath":)" + json_string(pack.archive_path) +
           R"(,"archiveSizeBytes":)" + std::to_string(pack.archive_size_bytes) + R"(,"archiveSha256":")" +
           pack.archive_sha256 + R"(","expandedSizeBytes":)" + std::to_string(pack.expanded_size_bytes) +
           R"(,"fileCount":)" + std::to_string(pack.file_count) + R"(,"capabilities":[)" + caps + "]}]}";
}

// The test hub publishing a signed catalogue of the camera pack and its archive.
struct PackHub {
    updates::testing::TestHub test_hub;
    TempDir dir;
    crypto::Ed25519PrivateKey key = crypto::Ed25519PrivateKey::generate().value();
    BuiltPack built = write_camera_pack(dir / "pack.zelvopack");
    std::string revision = std::string(64, 'c');

    PackHub() {
        publish_catalogue(revision);
        test_hub.hub().script("/" + built.pack.archive_path,
                              {{.body = zelvo::testing::read_text(built.archive), .piece = 256}});
    }
    void publish_catalogue(const std::string& edition) {
        test_hub.hub().script("/v1/channels/stable.json",
                              {{.body = updates::testing::signed_envelope(key, "zelvo-feature-packs-v1",
                                                                          catalogue_body(built.pack, edition))}});
    }
    zelvo::testing::Environment environment(bool with_key = true) const {
        zelvo::testing::Environment out{{"ZELVO_TEST_UPDATES_HUB_URL", test_hub_url()}};
        if (with_key) out.emplace_back("ZELVO_TEST_FEATURE_PACKS_KEY", encode_base64(key.public_key().raw()));
        return out;
    }
    std::string test_hub_url() const { return const_cast<PackHub*>(this)->test_hub.hub().base_url(); }

    // The answers and the events of one zelvo-invoke run, in English.
    std::vector<json::Value> run(const std::vector<std::string>& lines, bool with_key = true) {
        std::vector<std::string> all{R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"};
        all.insert(all.end(), lines.begin(), lines.end());
        std::vector<json::Value> out;
        for (const auto& line : zelvo::testing::invoke_lines(dir / "data", all, environment(with_key)))
            out.push_back(json::Value::parse(line));
        out.erase(out.begin());
        return out;
    }
};

TEST(FeaturePacksInvoke, WithoutABuiltInKeyTheRefreshAsksTheHubThenSaysSo) {
    PackHub hub;
    const auto out = hub.run({call("refresh_feature_pack_catalogue")}, false);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0]["err"], "the Zelvo pack server has no production public key configured yet");
    ASSERT_EQ(hub.test_hub.hub().requests().size(), 1U);
    EXPECT_EQ(hub.test_hub.hub().requests()[0].headers.at("user-agent"), "Zelvo/0.4.0 feature-pack/1");
}

// A build without a pack server says so in the hub's words, and asks no server.
TEST(FeaturePacksInvoke, WithoutAPackServerTheRefreshSaysThisBuildHasNone) {
    PackHub hub;
    std::vector<std::string> lines{R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
                                   call("refresh_feature_pack_catalogue")};
    const auto out = zelvo::testing::invoke_lines(hub.dir / "data", lines, {{"ZELVO_TEST_UPDATES_HUB_URL", ""}});
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(json::Value::parse(out[1])["err"],
              "This build of Zelvo has no pack server configured, so there are no packs to look for.");
    EXPECT_TRUE(hub.test_hub.hub().requests().empty());
}

TEST(FeaturePacksInvoke, RefreshesDownloadsAndActivatesFromTheHub) {
    PackHub hub;
    const std::string download =
        call("download_feature_pack",
             R"({"moduleId":"com.zelvo.cam","expectedCatalogueRevision":")" + hub.revision + R"("})");
    const auto out =
        hub.run({call("refresh_feature_pack_catalogue"), download, call("refresh_feature_pack_catalogue")});
    std::vector<json::Value> answers;
    std::vector<std::string> phases;
    for (const auto& line : out) {
        if (line.contains("event")) {
            EXPECT_EQ(line["event"], "zelvo://feature-pack-progress");
            EXPECT_EQ(line["payload"]["totalBytes"], hub.built.pack.archive_size_bytes);
            phases.push_back(line["payload"]["phase"].get<std::string>());
        } else {
            answers.push_back(line);
        }
    }
    ASSERT_EQ(answers.size(), 3U);
    EXPECT_EQ(json::write_compact(answers[0]["ok"]["packs"]).value(),
              R"([{"moduleId":"com.zelvo.cam","version":"1.2.0","downloadBytes":)" +
                  std::to_string(hub.built.pack.archive_size_bytes) +
                  R"(,"installedVersion":null,"updateAvailable":false}])");
    EXPECT_EQ(json::write_compact(answers[1]).value(),
              R"({"ok":{"ok":true,"message":"ZelvoCam is now available in Zelvo.","moduleId":"com.zelvo.cam",)"
              R"("version":"1.2.0"}})");
    EXPECT_EQ(answers[2]["ok"]["packs"][0]["installedVersion"], "1.2.0");
    ASSERT_GE(phases.size(), 4U);
    EXPECT_EQ(phases.front(), "preparing");
    EXPECT_EQ(phases[1], "downloading");
    EXPECT_EQ(phases[phases.size() - 2], "verifying");
    EXPECT_EQ(phases.back(), "ready");
    EXPECT_TRUE(std::filesystem::exists(hub.dir / "data/downloads" / (hub.built.pack.archive_sha256 + ".zelvopack")));
}

TEST(FeaturePacksInvoke, ADownloadRefusesAChangedCatalogueAndAWrongArchive) {
    PackHub hub;
    const auto download = [&](std::string_view revision) {
        return call("download_feature_pack",
                    R"({"moduleId":"com.zelvo.cam","expectedCatalogueRevision":")" + std::string(revision) + R"("})");
    };
    std::string upper = hub.revision;
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const auto changed = hub.run({download(upper)});
    EXPECT_EQ(changed.at(0)["err"],
              "the packs catalogue is incompatible: the catalog has changed; update the list before downloading");

    // The hub serves other bytes of the same length.
    std::string wrong = zelvo::testing::read_text(hub.built.archive);
    wrong[0] = static_cast<char>(wrong[0] ^ 1);
    hub.test_hub.hub().script("/" + hub.built.pack.archive_path, {{.body = wrong}});
    std::vector<json::Value> answers;
    for (auto& line : hub.run({download(hub.revision)}))
        if (!line.contains("event")) answers.push_back(std::move(line));
    EXPECT_EQ(answers.at(0)["err"], "the transferred pack does not match the published hash");
    EXPECT_TRUE(std::filesystem::exists(hub.dir / "data/downloads" / (hub.built.pack.archive_sha256 + ".partial")));

    const auto refused =
        hub.run({call("download_feature_pack", R"({"moduleId":"com.zelvo.karaoke","expectedCatalogueRevision":"x"})"),
                 call("download_feature_pack", R"({"moduleId":"com.zelvo.nothing","expectedCatalogueRevision":"x"})")});
    // Karaoke is a standalone game in this catalogue.
    EXPECT_EQ(refused.at(0)["err"],
              "this module does not use feature packs; games are independent standalone applications");
    EXPECT_EQ(refused.at(1)["err"], "this Zelvo tool does not exist in this version");
}

std::string pack_download_call(std::string_view revision, std::string_view module_id = "com.zelvo.cam") {
    return call("download_feature_pack", R"({"moduleId":")" + std::string(module_id) +
                                             R"(","expectedCatalogueRevision":")" + std::string(revision) + R"("})");
}

// The command's answers of one run, without its progress events.
std::vector<json::Value> pack_answers_of(std::vector<json::Value> lines) {
    std::erase_if(lines, [](const json::Value& line) { return line.contains("event"); });
    return lines;
}

// Each failure ends the command with its text, leaves the partial file as far as the body
// was written, and finishes the transfer's ledger entry. A partial file of the case before
// is removed before the next transfer starts.
TEST(FeaturePacksInvoke, ADownloadFailsAsTheArchivesAnswerDoesAndFinishesItsWork) {
    PackHub hub;
    const std::string archive = zelvo::testing::read_text(hub.built.archive);
    const std::uint64_t size = archive.size();
    const std::filesystem::path downloads = hub.dir / "data/downloads";
    const std::filesystem::path partial = downloads / (hub.built.pack.archive_sha256 + ".partial");
    const struct {
        std::string name;
        hub_fixture::Answer answer;
        std::string error;                   // the whole text, or its start when it ends with ": "
        std::optional<std::string> written;  // the partial file's content; absent when there is none
        bool written_in_part = false;        // the partial file holds a start of `written`
    } cases[] = {
        {"one byte too few without a length",
         {.body = archive.substr(0, size - 1), .no_length = true, .piece = 256},
         "the pack transfer failed: the transfer completed incompletely",
         archive.substr(0, size - 1)},
        {"a declared length one byte too large",
         {.body = archive, .content_length = size + 1},
         "the pack transfer failed: HTTP size does not match the catalogue",
         std::nullopt},
        {"one byte too many without a length",
         {.body = archive + "x", .no_length = true, .piece = 256},
         "the pack transfer failed: the server sent too much data",
         archive,
         true},
        {"status 404",
         {.status = 404, .body = "gone"},
         "the pack transfer failed: the hub answered HTTP status 404",
         std::nullopt},
        {"the connection closed early",
         {.body = archive, .cut_after = 100},
         "the pack transfer failed: ",
         archive.substr(0, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hub.test_hub.hub().script("/" + hub.built.pack.archive_path, {c.answer});
        const auto answers = pack_answers_of(hub.run({pack_download_call(hub.revision), call("get_exit_readiness")}));
        ASSERT_EQ(answers.size(), 2U);
        const std::string error = answers[0].value("err", std::string("(no error)"));
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(error.starts_with(c.error) && error.size() > c.error.size()) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(answers[1]["ok"]["activeWorkCount"], 0);
        if (c.written && c.written_in_part) {
            EXPECT_TRUE(c.written->starts_with(zelvo::testing::read_text(partial)));
        } else if (c.written) {
            EXPECT_EQ(zelvo::testing::read_text(partial), *c.written);
        } else {
            EXPECT_FALSE(std::filesystem::exists(partial));
        }
        EXPECT_FALSE(std::filesystem::exists(downloads / (hub.built.pack.archive_sha256 + ".zelvopack")));
    }
}

TEST(FeaturePacksInvoke, AnArchiveLeftByAnEarlierRunIsReplaced) {
    PackHub hub;
    const std::filesystem::path kept = hub.dir / "data/downloads" / (hub.built.pack.archive_sha256 + ".zelvopack");
    std::filesystem::create_directories(kept.parent_path());
    zelvo::testing::write_text(kept, "an archive of an earlier run");
    const auto answers = pack_answers_of(hub.run({pack_download_call(hub.revision)}));
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0]["ok"]["version"], "1.2.0") << json::write_compact(answers[0]).value();
    EXPECT_EQ(zelvo::testing::read_text(kept), zelvo::testing::read_text(hub.built.archive));
}

// While the camera pack is on its way, its long job is in the ledger and any other transfer
// is refused with the running pack's id; once it ends the ledger is empty again.
TEST(FeaturePacksInvoke, ASecondTransferIsBusyWhileTheFirstRuns) {
    PackHub hub;
    const std::string archive = zelvo::testing::read_text(hub.built.archive);
    hub.test_hub.hub().script("/" + hub.built.pack.archive_path,
                              {{.body = archive, .piece = 128, .pause = std::chrono::milliseconds(400)}});
    zelvo::testing::InvokeSession session(hub.dir / "data", hub.environment());
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");

    const std::string first = pack_download_call(hub.revision);
    session.send(R"({"id":"camera",)" + first.substr(1));
    for (std::string line; (line = session.next_line()).find("\"downloading\"") == std::string::npos;)
        ASSERT_FALSE(line.empty() || line.starts_with(R"({"id":"camera")")) << line;

    session.send(R"({"id":"work","cmd":"get_exit_readiness","args":{}})");
    const auto during = json::Value::parse(session.next_reply());
    EXPECT_EQ(during["id"], "work");
    EXPECT_EQ(during["ok"]["activeWorkCount"], 1);

    const std::string second = pack_download_call(hub.revision, "com.zelvo.voice");
    session.send(R"({"id":"voice",)" + second.substr(1));
    const auto refused = json::Value::parse(session.next_reply());
    EXPECT_EQ(refused["id"], "voice");
    EXPECT_EQ(refused["err"], "a pack transfer is already in progress: com.zelvo.cam");

    const auto finished = json::Value::parse(session.next_reply());
    EXPECT_EQ(finished["id"], "camera");
    EXPECT_EQ(finished["ok"]["version"], "1.2.0") << json::write_compact(finished).value();
    const auto after = json::Value::parse(session.ask(call("get_exit_readiness")));
    EXPECT_EQ(after["ok"]["activeWorkCount"], 0);
    EXPECT_EQ(session.finish(), 0);
}

// With 1.2.0 installed, any other version the catalogue offers is an update, an older one too:
// the versions are told apart, not ordered.
TEST(FeaturePacksInvoke, AnyOtherCatalogueVersionThanTheInstalledOneIsAnUpdate) {
    PackHub hub;
    FeaturePackManager manager(hub.dir / "data");
    ASSERT_TRUE(manager.activate_release(hub.built.pack, hub.built.archive).has_value());
    const struct {
        std::string offered;
        bool update;
    } cases[] = {{"1.2.0", false}, {"1.1.0", true}, {"1.3.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        RemotePack offered = hub.built.pack;
        offered.version = c.offered;
        hub.test_hub.hub().script("/v1/channels/stable.json",
                                  {{.body = updates::testing::signed_envelope(hub.key, "zelvo-feature-packs-v1",
                                                                              catalogue_body(offered, hub.revision))}});
        const auto answers = hub.run({call("refresh_feature_pack_catalogue")});
        ASSERT_EQ(answers.size(), 1U);
        ASSERT_TRUE(answers[0].contains("ok")) << json::write_compact(answers[0]).value();
        const json::Value& pack = answers[0]["ok"]["packs"][0];
        EXPECT_EQ(pack["installedVersion"], "1.2.0");
        EXPECT_EQ(pack["updateAvailable"], c.update);
    }
}

// The catalogue's envelope as the hub may spoil it, each refused with its own text.
TEST(FeaturePacksInvoke, ARefreshRefusesASpoiledEnvelope) {
    PackHub hub;
    const std::string body = catalogue_body(hub.built.pack, hub.revision);
    const auto other_key = crypto::Ed25519PrivateKey::generate().value();
    using updates::testing::envelope_text;
    using updates::testing::signature_of;
    const struct {
        std::string name;
        hub_fixture::Answer answer;
        std::string error;
    } cases[] = {
        {"status 503", {.status = 503, .body = "later"}, "the pack transfer failed: the hub answered HTTP status 503"},
        {"not JSON", {.body = "<html>"}, "the packs server response is invalid: expected value at line 1 column 1"},
        {"another key id",
         {.body = envelope_text("zelvo-feature-packs-v2", body, signature_of(hub.key, body))},
         "the packs server response is invalid: unsupported format or verification key"},
        {"schema 2",
         {.body = envelope_text("zelvo-feature-packs-v1", body, signature_of(hub.key, body), "2")},
         "the packs server response is invalid: unsupported format or verification key"},
        {"signed by another key",
         {.body = envelope_text("zelvo-feature-packs-v1", body, signature_of(other_key, body))},
         "the pack catalogue's signature is not valid"},
        {"a signature that is no base64",
         {.body = envelope_text("zelvo-feature-packs-v1", body, "%%%")},
         "the packs server response is invalid: the package signature is invalid"},
        {"a signed body that is no catalogue",
         {.body = updates::testing::signed_envelope(hub.key, "zelvo-feature-packs-v1", R"({"packs":[]})")},
         "the packs server response is invalid: missing field `schemaVersion` at line 1 column 12"},
        {"a body over 2 MiB",
         {.body = std::string((2 << 20) + 1, ' ')},
         "the packs server response is invalid: response too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hub.test_hub.hub().script("/v1/channels/stable.json", {c.answer});
        const auto answers = hub.run({call("refresh_feature_pack_catalogue")});
        ASSERT_EQ(answers.size(), 1U);
        EXPECT_EQ(answers[0].value("err", std::string("(no error)")), c.error);
    }
}

}  // namespace
}  // namespace zelvo::feature_packs
