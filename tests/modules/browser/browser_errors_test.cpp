/*
 * Checks the texts that runtime errors of the browser give to a user, and that an error keeps the
 * case and figures it was made from. A table pairs error cases with their Portuguese and English
 * wording: one error object yields a message that the helper resolves through the catalogue, and
 * the same object writes its own English text. The tests after it cover what a fixed table cannot:
 * a limit carried as a number, refusals wrapped from the address and search template checks, and
 * an error passed through std::expected.
 */
#include "modules/browser/browser_errors.hpp"

#include <gtest/gtest.h>

#include "services/i18n/i18n.hpp"

namespace zelvo::browser {
namespace {

using R = BrowserRuntimeError;

// The message as a user who has chosen no language reads it: the reference texts.
std::string portuguese(const Message& message) {
    // Static, so the catalogue is loaded on the first call and shared by the later rows of the
    // table.
    static const i18n::Localiser localiser(i18n::embedded_catalogue());
    // key_or_text() holds finished text when the message is fixed and a catalogue key otherwise.
    // Looking up finished text as a key would be wrong, so the fixed case leaves first.
    if (message.is_fixed()) return message.key_or_text();
    return localiser.translate_with(message.key_or_text(), message.values());
}

// Both languages are read from one error object, so a row fails if either the key, the values put
// into it or the English rendering drifts.
TEST(BrowserRuntimeErrorMessage, ReadsInEveryCaseInPortugueseAndEnglish) {
    // The limit cases are built with empty braces, so their rows also pin the default figures: 24
    // tabs, 8 private tabs and 2000 bookmarks.
    const struct {
        BrowserRuntimeError error;
        std::string_view pt;
        std::string_view en;
    } cases[] = {
        {R::Unavailable{}, "O browser está temporariamente indisponível. Fecha e reabre o separador.",
         "The browser is temporarily unavailable. Close the tab and open it again."},
        {R::TabNotFound{}, "Este separador já não existe.", "This tab no longer exists."},
        {R::DownloadNotFound{}, "Esta transferência já não existe.", "This download no longer exists."},
        {R::BookmarkNotFound{}, "Este marcador já não existe.", "This bookmark no longer exists."},
        {R::TabLimit{}, "O Zelvo Browser abre no máximo 24 separadores ao mesmo tempo. Fecha um antes de abrir outro.",
         "Zelvo Browser opens a maximum of 24 tabs at a time. Close one before opening another."},
        {R::PrivateTabLimit{}, "O Zelvo Browser abre no máximo 8 separadores privados ao mesmo tempo.",
         "Zelvo Browser opens a maximum of 8 private tabs at a time."},
        // No thousands separator in any language.
        {R::BookmarkLimit{}, "Já tens 2000 marcadores guardados. Apaga um antes de adicionar outro.",
         "You already have 2000 bookmarks saved. Delete one before adding another."},
        {R::StaleRevision{.expected = 3, .current = 5}, "O estado do browser mudou entretanto. Tenta novamente.",
         "The browser state changed in the meantime. Try again."},
        {R::Storage{"disk full at /x"}, "Não foi possível gravar os dados do browser.",
         "Could not save the browser data."},
        {R::InvalidViewport{}, "A área de conteúdo comunicada não é válida.",
         "The content area reported is not valid."},
        {R::InvalidZoom{}, "O nível de zoom pedido não é válido.", "The requested zoom level is not valid."},
        {R::NoClosedTabs{}, "Não há separadores fechados para reabrir.", "There are no closed tabs to reopen."},
        {R::EngineUnavailable{}, "Falta o componente WebView2 do sistema, por isso não é possível navegar.",
         "The system's WebView2 component is missing, so browsing is not possible."},
        // The page surface's texts never show the detail.
        {R::Surface{{SurfaceError::Kind::NavigationFailed, "pause unsupported"}}, "A operação de navegação falhou.",
         "The browsing operation failed."},
        {R::Surface{{SurfaceError::Kind::SurfaceCreation, "0x80004005"}},
         "Não foi possível criar a superfície de navegação.", "Could not create the browsing surface."},
        {R::Surface{{SurfaceError::Kind::NotWindows, ""}}, "O motor de navegação só existe no Windows.",
         "The browsing engine exists only on Windows."},
        {R::Surface{{SurfaceError::Kind::WebView2Missing, ""}}, "O motor WebView2 não está disponível neste sistema.",
         "The WebView2 engine is not available on this system."},
        {R::Surface{{SurfaceError::Kind::TabGone, ""}}, "Este separador já não existe.", "This tab no longer exists."},
    };
    for (const auto& c : cases) {
        // The Portuguese text names the row in a failure, since the rows have no name of their
        // own.
        SCOPED_TRACE(c.pt);
        EXPECT_EQ(portuguese(c.error.message()), c.pt);
        EXPECT_EQ(c.error.to_message(), c.en);  // this program speaks en-US
    }
}

// 12345 differs from the default of 2000, so a text with the default written into it would fail
// here. It also shows five digits printed without a separator.
TEST(BrowserRuntimeErrorMessage, QuotesTheLimitItCarries) {
    EXPECT_EQ(BrowserRuntimeError(R::BookmarkLimit{12345}).to_message(),
              "You already have 12345 bookmarks saved. Delete one before adding another.");
}

// Refused addresses and templates read as the refusal's own text, in the active language.
TEST(BrowserRuntimeErrorMessage, GivesAddressAndTemplateRefusalsTheirOwnTexts) {
    EXPECT_EQ(BrowserRuntimeError(R::Address{AddressInputError::of(AddressErrorKind::Empty)}).to_message(),
              "Enter an address or a search term.");
    // Compared with the address check's own function instead of a literal: the wrapper must add
    // nothing to the refusal and leave nothing out.
    EXPECT_EQ(BrowserRuntimeError(R::Address{AddressInputError::too_long()}).to_message(),
              address_error_message(AddressInputError::too_long()));
    EXPECT_EQ(BrowserRuntimeError(R::SearchTemplate{SearchTemplateError::NotHttps}).to_message(),
              "The custom search engine must use https.");
}

// Returns the bare case, not a BrowserRuntimeError. This compiles only while a case converts
// implicitly to the error type, which is how callers can write a refusal in one step.
std::expected<int, BrowserRuntimeError> stale() {
    return std::unexpected(R::StaleRevision{.expected = 3, .current = 4});
}

TEST(BrowserRuntimeError, KeepsTheCaseItWasMadeFromWithItsDetails) {
    const auto failed = stale();
    // An ASSERT, because calling error() on an expected that holds a value is undefined.
    ASSERT_FALSE(failed.has_value());
    // get_if gives null when another case is held, so the pointer has to be checked before the two
    // revisions are read through it.
    const auto* revision = std::get_if<R::StaleRevision>(&failed.error().value());
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(revision->expected, 3u);
    EXPECT_EQ(revision->current, 4u);
}

}  // namespace
}  // namespace zelvo::browser
