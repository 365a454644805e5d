/*
 * Maps browser failures to messages for the user. BrowserRuntimeError holds one of several cases,
 * and message() visits it, passing surface failures on to surface_error_message. Most results are
 * translation keys, some with a number filled in, and to_message renders the result as text.
 */
#include "modules/browser/browser_errors.hpp"

#include <fmt/format.h>

#include "core/overloaded.hpp"

namespace zelvo::browser {

// Chooses by kind alone and does not read error.detail, so internal wording such as "pause
// unsupported" stays out of the message.
Message surface_error_message(const SurfaceError& error) {
    // There is no default label, so compilers that warn about unhandled enumerators can point out
    // a new kind.
    switch (error.kind) {
        case SurfaceError::Kind::NotWindows: return Message::key("backend.browser.surface.onlyOnWindows");
        case SurfaceError::Kind::WebView2Missing: return Message::key("backend.browser.surface.engineMissing");
        case SurfaceError::Kind::SurfaceCreation: return Message::key("backend.browser.surface.creationFailed");
        // Uses the same key as TabNotFound below, so a tab missing from the surface and one
        // missing from the runtime read alike to the user.
        case SurfaceError::Kind::TabGone: return Message::key("backend.browser.runtime.thisTabNoLonger");
        case SurfaceError::Kind::NavigationFailed: break;
    }
    // Reached by NavigationFailed and by any value without a case above.
    return Message::key("backend.browser.surface.operationFailed");
}

Message BrowserRuntimeError::message() const {
    using R = BrowserRuntimeError;
    // The overload set has no catch-all, so a new alternative in case_ fails to compile until it
    // gets a message here.
    return std::visit(
        Overloaded{
            [](const R::Unavailable&) {
                return Message::key("backend.browser.runtime.browserIsTemporarilyUnavailable");
            },
            [](const R::TabNotFound&) { return Message::key("backend.browser.runtime.thisTabNoLonger"); },
            [](const R::DownloadNotFound&) { return Message::key("backend.browser.runtime.thisTransferNoLonger"); },
            [](const R::BookmarkNotFound&) { return Message::key("backend.browser.runtime.thisBookmarkNoLonger"); },
            [](const R::TabLimit& e) {
                // The limit travels in the error as a number and is passed as text under the name
                // "maximum": a limit of 50 becomes "50". The argument name has to match the
                // placeholder in the translation.
                return Message::key("backend.browser.runtime.zelvoBrowserOpensMaximum",
                                    {{"maximum", fmt::format("{}", e.maximum)}});
            },
            [](const R::PrivateTabLimit& e) {
                return Message::key("backend.browser.runtime.zelvoBrowserOpensMaximum2",
                                    {{"maximum", fmt::format("{}", e.maximum)}});
            },
            [](const R::BookmarkLimit& e) {
                return Message::key("backend.browser.runtime.youAlreadyHaveBookmarks",
                                    {{"maximum", fmt::format("{}", e.maximum)}});
            },
            [](const R::StaleRevision&) { return Message::key("backend.browser.runtime.browserStateHasChanged"); },
            [](const R::Address& e) { return Message::fixed(address_error_message(e.error)); },
            [](const R::SearchTemplate& e) { return Message::fixed(search_template_error_message(e.error)); },
            [](const R::Surface& e) { return surface_error_message(e.error); },
            [](const R::Storage&) { return Message::key("backend.browser.runtime.couldNotSaveBrowser"); },
            [](const R::InvalidViewport&) { return Message::key("backend.browser.runtime.communicatedContentAreaIs"); },
            [](const R::InvalidZoom&) { return Message::key("backend.browser.runtime.requestedZoomLevelIs"); },
            [](const R::NoClosedTabs&) { return Message::key("backend.browser.runtime.thereAreNoClosed"); },
            [](const R::EngineUnavailable&) {
                return Message::key("backend.browser.runtime.webview2EngineIsUnavailable");
            },
        },
        case_);
}

// Renders at the moment of the call; a caller that wants to keep the key and its arguments uses
// message() instead.
std::string BrowserRuntimeError::to_message() const { return render(message()); }

}  // namespace zelvo::browser
