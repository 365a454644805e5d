/*
 * Turns a MediaError into the message a user reads, choosing by its code which fields to use and
 * which translated sentence to put them in. Details that are sentences themselves first lose their
 * final stop, and errors nested from other services supply their own message. Video errors take a
 * longer way: they are rendered to text, wrapped as NotPossible, and only then pass through the
 * same switch. Codes without usable content end in one general sentence about the internal state.
 */
#include "apps/media/media_error.hpp"

#include <string>
#include <string_view>

#include "apps/media/video/video_error.hpp"

namespace zelvo::apps::media {

namespace {

// One key serves both video_scope() and the VideoScope error, so the two cannot drift apart in
// wording.
constexpr std::string_view video_scope_key = "backend.media.capability.videoScope";
[[nodiscard]] Message detail_key(const char* key, const std::string& detail) {
    return Message::key(key, {{"detail", detail}});
}

// A detail that is a sentence of its own (a library's "…processing input.", a video error's
// whole sentence) loses its final full stop, Latin or ideographic: the sentence around it ends
// with one.
[[nodiscard]] std::string without_final_period(std::string detail) {
    constexpr std::string_view ideographic_full_stop = "\u3002";
    // At most one stop is removed. "Read failed." becomes "Read failed", while "Still waiting..."
    // stays as it is, because a text ending in two or more dots is taken as an ellipsis. The
    // ideographic stop takes several bytes in UTF-8, so it is cut by its byte size; pop_back()
    // would leave a broken character.
    if (detail.ends_with('.') && !detail.ends_with("..")) detail.pop_back();
    else if (detail.ends_with(ideographic_full_stop)) detail.resize(detail.size() - ideographic_full_stop.size());
    return detail;
}
}  // namespace

std::string video_scope() { return render(Message::key(std::string(video_scope_key))); }

// The switch has no default, so a compiler can warn when a new code is left out. A break leads to
// the general sentence at the end.
Message MediaError::message() const {
    switch (code) {
        case Code::CouldNotRead: return detail_key("backend.media.main.couldNotReadThis", without_final_period(text));
        // Integer division drops the rest: the 2'147'483'648 byte limit shows as 2048, and one
        // byte less would show as 2047.
        case Code::FileTooLarge:
            return Message::key("backend.media.main.thisFileExceedsMb",
                                {{"maximumBytes", std::to_string(number / 1'048'576)}});
        case Code::ImageTooLarge:
            return Message::key("backend.media.main.thisImageExceedsMillion",
                                {{"limit", std::to_string(number / 1'000'000)}});
        // The 7'200 second limit shows as 2; a limit below one hour would show as 0.
        case Code::SoundTooLong:
            return Message::key("backend.media.main.thisSoundExceedsHour", {{"limit", std::to_string(number / 3'600)}});
        case Code::Unsupported: return Message::key("backend.media.main.zelvoRecognizesThisFile", {{"detected", text}});
        case Code::NoDecoder: return Message::key("backend.media.main.thisVersionOfZelvo");
        case Code::NoReadableAudio: return Message::key("backend.media.main.thereAreNoReadable");
        case Code::NoSuchTrack:
            return Message::key("backend.media.main.trackNumberDoesNot", {{"index", std::to_string(number)}});
        case Code::IncompatibleSegments:
            return Message::key("backend.media.main.segmentsAreIncompatibleOne",
                                {{"expected", text}, {"found", other}});
        case Code::NotPossible: return detail_key("backend.media.main.itIsNotPossible", without_final_period(text));
        case Code::TooManyItems:
            return Message::key("backend.media.main.zelvoProcessesMaximumOf", {{"maximum", std::to_string(number)}});
        case Code::SaveFailed: return Message::key("backend.media.main.couldNotSaveNew");
        case Code::NoOutputFolder: return Message::key("backend.media.main.firstChooseFolderWhere");
        case Code::JobNotFound: return Message::key("backend.media.main.thisJobIsNo");
        case Code::JobFinished: return Message::key("backend.media.main.thisJobHasAlready");
        case Code::JobRunning: return Message::key("backend.media.main.thisJobIsIn");
        case Code::VideoScope: return Message::key(std::string(video_scope_key));
        case Code::Cancelled: return Message::key("backend.media.main.operationWasCanceled");
        case Code::HandleRefused:
        case Code::PickerRefused:
        case Code::PlanRefused:
        case Code::WorkRefused:
            // A nested code can be set without a nested error, for example through of(); it then
            // gets the general sentence.
            if (std::holds_alternative<std::monostate>(nested)) break;
            return std::visit(
                [](const auto& error) -> Message {
                    // std::visit has to compile for every alternative, and std::monostate has no
                    // message(). The check before the visit means this branch is not reached at
                    // run time.
                    if constexpr (std::is_same_v<std::decay_t<decltype(error)>, std::monostate>)
                        return Message::key("backend.media.main.internalStateOfZelvo");
                    else return error.message();
                },
                nested);
        case Code::ReadyText: return Message::fixed(text);
        case Code::StateUnavailable: break;
    }
    return Message::key("backend.media.main.internalStateOfZelvo");
}

// The sentence is rendered here, so its language is settled at this moment and not when message()
// is called later. Its final stop stays in the text until message() removes it.
MediaError media_error_from_video(VideoError error) {
    return MediaError::of(MediaError::Code::NotPossible, render(error.message()));
}

}  // namespace zelvo::apps::media
