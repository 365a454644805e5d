/*
 * Turns a VideoError into a message key plus its placeholder values. The kind picks the key and
 * decides which one field, if any, is read; fields belonging to other kinds are ignored, so an
 * error must be built with the field its kind needs.
 */
#include "apps/media/video/video_error.hpp"

#include <string>

#include "services/i18n/i18n.hpp"

namespace zelvo::apps::media {

Message VideoError::message() const {
    switch (kind) {
        case Kind::MediaFoundation: return platform.message();
        case Kind::CouldNotRead: return Message::key("backend.media.error.couldNotReadThis", {{"detail", detail}});
        case Kind::NoVideoTrack: return Message::key("backend.media.error.thisFileHasNo");
        case Kind::NoAudioTrack: return Message::key("backend.media.error.thisFileHasNo2");
        case Kind::UnsupportedAudio: return Message::key("backend.media.error.zelvoDoesNotHandle", {{"label", detail}});
        case Kind::MissingTrack:
            return Message::key("backend.media.error.trackNumberDoesNot", {{"index", std::to_string(index)}});
        case Kind::InvalidInterval:
            return Message::key("backend.media.error.thisIntervalCannotBe", {{"detail", detail}});
        case Kind::NoLosslessCutPoint:
            return Message::key("backend.media.error.thereIsNoLossless",
                                {{"askedStartMs", i18n::clock_in_locale(number)}});
        // Only the limit reaches the text; the count found, held in number, is left out.
        case Kind::TooLarge:
            return Message::key("backend.media.error.thisVideoExceedsLimit", {{"maximum", std::to_string(maximum)}});
        case Kind::Stopped: return Message::key("backend.media.error.youStoppedThisOperation");
        case Kind::NotJoinable: return Message::key("backend.media.error.theseVideosCannotBe", {{"detail", detail}});
    }
    // Reached only when kind holds a value outside the enumerators. With no default label,
    // compilers can warn about a new kind that lacks its case.
    return Message::key("backend.media.error.thisFileHasNo");
}

}  // namespace zelvo::apps::media
