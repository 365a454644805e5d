/*
 * Turns a link error into the message shown to the user, and renders the texts that plan steps
 * report. The error's code alone picks the translation key; two codes carry a finished sentence
 * instead, and one fills in a limit.
 */
#include "apps/link/link_error.hpp"

#include <string>

namespace zelvo::apps::link {

// The switch has no default: InternalState breaks out to the final return, which also catches a
// value outside the enum, so a message always comes back. `detail`, `requested` and `refusal`
// never enter it.
Message LinkError::message() const {
    switch (code) {
        case Code::NoOpenSession: return Message::key("backend.link.model.noConnectionIsOpen");
        case Code::SessionClosed: return Message::key("backend.link.model.thisConnectionIsNo");
        case Code::DeviceGone: return Message::key("backend.link.model.thisDeviceIsNo");
        case Code::TransferGone: return Message::key("backend.link.model.thisTransferNoLonger");
        case Code::ContentGone: return Message::key("backend.link.model.thisContentIsNo");
        case Code::ScopeRefused: return Message::key("backend.link.model.thisConnectionDoesNot");
        case Code::NotAccepted: return Message::key("backend.link.model.recipientHasNotYet");
        case Code::NoDestination: return Message::key("backend.link.model.firstChooseFolderWhere");
        case Code::BadReceivedName: return Message::key("backend.link.model.receivedNameCannotBe");
        case Code::PresentationChanged: return Message::key("backend.link.model.presentationHasChangedThis");
        // Only the limit is shown: too_many(12, 10) gives a text with 10, and 12 stays in
        // `requested`.
        case Code::TooMany:
            return Message::key("backend.link.model.zelvoLigaProcessesMaximum", {{"maximum", std::to_string(maximum)}});
        case Code::ConnectionFailed: return Message::key("backend.link.model.connectionToDeviceFailed");
        // `text` is a sentence by now, not a key, so it passes through without another lookup.
        case Code::ChunkFailed:
        case Code::ServiceFailed: return Message::fixed(text);
        case Code::WriteFailed: return Message::key("backend.link.model.couldNotWriteTo");
        case Code::InternalState: break;
    }
    return Message::key("backend.link.model.internalStateOfZelvo");
}

std::string step_text(std::string_view key) { return render(Message::key(std::string(key))); }

std::string step_text(std::string_view key, const std::error_code& error) {
    return render(Message::key(std::string(key), {{"error", error.message()}}));
}

}  // namespace zelvo::apps::link
