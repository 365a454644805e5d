/*
 * Builds errors of the desktop module through its factories and checks the message of each in
 * Portuguese and in English. One table holds the errors with their two texts, and one loop passes
 * them to a shared helper, so covering another kind takes one more row.
 */
#include "apps/desktop/desktop_error.hpp"

#include <string_view>

#include <gtest/gtest.h>

#include "message_texts.hpp"

namespace zelvo::desktop {
namespace {

using DesktopKind = DesktopError::Kind;

// A value reaches the text only where that kind's wording has a place for it: the screen's name
// and the 3 and 9 of a changed list are dropped, and of 65 and 64 only the limit, 64, is shown.
// Details go in as they stand, so a Portuguese reason stays Portuguese inside the English
// sentence. A detail holding "{reason}" is not expanded a second time, and an absent one leaves
// the sentence with its trailing space.
TEST(DesktopError, ShowsItsTextAndOnlyTheValuesItsKeyNames) {
    const struct {
        DesktopError error;
        std::string_view portuguese;
        std::string_view english;
    } cases[] = {
        {DesktopError::of(DesktopKind::NotInspected),
         "Ainda não inspecionaste a secretária. Carrega em «Inspecionar» primeiro.",
         "You have not inspected the desktop yet. Press «Inspect» first."},
        {DesktopError::of(DesktopKind::NotFound), "Essa janela já não faz parte da lista observada. Actualiza a lista.",
         "That window is no longer in the observed list. Refresh the list."},
        {DesktopError::of(DesktopKind::ScreenNotObserved, R"(\\.\DISPLAY2)"),
         "Esse ecrã não faz parte da observação actual. Actualiza a lista.",
         "That screen is not part of the current observation. Refresh the list."},
        {DesktopError::of(DesktopKind::ProfileMissing), "Esse perfil já não existe. Actualiza a lista de perfis.",
         "That profile no longer exists. Refresh the list of profiles."},
        {DesktopError::of(DesktopKind::Protected, "é uma janela de ferramentas"),
         "O Zelvo não mexe nesta janela: é uma janela de ferramentas",
         "Zelvo does not move this window: é uma janela de ferramentas"},
        {DesktopError::changed(3, 9), "A lista mudou entretanto. Revê o que está aberto antes de continuar.",
         "The list has changed in the meantime. Review what is open before you go on."},
        {DesktopError::of(DesktopKind::WindowsRefused, "{reason} 0x5"), "O sistema recusou esta operação. {reason} 0x5",
         "The system refused this operation. {reason} 0x5"},
        {DesktopError::of(DesktopKind::WindowsRefused), "O sistema recusou esta operação. ",
         "The system refused this operation. "},
        {DesktopError::of(DesktopKind::Unsupported, "essa disposição não existe"),
         "Esta operação não é suportada nesta sessão: essa disposição não existe",
         "This operation is not supported in this session: essa disposição não existe"},
        {DesktopError::of(DesktopKind::InternalState), "O estado interno do Zelvo ficou indisponível.",
         "Zelvo's internal state became unavailable."},
        {DesktopError::too_many(65, 64), "O Zelvo trata no máximo 64 itens de cada vez.",
         "Zelvo handles at most 64 items at a time."},
        // A finished text passes byte for byte, whatever the locale and whatever it holds.
        {DesktopError::of(DesktopKind::Text, "O token «a» expirou {x}.\t"), "O token «a» expirou {x}.\t",
         "O token «a» expirou {x}.\t"},
    };
    // The message is built once per row and then checked in both languages, so an error need not
    // know the locale when it is made.
    for (const auto& c : cases) testing::expect_texts(c.error.message(), c.portuguese, c.english);
}

}  // namespace
}  // namespace zelvo::desktop
