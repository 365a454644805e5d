#pragma once
// The one error of the media app and of the media tools. A command turns it into one sentence
// in the user's language (message()) and answers that sentence as its error text.
#include <cstdint>
#include <string>
#include <variant>

#include "apps/shared/plans.hpp"
#include "core/message.hpp"
#include "services/app_work/app_work.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::media {

struct VideoError;

// The media app's input limits that its errors quote.
inline constexpr std::uint64_t max_inspected_file_bytes = 2'147'483'648;
inline constexpr std::uint64_t max_image_pixels = 120'000'000;
inline constexpr std::uint64_t max_sound_seconds = 7'200;

// The statement of what this version does with video, in Portuguese; video_scope() says it in the
// active locale.
inline constexpr std::string_view video_scope_text =
    "O Zelvo corta vídeo sem perdas e com recodificação em H.264 em MP4, redimensiona, roda e extrai fotogramas, "
    "extrai e substitui a faixa de som, junta vídeos compatíveis e escreve segmentos curtos como GIF animado. O "
    "corte sem perdas começa no ponto sem perdas mais próximo, dito antes de confirmar; o corte preciso recodifica "
    "e começa exatamente onde foi pedido.";
[[nodiscard]] std::string video_scope();

struct MediaError {
    // The order is the variant's number.
    enum class Code : std::uint8_t {
        CouldNotRead,   // text: detail
        FileTooLarge,   // number: maximum bytes
        ImageTooLarge,  // number: pixels
        SoundTooLong,   // number: seconds
        Unsupported,    // text: the recognised format
        NoDecoder,
        NoReadableAudio,
        NoSuchTrack,           // number: the index
        IncompatibleSegments,  // text: expected; other: found
        NotPossible,           // text: detail
        TooManyItems,          // count; number: maximum
        SaveFailed,
        NoOutputFolder,
        JobNotFound,
        JobFinished,
        JobRunning,
        VideoScope,
        Cancelled,
        HandleRefused,  // nested
        PickerRefused,  // nested
        PlanRefused,    // nested
        ReadyText,      // text, shown as it is
        WorkRefused,    // nested
        StateUnavailable,
    };
    Code code = Code::StateUnavailable;
    std::string text{};   // an already translated fragment, or the ready text
    std::string other{};  // IncompatibleSegments: found
    std::uint64_t number = 0;
    std::uint64_t count = 0;  // TooManyItems: carried for the caller, never shown
    std::variant<std::monostate, HandleError, PickerError, PlanError, app_work::WorkError> nested{};

    [[nodiscard]] static MediaError of(Code code, std::string text = {}) {
        return MediaError{.code = code, .text = std::move(text)};
    }
    [[nodiscard]] static MediaError with_number(Code code, std::uint64_t number) {
        return MediaError{.code = code, .number = number};
    }

    // The sentence. Numbers are plain decimal integers; FileTooLarge shows whole MiB,
    // ImageTooLarge whole millions of pixels, SoundTooLong whole hours, all rounded down.
    [[nodiscard]] Message message() const;
    [[nodiscard]] std::string into_message() && { return render(message()); }
    friend bool operator==(const MediaError&, const MediaError&) = default;
};

// A video failure as a media error: NotPossible around the video error's whole sentence.
[[nodiscard]] MediaError media_error_from_video(VideoError error);

}  // namespace zelvo::apps::media
