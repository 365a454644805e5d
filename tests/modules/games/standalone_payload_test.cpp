#include "modules/games/standalone_payload.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/games/standalone_fixtures.hpp"
#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

using namespace games::testing;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

std::string payload_failure(const PayloadCheck& check) { return check ? std::string("passed") : check.error(); }

TEST(ClassicsPayload, PassesAndHandsBackTheCheckedExecutable) {
    TempDir temp;
    const FakeBuild build = write_classic_build(temp / "mines", "mines");
    for (const HashContent hash : {HashContent::No, HashContent::Yes}) {
        const PayloadCheck check =
            verify_classics_payload(build.executable, "com.zelvo.classics.mines", hash, &build.descriptor);
        ASSERT_TRUE(check.has_value()) << check.error();
        EXPECT_TRUE(is_open_on(*check, build.executable));
    }
}

TEST(ClassicsPayload, RefusesWhatDiffersFromTheRecognisedBuild) {
    using Change = std::function<void(FakeBuild&)>;
    const auto in_manifest = [](std::function<void(json::Value&)> change) {
        return Change([change](FakeBuild& build) {
            change(build.manifest);
            build.write_manifest();
        });
    };
    const struct {
        std::string_view name;
        Change change;
        std::string_view text;
    } cases[] = {
        {"schema 1", in_manifest([](json::Value& m) { m["schema"] = 1; }),
         "Identidade da instalação Zelvo Classics inválida."},
        {"another product", in_manifest([](json::Value& m) { m["product"] = "Zelvo"; }),
         "Identidade da instalação Zelvo Classics inválida."},
        {"no game", in_manifest([](json::Value& m) { m.erase("game"); }),
         "Identidade da instalação Zelvo Classics inválida."},
        {"another source", in_manifest([](json::Value& m) { m["source_tree_sha256"] = std::string(64, 'e'); }),
         "Versão Zelvo Classics diferente da reconhecida pelo Zelvo."},
        {"files not a list", in_manifest([](json::Value& m) { m["files"] = json::Value::object(); }),
         "Inventário Zelvo Classics inválido."},
        {"executable twice", in_manifest([](json::Value& m) { m["files"].push_back(m["files"][0]); }),
         "Inventário Zelvo Classics incompleto ou duplicado."},
        {"size as text", in_manifest([](json::Value& m) { m["files"][0]["size"] = "14"; }),
         "Tamanho Zelvo Classics inválido."},
        {"short digest", in_manifest([](json::Value& m) { m["files"][1]["sha256"] = "abc"; }),
         "Hash Zelvo Classics inválido."},
        {"other listed digest", in_manifest([](json::Value& m) { m["files"][1]["sha256"] = std::string(64, 'a'); }),
         "O inventário Zelvo Classics não corresponde à versão reconhecida."},
        {"not JSON", [](FakeBuild& b) { write_text(b.manifest_path, "{\"schema\": 2,"); },
         "Manifesto Zelvo Classics inválido."},
        {"pack file gone", [](FakeBuild& b) { std::filesystem::remove(b.resource); },
         "Instalação Zelvo Classics incompleta."},
        {"pack file a link",
         [](FakeBuild& b) {
             std::filesystem::rename(b.resource, b.resource.parent_path().parent_path() / "elsewhere.pck");
             std::filesystem::create_symlink("../elsewhere.pck", b.resource);
         },
         "Instalação Zelvo Classics contém recursos inválidos."},
        {"executable shorter than listed", [](FakeBuild& b) { b.rewrite_executable("#!/bin/sh\n"); },
         "Tamanho Zelvo Classics não corresponde ao manifesto."},
        {"unknown build", [](FakeBuild& b) { b.descriptor.module_id = "com.zelvo.classics.other"; },
         "Esta versão do Zelvo ainda não reconhece a instalação deste jogo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        FakeBuild build = write_classic_build(temp / "mines", "mines");
        c.change(build);
        const PayloadDescriptor* known =
            build.descriptor.module_id == "com.zelvo.classics.mines" ? &build.descriptor : nullptr;
        EXPECT_EQ(payload_failure(
                      verify_classics_payload(build.executable, "com.zelvo.classics.mines", HashContent::Yes, known)),
                  c.text);
    }
}

TEST(ClassicsPayload, ComparesDigestsWithoutCaseAndReadsAManifestOfAtMost64KiB) {
    TempDir temp;
    FakeBuild build = write_classic_build(temp / "mines", "mines");
    const auto check = [&] {
        return payload_failure(
            verify_classics_payload(build.executable, "com.zelvo.classics.mines", HashContent::Yes, &build.descriptor));
    };
    std::string upper = build.manifest["files"][1]["sha256"].get<std::string>();
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    build.manifest["files"][1]["sha256"] = upper;
    build.write_manifest();
    EXPECT_EQ(check(), "passed");

    const std::string text = build.manifest.dump();
    write_text(build.manifest_path, text + std::string(65536 - text.size(), ' '));
    EXPECT_EQ(check(), "passed");
    write_text(build.manifest_path, text + std::string(65537 - text.size(), ' '));
    EXPECT_EQ(check(), "Manifesto Zelvo Classics demasiado grande.");
}

TEST(ClassicsPayload, HashesOnlyWhenAskedSoASameSizeRewriteShowsOnlyThen) {
    TempDir temp;
    const FakeBuild build = write_classic_build(temp / "mines", "mines");
    write_text(build.resource, "pack dat!");
    EXPECT_EQ(payload_failure(verify_classics_payload(build.executable, "com.zelvo.classics.mines", HashContent::No,
                                                      &build.descriptor)),
              "passed");
    EXPECT_EQ(payload_failure(verify_classics_payload(build.executable, "com.zelvo.classics.mines", HashContent::Yes,
                                                      &build.descriptor)),
              "Hash Zelvo Classics não corresponde ao manifesto.");
}

// A pack game of the second family, checked as discovery checks it.
struct PackGameCase {
    TempDir temp;
    FakeBuild build = write_game_build(temp / "quillbright" / "Quillbright.exe", "com.zelvo.quillbright", "Quillbright",
                                       "Quillbright.pck", game_label);
    [[nodiscard]] std::string check(HashContent hash = HashContent::Yes) const {
        const GamePayload game{.module_id = "com.zelvo.quillbright",
                               .product = "Quillbright",
                               .descriptor = &build.descriptor,
                               .label = game_label};
        return payload_failure(verify_pck_payload(build.executable, game, hash));
    }
};

TEST(GamePayload, PassesHashedAndUnhashedAndHandsBackTheExecutable) {
    const PackGameCase game;
    EXPECT_EQ(game.check(HashContent::No), "passed");
    EXPECT_EQ(game.check(HashContent::Yes), "passed");
    const GamePayload payload{
        .module_id = "com.zelvo.quillbright", .product = "Quillbright", .descriptor = &game.build.descriptor};
    EXPECT_TRUE(
        is_open_on(*verify_pck_payload(game.build.executable, payload, HashContent::Yes), game.build.executable));
}

TEST(GamePayload, RefusesWhatDiffersFromTheRecognisedBuild) {
    using Change = std::function<void(PackGameCase&)>;
    const auto in_manifest = [](std::function<void(json::Value&)> change) {
        return Change([change](PackGameCase& game) {
            change(game.build.manifest);
            game.build.write_manifest();
        });
    };
    const struct {
        std::string_view name;
        Change change;
        std::string_view text;
    } cases[] = {
        {"upper-case digest", in_manifest([](json::Value& m) {
             std::string upper = m["files"][1]["sha256"].get<std::string>();
             std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
             m["files"][1]["sha256"] = upper;
         }),
         "O inventário do jogo não corresponde à versão reconhecida."},
        {"resource twice", in_manifest([](json::Value& m) { m["files"].push_back(m["files"][1]); }),
         "O inventário do jogo não corresponde à versão reconhecida."},
        {"another product", in_manifest([](json::Value& m) { m["product"] = "Zelvo Quillbright"; }),
         "Identidade do jogo diferente da versão reconhecida pelo Zelvo."},
        {"no game id", in_manifest([](json::Value& m) { m.erase("game_id"); }),
         "Identidade do jogo diferente da versão reconhecida pelo Zelvo."},
        {"files missing", in_manifest([](json::Value& m) { m.erase("files"); }), "Inventário do jogo inválido."},
        {"manifest a link",
         [](PackGameCase& g) {
             std::filesystem::rename(g.build.manifest_path, g.temp / "manifest.json");
             std::filesystem::create_symlink(g.temp / "manifest.json", g.build.manifest_path);
         },
         "Recurso do jogo inválido."},
        {"manifest over 2 MiB",
         [](PackGameCase& g) {
             write_text(g.build.manifest_path, g.build.manifest.dump() + std::string(2 * 1024 * 1024, ' '));
         },
         "Recurso do jogo inválido."},
        {"repeated member", [](PackGameCase& g) { write_text(g.build.manifest_path, R"({"schema":1,"schema":1})"); },
         "Manifesto do jogo inválido."},
        {"resource gone", [](PackGameCase& g) { std::filesystem::remove(g.build.resource); },
         "Instalação do jogo incompleta."},
        {"resource rewritten, same size", [](PackGameCase& g) { write_text(g.build.resource, "resource dat!"); },
         "O recurso do jogo foi alterado desde a construção verificada."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackGameCase game;
        c.change(game);
        EXPECT_EQ(game.check(), c.text);
    }
}

TEST(GamePayload, AGameIdIsRefusedWhereTheIdLacksTheLabelsPrefix) {
    TempDir temp;
    // The series label's prefix does not begin this id, so the manifest must not name a game.
    FakeBuild build =
        write_game_build(temp / "game" / "Game.exe", "com.zelvo.other", "Zelvo Other", "Game.pck", series_label);
    const GamePayload game{.module_id = "com.zelvo.other",
                           .product = "Zelvo Other",
                           .descriptor = &build.descriptor,
                           .label = series_label};
    EXPECT_EQ(payload_failure(verify_pck_payload(build.executable, game, HashContent::Yes)), "passed");
    build.manifest["game_id"] = "other";
    build.write_manifest();
    EXPECT_EQ(payload_failure(verify_pck_payload(build.executable, game, HashContent::Yes)),
              "Identidade VELLMOOR diferente da versão reconhecida pelo Zelvo.");
}

TEST(GamePayload, ANestedResourceMustStayInItsFolder) {
    TempDir temp;
    const std::string_view resource = "Fenmarch_Data/Managed/Assembly-CSharp.dll";
    FakeBuild build =
        write_game_build(temp / "ferndale" / "Fenmarch.exe", "com.zelvo.ferndale", "Fenmarch", resource, game_label);
    const GamePayload game{.module_id = "com.zelvo.ferndale", .product = "Fenmarch", .descriptor = &build.descriptor};
    EXPECT_EQ(payload_failure(verify_game_payload(build.executable, game, HashContent::Yes, resource)), "passed");
    EXPECT_EQ(payload_failure(verify_game_payload(build.executable, game, HashContent::Yes, "../Fenmarch.exe")),
              "Nome do jogo inválido.");

    // The folder on the way now leads elsewhere, where the same file lies.
    const auto managed = build.resource.parent_path();
    std::filesystem::rename(managed, temp / "Managed");
    std::filesystem::create_directory_symlink(temp / "Managed", managed);
    EXPECT_EQ(payload_failure(verify_game_payload(build.executable, game, HashContent::Yes, resource)),
              "Recurso do jogo fora da pasta instalada.");
}

// A refusal is worded in the chosen language, the label's words with it and a name as it is;
// pt-PT keeps its texts.
TEST(PayloadRefusals, SpeakTheChosenLanguage) {
    struct LocaleScope {
        explicit LocaleScope(std::string_view tag) { EXPECT_TRUE(i18n::set_locale(std::string(tag))); }
        ~LocaleScope() { EXPECT_TRUE(i18n::set_locale("pt-PT")); }
    };
    TempDir temp;
    FakeBuild classic = write_classic_build(temp / "mines", "mines");
    classic.manifest["schema"] = 1;
    classic.write_manifest();
    const PackGameCase pack;
    std::filesystem::remove(pack.build.resource);
    FakeBuild series = write_game_build(temp / "lumen" / "Zelvo-lumen.exe", "com.zelvo.corvex.lumen", "Zelvo Lúmen",
                                        "Zelvo-lumen.pck", series_label);
    series.manifest["product"] = "Zelvo";
    series.write_manifest();
    const GamePayload series_game{.module_id = "com.zelvo.corvex.lumen",
                                  .product = "Zelvo Lúmen",
                                  .descriptor = &series.descriptor,
                                  .label = series_label};
    const struct {
        std::string_view locale;
        std::string_view classic;
        std::string_view pack;
        std::string_view series;
    } cases[] = {
        {"de-DE", "Die Installationsidentität von Zelvo Classics ist ungültig.",
         "Die Installation des Spiels ist unvollständig.",
         "Die Identität VELLMOOR weicht von der Version ab, die Zelvo erkennt."},
        {"ja-JP", "Zelvo クラシックのインストールIDが無効です。", "ゲームのインストールが不完全です。",
         "VELLMOORの識別情報が、Zelvoの認識しているバージョンと異なります。"},
        {"en-US", "The Zelvo Classics installation identity is invalid.", "The game installation is incomplete.",
         "The VELLMOOR identity differs from the version Zelvo recognizes."},
        {"pt-PT", "Identidade da instalação Zelvo Classics inválida.", "Instalação do jogo incompleta.",
         "Identidade VELLMOOR diferente da versão reconhecida pelo Zelvo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const LocaleScope scope(c.locale);
        EXPECT_EQ(payload_failure(verify_classics_payload(classic.executable, "com.zelvo.classics.mines",
                                                          HashContent::No, &classic.descriptor)),
                  c.classic);
        EXPECT_EQ(pack.check(), c.pack);
        EXPECT_EQ(payload_failure(verify_pck_payload(series.executable, series_game, HashContent::No)), c.series);
    }
}

}  // namespace
}  // namespace zelvo::games
