#include "modules/feature_packs/pack_catalogue.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelvo::feature_packs {
namespace {

using Kind = FeaturePackError::Kind;

const std::string digest(64, 'a');
constexpr std::string_view catalogue_test_hub = "https://hub.test";
// 2026-01-10T00:00:00Z
const updates::UtcInstant catalogue_test_now{1767225600 + 9 * 86400, 0};

RemotePack camera_pack() {
    return RemotePack{.id = "com.zelvo.cam",
                      .entry_key = "camera",
                      .version = "1.2.0",
                      .minimum_shell_version = "0.4.0",
                      .archive_path = "v1/packs/com.zelvo.cam/" + digest + ".zelvopack",
                      .archive_size_bytes = 10,
                      .archive_sha256 = digest,
                      .expanded_size_bytes = 20,
                      .file_count = 2,
                      .capabilities = {"Câmara", "Enquadramento", "Câmara virtual"}};
}

RemoteCatalogue catalogue() {
    return RemoteCatalogue{1, digest, "stable", "2026-01-09T00:00:00Z", "2026-01-20T00:00:00Z", {camera_pack()}};
}

std::string declaration_text() { return "the packs catalogue is incompatible: invalid declaration for com.zelvo.cam"; }
std::string catalogue_text(std::string_view detail) {
    return "the packs catalogue is incompatible: " + std::string(detail);
}

TEST(PackCatalogue, ASoundCatalogueAndItsArchiveAddressPass) {
    EXPECT_TRUE(validate_catalogue(catalogue(), catalogue_test_now, catalogue_test_hub).has_value());
    EXPECT_EQ(pack_archive_url(camera_pack(), catalogue_test_hub).value(),
              "https://hub.test/v1/packs/com.zelvo.cam/" + digest + ".zelvopack");
    RemoteCatalogue empty = catalogue();
    empty.packs.clear();
    EXPECT_TRUE(validate_catalogue(empty, catalogue_test_now, catalogue_test_hub).has_value());
}

TEST(PackCatalogue, TheCatalogueAsAWholeIsChecked) {
    struct Case {
        const char* what;
        std::function<void(RemoteCatalogue&)> change;
        std::string text;  // the error's en-US display; empty: passes
    };
    const std::vector<Case> cases{
        {"schema 2", [](RemoteCatalogue& c) { c.schema_version = 2; },
         catalogue_text("invalid format or update channel")},
        {"channel in capitals", [](RemoteCatalogue& c) { c.channel = "Stable"; },
         catalogue_text("invalid format or update channel")},
        {"revision of 63 digits", [](RemoteCatalogue& c) { c.revision.pop_back(); },
         catalogue_text("the package data is invalid")},
        {"revision with a g", [](RemoteCatalogue& c) { c.revision[5] = 'g'; },
         catalogue_text("the package data is invalid")},
        {"revision in capitals", [](RemoteCatalogue& c) { c.revision = std::string(64, 'F'); }, ""},
        {"generatedAt unreadable", [](RemoteCatalogue& c) { c.generated_at = "yesterday"; },
         catalogue_text("invalid generatedAt")},
        {"expiresAt unreadable", [](RemoteCatalogue& c) { c.expires_at = "2026-01-20"; },
         catalogue_text("invalid expiresAt")},
        {"generated 300 s ahead", [](RemoteCatalogue& c) { c.generated_at = "2026-01-10T00:05:00Z"; }, ""},
        {"generated 301 s ahead", [](RemoteCatalogue& c) { c.generated_at = "2026-01-10T00:05:01Z"; },
         catalogue_text("the catalogue was generated in the future")},
        {"expires now", [](RemoteCatalogue& c) { c.expires_at = "2026-01-10T00:00:00Z"; },
         catalogue_text("the catalogue has expired")},
        {"expires when generated",
         [](RemoteCatalogue& c) {
             c.generated_at = "2026-01-10T00:00:05Z";
             c.expires_at = "2026-01-10T00:00:05Z";
         },
         catalogue_text("invalid catalogue validity window")},
        {"window of 30 days",
         [](RemoteCatalogue& c) {
             c.generated_at = "2026-01-01T00:00:00Z";
             c.expires_at = "2026-01-31T00:00:00Z";
         },
         ""},
        {"window of 30 days and 1 ms",
         [](RemoteCatalogue& c) {
             c.generated_at = "2026-01-01T00:00:00Z";
             c.expires_at = "2026-01-31T00:00:00.001Z";
         },
         catalogue_text("invalid catalogue validity window")},
        {"pack outside the table", [](RemoteCatalogue& c) { c.packs[0].id = "com.zelvo.files"; },
         "this tool has no built-in Zelvo pack"},
        {"the same pack twice", [](RemoteCatalogue& c) { c.packs.push_back(c.packs[0]); },
         catalogue_text("duplicate pack")},
        {"a second, badly declared entry",
         [](RemoteCatalogue& c) {
             c.packs.push_back(c.packs[0]);
             c.packs[1].file_count = 0;
         },
         declaration_text()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteCatalogue changed = catalogue();
        c.change(changed);
        const auto checked = validate_catalogue(changed, catalogue_test_now, catalogue_test_hub);
        EXPECT_EQ(checked ? std::string() : checked.error().message(), c.text);
    }
}

TEST(PackCatalogue, EachPackDeclarationIsCheckedAgainstTheTable) {
    struct Case {
        const char* what;
        std::function<void(RemotePack&)> change;
        bool passes;
        std::string text = declaration_text();
    };
    const auto path_text = catalogue_text("invalid package path");
    const auto with_path = [](std::string path) { return [path](RemotePack& p) { p.archive_path = path; }; };
    const std::vector<Case> cases{
        {"other entry key", [](RemotePack& p) { p.entry_key = "Camera"; }, false},
        {"version v1.2.0", [](RemotePack& p) { p.version = "v1.2.0"; }, false},
        {"minimum 0.3.9", [](RemotePack& p) { p.minimum_shell_version = "0.3.9"; }, true},
        {"minimum 0.4.0-beta.1", [](RemotePack& p) { p.minimum_shell_version = "0.4.0-beta.1"; }, true},
        {"minimum 0.4.0-rc.1+build.7", [](RemotePack& p) { p.minimum_shell_version = "0.4.0-rc.1+build.7"; }, true},
        {"minimum 0.4.1", [](RemotePack& p) { p.minimum_shell_version = "0.4.1"; }, false},
        {"minimum 1.0.0", [](RemotePack& p) { p.minimum_shell_version = "1.0.0"; }, false},
        {"minimum 0.4.0+build.7", [](RemotePack& p) { p.minimum_shell_version = "0.4.0+build.7"; }, false},
        {"minimum v0.4.0", [](RemotePack& p) { p.minimum_shell_version = "v0.4.0"; }, false},
        {"minimum 0.4", [](RemotePack& p) { p.minimum_shell_version = "0.4"; }, false},
        {"digest of 63 digits", [](RemotePack& p) { p.archive_sha256.pop_back(); }, false},
        {"digest in capitals, path alike",
         [](RemotePack& p) {
             p.archive_sha256 = std::string(64, 'A');
             p.archive_path = "v1/packs/com.zelvo.cam/" + p.archive_sha256 + ".zelvopack";
         },
         true},
        {"digest in capitals, path in lower case", [](RemotePack& p) { p.archive_sha256 = std::string(64, 'A'); },
         false, path_text},
        {"archive of 4 GiB", [](RemotePack& p) { p.archive_size_bytes = 4294967296; }, true},
        {"archive of 4 GiB and a byte", [](RemotePack& p) { p.archive_size_bytes = 4294967297; }, false},
        {"empty archive", [](RemotePack& p) { p.archive_size_bytes = 0; }, false},
        {"unpacked 8 GiB and a byte", [](RemotePack& p) { p.expanded_size_bytes = 8589934593; }, false},
        {"50000 files", [](RemotePack& p) { p.file_count = 50000; }, true},
        {"50001 files", [](RemotePack& p) { p.file_count = 50001; }, false},
        {"no files", [](RemotePack& p) { p.file_count = 0; }, false},
        {"labels reordered", [](RemotePack& p) { std::swap(p.capabilities[0], p.capabilities[1]); }, false},
        {"a label missing", [](RemotePack& p) { p.capabilities.pop_back(); }, false},
        {"a label repeated", [](RemotePack& p) { p.capabilities.push_back("Câmara virtual"); }, false},
        {"path in another pack's folder", with_path("v1/packs/com.zelvo.camera/" + digest + ".zelvopack"), false,
         path_text},
        {"path with ..", with_path("v1/packs/com.zelvo.cam/../" + digest + ".zelvopack"), false, path_text},
        {"path with a query", with_path("v1/packs/com.zelvo.cam/?" + digest + ".zelvopack"), false, path_text},
        {"path with a backslash", with_path("v1/packs/com.zelvo.cam/a\\" + digest + ".zelvopack"), false, path_text},
        {"path with a deeper folder", with_path("v1/packs/com.zelvo.cam/1.2.0/" + digest + ".zelvopack"), true},
        {"path naming another digest", with_path("v1/packs/com.zelvo.cam/" + std::string(64, 'b') + ".zelvopack"),
         false, path_text},
    };
    const BuiltInPack camera = built_in_pack("com.zelvo.cam").value();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemotePack pack = camera_pack();
        c.change(pack);
        const auto checked = check_pack_declaration(pack, camera, catalogue_test_hub);
        EXPECT_EQ(checked ? std::string() : checked.error().message(), c.passes ? std::string() : c.text);
    }
}

TEST(PackTable, ModuleIdsMatchWholeAndExactly) {
    EXPECT_EQ(built_in_pack("com.zelvo.cam").value().entry_key, "camera");
    EXPECT_EQ(built_in_pack("com.zelvo.eye-tracker").value().entry_key, "eye_tracker");
    for (const std::string_view id : {"com.zelvo.Cam", "com.zelvo.cam ", "com.zelvo.files", ""})
        EXPECT_FALSE(built_in_pack(id).has_value()) << id;
    EXPECT_EQ(pack_display_name("com.zelvo.cam"), "ZelvoCam");
    EXPECT_EQ(pack_display_name("com.zelvo.files"), "The pack");
}

TEST(PackTable, FailuresDisplayTheirFixedTextOrTheirDetail) {
    EXPECT_EQ((FeaturePackError{Kind::NotConfigured}).message(),
              "the Zelvo pack server has no production public key configured yet");
    EXPECT_EQ((FeaturePackError{Kind::InvalidSignature}).message(), "the pack catalogue's signature is not valid");
    EXPECT_EQ((FeaturePackError{Kind::HashMismatch}).message(),
              "the transferred pack does not match the published hash");
    EXPECT_EQ((FeaturePackError{Kind::Busy, "com.zelvo.cam"}).message(),
              "a pack transfer is already in progress: com.zelvo.cam");
    EXPECT_EQ((FeaturePackError{Kind::Download, "{detail} as it is"}).message(),
              "the pack transfer failed: {detail} as it is");
}

}  // namespace
}  // namespace zelvo::feature_packs
