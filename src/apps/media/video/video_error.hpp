#pragma once
// The one error of the video pipeline. A platform failure travels inside it unchanged.
#include <cstdint>
#include <string>

#include "apps/media/video/mf/media_foundation_error.hpp"
#include "core/message.hpp"

namespace zelvo::apps::media {

// The most video samples any operation reads from one file.
inline constexpr std::uint64_t max_video_samples = 20'000;

struct VideoError {
    enum class Kind : std::uint8_t {
        MediaFoundation,  // platform
        CouldNotRead,     // detail
        NoVideoTrack,
        NoAudioTrack,
        UnsupportedAudio,    // detail: the codec's display name
        MissingTrack,        // index
        InvalidInterval,     // detail
        NoLosslessCutPoint,  // number: the asked start in ms
        TooLarge,            // number: found; maximum
        Stopped,
        NotJoinable,  // detail
    };
    Kind kind = Kind::CouldNotRead;
    MediaFoundationError platform{};
    // A translated fragment (lower case, no closing full stop), or the codec label.
    std::string detail{};
    std::uint32_t index = 0;
    std::uint64_t number = 0;
    std::uint64_t maximum = 0;

    [[nodiscard]] static VideoError from(MediaFoundationError error) {
        return VideoError{.kind = Kind::MediaFoundation, .platform = std::move(error)};
    }
    [[nodiscard]] static VideoError of(Kind kind, std::string detail = {}) {
        return VideoError{.kind = kind, .detail = std::move(detail)};
    }
    [[nodiscard]] static VideoError too_large(std::uint64_t found) {
        return VideoError{.kind = Kind::TooLarge, .number = found, .maximum = max_video_samples};
    }

    [[nodiscard]] Message message() const;
    friend bool operator==(const VideoError&, const VideoError&) = default;
};

}  // namespace zelvo::apps::media
