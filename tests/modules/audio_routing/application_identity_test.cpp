/*
 * Checks how display names and identities of audio applications are derived, and which texts and
 * outcomes a refused routing change produces. The name, digest and matching tests work on plain
 * values. The process tests start a real child process and resolve it through the port of a
 * simulated audio system, which also supplies the package answers. The expected texts are
 * Portuguese except in the last test, which switches the shared locale and must put it back.
 */
#include "modules/audio_routing/application_identity.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "modules/audio_routing/routing_outcome.hpp"
#include "modules/audio_routing/routing_test_support.hpp"
#include "platform/process_identity.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_routing {
namespace {

using platform::DataFlow;
using platform::SimPackage;
using testing::end_child;
using testing::start_sleep;

// Names are trimmed, limited to 180 characters and replaced when nothing useful is left. An
// endpoint name equal to its id counts as no name. So does "Process " followed by digits alone,
// while "process 12" and "Process 12a" are kept as real names.
TEST(ApplicationNames, EndpointAndApplicationNamesAreBoundedAndFallBack) {
    const std::string accented(200, 'a');
    std::string accents;
    // Each letter takes two bytes, so 181 of them make 362 bytes and the expected result keeps
    // 360. The limit therefore counts characters: a cut at 180 bytes would leave only 90 letters.
    for (int i = 0; i < 181; ++i) accents += "\xc3\xa9";  // 181 times "é"
    // The blanks fill the whole limit, so "tail" is cut off and nothing visible remains. Trimming
    // before the cut would have given "tail". This path ends in the general device name, not the
    // one for outputs that a plain blank name gets.
    std::string blank_head(180, ' ');
    struct Case {
        std::string label;
        // Computed while the table is built, so the loop only compares strings and the label tells
        // which call was wrong.
        std::string actual;
        std::string expected;
    };
    const Case cases[] = {
        {"a friendly name", endpoint_display_name(" Speakers ", "spk", DataFlow::Render), "Speakers"},
        {"the id as name", endpoint_display_name("spk", "spk", DataFlow::Render), "Saída de áudio sem nome"},
        {"a blank name", endpoint_display_name(" \t", "mic", DataFlow::Capture), "Entrada de áudio sem nome"},
        {"200 characters", endpoint_display_name(accented, "spk", DataFlow::Render), std::string(180, 'a')},
        {"181 accented letters", application_display_name(accents), accents.substr(0, 360)},
        {"180 blanks first", endpoint_display_name(blank_head + "tail", "spk", DataFlow::Render),
         "Dispositivo de áudio sem nome"},
        {"bare process name", application_display_name(" Process 4242\t"), "Aplicação sem nome"},
        {"prefix alone", application_display_name("Process "), "Process"},
        {"lower-case prefix", application_display_name("process 12"), "process 12"},
        {"other text after the prefix", application_display_name("Process 12a"), "Process 12a"},
        {"empty session name", application_display_name("   "), "Aplicação sem nome"},
        {"a named application", application_display_name("  Player  "), "Player"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(ApplicationIdentity, ImagePathsAreNormalisedBeforeTheirDigest) {
    // A fixed value instead of a comparison between spellings: a change to the normalisation or
    // the digest is noticed even if all four paths still agree with each other.
    const std::string reference = "a160916689dc48289895db85acf1cdfaa3e1650b2169cae6d9ee6110e018eb2b";
    // The spellings differ in letter case, slash direction and the extended-length prefix, and
    // each must come down to the same path before it is hashed.
    for (std::string_view path : {R"(c:\program files\app\app.exe)", R"(\\?\C:\Program Files\App\APP.EXE)",
                                  "C:/Program Files/App/app.exe", R"(\\?\c:/PROGRAM FILES/app/App.Exe)"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(executable_path_digest(path), reference);
    }
    // Guards the other direction: normalising must not drop what tells two programs in one folder
    // apart.
    EXPECT_NE(executable_path_digest(R"(c:\program files\app\app2.exe)"), reference);
    // Full lower-casing: "İ" becomes "i̇", not "i".
    EXPECT_NE(executable_path_digest("C:\\\xc4\xb0.exe"), executable_path_digest("c:\\i.exe"));
}

// Packages match on family and model together, and a missing model matches only another missing
// one. Executables match on the digest alone, so "One" and "Two" with the same digest are the same
// application. Case is ignored for ASCII letters only, which is why the two accented family names
// differ.
TEST(ApplicationIdentity, MatchesIgnoringAsciiCaseAndNeverAcrossVariants) {
    const std::string digest(64, 'a');
    // The same digest in the other letter case; hexadecimal digits mean the same in both.
    const std::string upper_digest(64, 'A');
    struct Case {
        std::string label;
        ApplicationIdentity a;
        ApplicationIdentity b;
        bool match;
    };
    // The last case puts the same digest text in both variants, so nothing but the kind of
    // identity can keep them apart.
    const Case cases[] = {
        {"same package", PackagedIdentity{"Contoso.App_x", "App"}, PackagedIdentity{"contoso.app_X", "APP"}, true},
        {"both without model", PackagedIdentity{"Contoso.App_x", {}}, PackagedIdentity{"Contoso.App_x", {}}, true},
        {"one without model", PackagedIdentity{"Contoso.App_x", "App"}, PackagedIdentity{"Contoso.App_x", {}}, false},
        {"other model", PackagedIdentity{"Contoso.App_x", "App"}, PackagedIdentity{"Contoso.App_x", "Tool"}, false},
        {"non-ASCII case differs",
         PackagedIdentity{"\xc3\x89"
                          "dition",
                          {}},
         PackagedIdentity{"\xc3\xa9"
                          "dition",
                          {}},
         false},
        {"digest case, other name", ExecutableIdentity{digest, "One"}, ExecutableIdentity{upper_digest, "Two"}, true},
        {"other digest", ExecutableIdentity{digest, "One"}, ExecutableIdentity{std::string(64, 'b'), "One"}, false},
        {"variants", PackagedIdentity{digest, {}}, ExecutableIdentity{digest, digest}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(identities_match(c.a, c.b), c.match);
        // Asked again with the sides swapped, because a rule such as the one for a missing model
        // could otherwise hold in one direction only.
        EXPECT_EQ(identities_match(c.b, c.a), c.match);
    }
}

TEST(ApplicationIdentity, ALiveProcessHasAStableStartAndAnEndedOneCannotBeOpened) {
    auto system = std::make_shared<platform::SimAudioSystem>();
    auto port = system->topology_port();
    // A real process is needed here, since the creation time and image path are compared with what
    // the platform reports for this pid.
    const pid_t child = start_sleep();
    const auto pid = static_cast<std::uint32_t>(child);
    // The two calls use different session names, so the equal creation times below show that the
    // name has no part in them. "Process 77" is also a bare process name, which must end as the
    // fallback display name in the identity.
    const auto first = resolve_application_identity(*port, pid, "Process 77");
    const auto second = resolve_application_identity(*port, pid, "Player");
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(first->creation_time_100ns, second->creation_time_100ns);
    // The creation time matters beside the pid because a system may give the pid of an ended
    // process to a new one.
    EXPECT_EQ(first->creation_time_100ns, platform::process_identity_of(pid)->creation_time_100ns);
    const auto image = platform::process_image_path(pid).value();
    EXPECT_EQ(first->identity,
              (ApplicationIdentity{ExecutableIdentity{executable_path_digest(image), "Aplicação sem nome"}}));
    EXPECT_EQ(std::get<ExecutableIdentity>(second->identity).display_name, "Player");
    // From here the same pid and name must fail, so the end of the process is the only thing that
    // changed.
    end_child(child);
    EXPECT_EQ(resolve_application_identity(*port, pid, "Player").error(),
              "could not open the application process: process " + std::to_string(pid) + " is not running");
    // Zero gets its own message instead of being reported as a process that is not running.
    EXPECT_EQ(resolve_application_identity(*port, 0, "Player").error(),
              "the application process identifier was unavailable");
}

// Family and model are each asked for in two steps, a length query and a read, and each step has
// its own result code in SimPackage. A case sets just the answers it is about and leaves the
// others at their defaults.
TEST(ApplicationIdentity, PackagedProcessesFollowTheAppModelAnswers) {
    const std::u16string family = u"Contoso.Player_8wekyb3d8bbwe";
    const std::u16string model = u"Contoso.Player_8wekyb3d8bbwe!App";
    // A high surrogate with no low one after it, which is not valid UTF-16 and so cannot be
    // converted.
    const std::u16string lone_surrogate = u"Bad\xD800";
    struct Case {
        std::string label;
        SimPackage package;
        // The error "win32" is a marker of this table, not a message: it stands for a successful
        // result that holds an ExecutableIdentity.
        std::expected<PackagedIdentity, std::string> expected;
    };
    const PackagedIdentity full{"Contoso.Player_8wekyb3d8bbwe", "Contoso.Player_8wekyb3d8bbwe!App"};
    // A package without a model is still a valid identity. It comes from code 15703 on the length
    // query or on the read, and from an empty model. An empty family, in contrast, is an error.
    const PackagedIdentity no_model{"Contoso.Player_8wekyb3d8bbwe", std::nullopt};
    // The two length cases use 512 units for the family and 1024 for the model, and both must be
    // refused. Other unexpected codes are repeated at the end of the message, so 5 from the family
    // length query gives "family: 5".
    const Case cases[] = {
        {"buffer too small first", {.family = family, .model_id = model}, full},
        {"success first", {.family_length_code = 0, .family = family, .model_length_code = 0, .model_id = model}, full},
        {"no application", {.family = family, .model_length_code = 15703}, no_model},
        {"no application on read", {.family = family, .model_read_code = 15703, .model_id = model}, no_model},
        {"empty model", {.family = family, .model_id = u""}, no_model},
        {"unpackaged after all", {.family_length_code = 15700, .family = family}, std::unexpected("win32")},
        {"other family code",
         {.family_length_code = 5, .family = family},
         std::unexpected("could not inspect the application package family: 5")},
        {"family read fails",
         {.family_read_code = 87, .family = family, .model_id = model},
         std::unexpected("could not read the application package family: 87")},
        {"family too long",
         {.family = std::u16string(512, u'a'), .model_id = model},
         std::unexpected("the application package family length was outside the safe bound")},
        {"family ill-formed",
         {.family = lone_surrogate, .model_id = model},
         std::unexpected("the application package family was not valid UTF-16")},
        {"family empty",
         {.family = u"", .model_id = model},
         std::unexpected("the application package family was empty")},
        {"other model code",
         {.family = family, .model_length_code = 6, .model_id = model},
         std::unexpected("could not inspect the application user model identity: 6")},
        {"model read fails",
         {.family = family, .model_read_code = 8, .model_id = model},
         std::unexpected("could not read the application user model identity: 8")},
        {"model too long",
         {.family = family, .model_id = std::u16string(1024, u'm')},
         std::unexpected("the application user model identity length was outside the safe bound")},
        {"model ill-formed",
         {.family = family, .model_id = lone_surrogate},
         std::unexpected("the application user model identity was not valid UTF-16")},
    };
    auto system = std::make_shared<platform::SimAudioSystem>();
    auto port = system->topology_port();
    const pid_t child = start_sleep();
    const auto pid = static_cast<std::uint32_t>(child);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // One child serves the whole table: its pid gets new package answers before each resolve.
        system->mark_packaged(pid, c.package);
        const auto resolved = resolve_application_identity(*port, pid, "Player");
        if (c.expected) {
            ASSERT_TRUE(resolved.has_value()) << resolved.error();
            EXPECT_EQ(resolved->identity, ApplicationIdentity(*c.expected));
        } else if (c.expected.error() == "win32") {
            // Code 15700 on the family length is not a failure; the process is identified by its
            // executable instead.
            ASSERT_TRUE(resolved.has_value()) << resolved.error();
            EXPECT_TRUE(std::holds_alternative<ExecutableIdentity>(resolved->identity));
        } else {
            ASSERT_FALSE(resolved.has_value());
            EXPECT_EQ(resolved.error(), c.expected.error());
        }
    }
    end_child(child);
}

// Codes are matched exactly: "Endpoint_Not_Found" gets the same general text as the unknown
// "something_new". That text says only that the change was refused and does not claim that routing
// was applied.
TEST(RoutingOutcome, RefusedChangesAreWrittenWithTheirFixedTexts) {
    struct Case {
        std::string code;
        // Outranks the code: endpoint_not_found with true gives the text about the state that
        // could not be restored, not the one about the missing output.
        bool rollback_failed;
        std::string message;
    };
    const Case cases[] = {
        {"endpoint_not_found", false, "A saída escolhida já não está disponível. Atualiza a lista de dispositivos."},
        // What is missing, in plain words: a server without per-application outputs, or a
        // system without any way to choose outputs.
        {"policy_unavailable", false,
         "O servidor de som não oferece forma de mudar esta saída a partir do Zelvo: não guarda uma saída por "
         "aplicação, porque o módulo module-stream-restore não está carregado."},
        {"unsupported_platform", false, "Este sistema não permite ao Zelvo escolher saídas de som."},
        {"verification_failed", false,
         "O servidor de som não confirmou a alteração e o helper repôs o estado anterior."},
        {"stale_application_identity", false,
         "A aplicação fechou ou mudou de processo. Atualiza a lista antes de tentar novamente."},
        {"Endpoint_Not_Found", false, "O helper recusou a alteração sem afirmar que o routing foi aplicado."},
        {"something_new", false, "O helper recusou a alteração sem afirmar que o routing foi aplicado."},
        {"endpoint_not_found", true,
         "A alteração falhou e o servidor de som não conseguiu repor o estado anterior. Verifica as definições de "
         "som."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(change_failure_message(c.code, c.rollback_failed, RoutingAsk::ApplicationOutput), c.message);
    }
    // The failed rollback decides both the state and the message here, although the code is
    // verification_failed. The error's own text "x" appears nowhere in the result.
    const auto outcome = failed_change_outcome(12, "endpoint_abc", RoutingError{"verification_failed", "x", true},
                                               RoutingAsk::DefaultOutput);
    // Comparing the written text fixes the field names, their order and the explicit null as well
    // as the values.
    EXPECT_EQ(json::write_compact(serialize(outcome)).value(),
              R"({"modelVersion":"zelvo-audio-routing/1.2","revision":12,"state":"rollback_failed",)"
              R"("desiredEndpointKey":"endpoint_abc","observedEndpointKey":null,"policyApplied":false,)"
              R"("verified":false,"message":"A alteração falhou e o servidor de som não conseguiu repor o estado )"
              R"(anterior. Verifica as definições de som."})");
    // The same function without a failed rollback gives Rejected, and an absent desired endpoint
    // reads as null.
    const auto rejected = failed_change_outcome(3, std::nullopt, RoutingError{"policy_unavailable", "x", false},
                                                RoutingAsk::ApplicationOutput);
    EXPECT_EQ(rejected.state, AudioRoutingOutcomeState::Rejected);
    EXPECT_EQ(serialize(rejected)["desiredEndpointKey"], nullptr);
}

}  // namespace
// What the page shows of a refused change and of a nameless device is said in the active
// locale.
TEST(RoutingOutcome, RefusalsAndFallbackNamesSpeakTheActiveLocale) {
    // Restores in a destructor so that the locale comes back even when an assertion leaves the
    // test early; the other tests expect Portuguese texts.
    struct Restore {
        ~Restore() { EXPECT_TRUE(i18n::set_locale("pt-PT")); }
    } restore;
    ASSERT_TRUE(i18n::set_locale("de-DE"));
    // The codes repeat those of the Portuguese table, including an unknown one, so the general
    // text is checked in this locale too.
    const struct {
        std::string code;
        std::string message;
    } cases[] = {
        {"endpoint_not_found", "Die gewählte Ausgabe ist nicht mehr verfügbar. Aktualisieren Sie die Geräteliste."},
        {"verification_failed",
         "Der Soundserver hat die Änderung nicht bestätigt, und das Hilfsprogramm hat den vorherigen Zustand "
         "wiederhergestellt."},
        {"stale_application_identity",
         "Die Anwendung wurde geschlossen oder hat den Prozess gewechselt. Aktualisieren Sie die Liste, bevor Sie es "
         "erneut versuchen."},
        {"something_new",
         "Das Hilfsprogramm hat die Änderung abgelehnt, ohne zu bestätigen, dass die Zuordnung angewendet wurde."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(change_failure_message(c.code, false, RoutingAsk::ApplicationOutput), c.message);
    }
    // The same 180 blanks as in the Portuguese test, to reach the general device name that is used
    // when the cut leaves nothing.
    EXPECT_EQ(endpoint_display_name(std::string(180, ' ') + "tail", "spk", DataFlow::Render), "Unbenanntes Audiogerät");
    EXPECT_EQ(application_display_name("   "), "Unbenannte Anwendung");
}

}  // namespace zelvo::audio_routing
