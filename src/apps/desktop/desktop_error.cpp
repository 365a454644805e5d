/*
 * Chooses the message for an error by its kind, and hands over the carried reason or maximum where
 * that message takes one.
 */
#include "apps/desktop/desktop_error.hpp"

namespace zelvo::desktop {

Message DesktopError::message() const {
    // There is no default label, so a compiler that checks enumeration switches can point out a
    // new kind without a case.
    switch (kind) {
        case Kind::NotInspected: return Message::key("backend.desktop.model.youHaveNotYet");
        case Kind::NotFound: return Message::key("backend.desktop.model.thisWindowIsNo");
        // The monitor key held in `text` is not passed on, so the message does not name the
        // screen.
        case Kind::ScreenNotObserved: return Message::key("backend.desktop.model.thisScreenIsNot");
        case Kind::ProfileMissing: return Message::key("backend.desktop.model.thisProfileNoLonger");
        case Kind::Protected: return Message::key("backend.desktop.model.zelvoDoesNotMove", {{"reason", text}});
        case Kind::Changed: return Message::key("backend.desktop.model.listHasChangedIn");
        case Kind::WindowsRefused:
            return Message::key("backend.desktop.model.windowsRefusedThisOperation", {{"reason", text}});
        case Kind::Text: return Message::fixed(text);
        case Kind::Unsupported: return Message::key("backend.desktop.model.thisOperationIsNot", {{"reason", text}});
        case Kind::InternalState: return Message::key("backend.desktop.model.internalStateOfZelvo");
        case Kind::TooMany:
            // An error made by too_many(300, 256) shows 256.
            return Message::key("backend.desktop.model.zelvoProcessesMaximumOf", {{"maximum", std::to_string(second)}});
    }
    // Reached only by a value outside the enumeration, which then reads as an internal state
    // error.
    return Message::key("backend.desktop.model.internalStateOfZelvo");
}

}  // namespace zelvo::desktop
