// The focus commands through the real zelvo-invoke: the alert policy read, saved and read
// back across a restart, requests read strictly, and a damaged "alerts" file answered with the
// record store's text.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "apps/shared/record_store.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::focus {
namespace {

using zelvo::testing::TempDir;

std::string call(std::string_view command, std::string_view request) {
    return R"({"cmd":")" + std::string(command) + R"(","args":{"request":)" + std::string(request) + "}}";
}

std::string refused_args(std::string_view command, std::string_view reason) {
    return R"({"err":"invalid args `request` for command `)" + std::string(command) + "`: " + std::string(reason) +
           R"("})";
}

std::string policy_view(bool sound, bool visual) {
    return std::string(R"({"ok":{"sound":)") + (sound ? "true" : "false") + R"(,"visual":)" +
           (visual ? "true" : "false") +
           R"(,"requiresZelvoOpen":true,"backgroundNotice":"Os avisos do Foco requerem o Zelvo aberto, incluindo )"
           R"(quando está na área de notificação. O Zelvo não te avisa com o computador desligado, não arranca com o )"
           R"(Windows e não instala serviços nem tarefas do sistema para isto.","exitNotice":"Se saíres do Zelvo, a )"
           R"(sessão fica guardada como interrompida, a contagem pára e deixas de receber avisos até voltares a )"
           R"(abrir.","deliveryNote":"Nesta versão os avisos ficam em espera e aparecem assim que voltas a esta )"
           R"(área. O aviso aparecer sozinho noutra área do Zelvo depende da ligação do módulo ao Hub, que ainda )"
           R"(não está feita."}})";
}

constexpr std::string_view set_locale = R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})";

TEST(FocusInvoke, ReadsAndSavesTheAlertPolicy) {
    TempDir data;
    {
        zelvo::testing::InvokeSession session{data.path(), {}};
        ASSERT_EQ(session.ask(std::string(set_locale)), R"({"ok":true})");
        EXPECT_EQ(session.ask(call("zelvo_focus_alert_policy", "{}")), policy_view(false, true));
        EXPECT_EQ(session.ask(call("zelvo_focus_alert_policy", R"({"x":1})")),
                  refused_args("zelvo_focus_alert_policy", "unknown field `x`, there are no fields"));
        EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true})")),
                  refused_args("zelvo_focus_set_alert_policy", "missing field `visual`"));
        EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true,"visual":1})")),
                  refused_args("zelvo_focus_set_alert_policy", "invalid type: integer `1`, expected a boolean"));
        EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true,"visual":false,"loud":true})")),
                  refused_args("zelvo_focus_set_alert_policy", "unknown field `loud`, expected `sound` or `visual`"));
        EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true,"visual":false})")),
                  policy_view(true, false));
        EXPECT_EQ(session.ask(call("zelvo_focus_alert_policy", "[]")), policy_view(true, false));
        EXPECT_EQ(session.finish(), 0);
    }
    // The one record of "alerts".
    EXPECT_NE(zelvo::testing::read_text(data / "apps" / "focus" / "alerts.json")
                  .find(R"("records":[{"sound":true,"visual":false}])"),
              std::string::npos);
    zelvo::testing::InvokeSession again{data.path(), {}};
    ASSERT_EQ(again.ask(std::string(set_locale)), R"({"ok":true})");
    EXPECT_EQ(again.ask(call("zelvo_focus_alert_policy", "{}")), policy_view(true, false));
    EXPECT_EQ(again.ask(call("zelvo_focus_set_alert_policy", R"([false,true])")), policy_view(false, true));
    EXPECT_EQ(again.finish(), 0);
}

TEST(FocusInvoke, AnswersADamagedAlertsFileWithTheStoresText) {
    TempDir data;
    std::filesystem::create_directories(data / "apps" / "focus");
    zelvo::testing::write_text(data / "apps" / "focus" / "alerts.json", R"({"schemaVersion":1,"appId":)");
    zelvo::testing::InvokeSession session{data.path(), {}};
    ASSERT_EQ(session.ask(std::string(set_locale)), R"({"ok":true})");
    const std::string damaged = session.ask(call("zelvo_focus_alert_policy", "{}"));
    EXPECT_EQ(damaged, R"({"err":")" + std::string(store_texts::damaged) + R"("})");
    EXPECT_FALSE(std::filesystem::is_empty(data / "apps" / "focus" / "quarantine"));
    // Quarantined, the collection then reads as empty: the default, and a save works again.
    EXPECT_EQ(session.ask(call("zelvo_focus_alert_policy", "{}")), policy_view(false, true));
    EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true,"visual":true})")),
              policy_view(true, true));
    EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace zelvo::apps::focus
