#pragma once
// The one error of every call into the media platform (platform/media_io.hpp), with the
// platform's status value and, for named calls, the call's name, and its user texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/message.hpp"
#include "platform/media_io.hpp"

namespace zelvo::apps::media {

using HResult = platform::media::Status;

struct MediaFoundationError {
    // The order is the variant's number; VideoError keeps it when it wraps the error.
    enum class Kind : std::uint8_t {
        PlatformMissing,  // the platform could not be started, or the reader's output type built
        ComSetupFailed,   // the thread could not be prepared
        CallFailed,       // a named call failed
        WriterMissing,    // a writing step without a call name failed
        Message,          // a finished user text
    };
    Kind kind = Kind::CallFailed;
    HResult hresult = 0;
    std::string_view call{};  // CallFailed: a static name
    std::string text{};       // Message

    [[nodiscard]] static MediaFoundationError platform_missing(HResult hresult) {
        return {Kind::PlatformMissing, hresult};
    }
    [[nodiscard]] static MediaFoundationError com_setup_failed(HResult hresult) {
        return {Kind::ComSetupFailed, hresult};
    }
    [[nodiscard]] static MediaFoundationError call_failed(HResult hresult, std::string_view call) {
        return {Kind::CallFailed, hresult, call};
    }
    [[nodiscard]] static MediaFoundationError writer_missing(HResult hresult) { return {Kind::WriterMissing, hresult}; }
    [[nodiscard]] static MediaFoundationError message_text(std::string text) {
        return {Kind::Message, 0, {}, std::move(text)};
    }
    // A failure of the port: CallFailed with the call's name.
    [[nodiscard]] static MediaFoundationError from(const platform::media::Failure& failure) {
        return call_failed(failure.status, failure.call);
    }

    [[nodiscard]] Message message() const;
    friend bool operator==(const MediaFoundationError&, const MediaFoundationError&) = default;
};

// The status value's symbolic name ("E_FAIL"), or "HRESULT desconhecido" outside the table.
[[nodiscard]] std::string_view hresult_name(HResult hresult);
// "0x" and the value as 8 upper-case hexadecimal digits ("0x80004005").
[[nodiscard]] std::string hresult_code(HResult hresult);

}  // namespace zelvo::apps::media
