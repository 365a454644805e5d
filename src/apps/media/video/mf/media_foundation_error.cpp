/*
 * Turns a media platform error into the text a person reads, putting the platform's description,
 * or a stock phrase when it is empty, into the texts that take a reason.
 */
#include "apps/media/video/mf/media_foundation_error.hpp"

#include <utility>

namespace zelvo::apps::media {

std::string failure_reason(const std::string& description) {
    return description.empty() ? render(Message::key("backend.media.main.noReasonGiven")) : description;
}

Message MediaFoundationError::message() const {
    switch (kind) {
        // This kind and the next take no reason, as their factories store no description.
        case Kind::PlatformMissing: return Message::key("backend.media.main.windowsOnThisMachine");
        case Kind::ComSetupFailed: return Message::key("backend.media.main.couldNotPrepareThis");
        case Kind::CallFailed:
            return Message::key("backend.media.main.encoderQueryFailed", {{"reason", failure_reason(description)}});
        case Kind::WriterMissing:
            return Message::key("backend.media.main.windowsOnThisMachine2", {{"reason", failure_reason(description)}});
        case Kind::Message: return Message::fixed(text);
    }
    return Message::fixed(text);
}

}  // namespace zelvo::apps::media
