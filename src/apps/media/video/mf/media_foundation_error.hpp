#pragma once
// The one error of every call into the media platform (platform/media_io.hpp), with the
// platform's status value, for named calls the call's name, the platform's own description
// of the failure, and its user texts. A person reads the description, never the status or
// the call.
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
    std::string_view call{};    // CallFailed: a static name
    std::string text{};         // Message
    std::string description{};  // CallFailed, WriterMissing: the platform's words; empty when it gave none

    [[nodiscard]] static MediaFoundationError platform_missing(HResult hresult) {
        return {Kind::PlatformMissing, hresult};
    }
    [[nodiscard]] static MediaFoundationError com_setup_failed(HResult hresult) {
        return {Kind::ComSetupFailed, hresult};
    }
    [[nodiscard]] static MediaFoundationError call_failed(HResult hresult, std::string_view call,
                                                          std::string description = {}) {
        return {Kind::CallFailed, hresult, call, {}, std::move(description)};
    }
    [[nodiscard]] static MediaFoundationError writer_missing(HResult hresult, std::string description = {}) {
        return {Kind::WriterMissing, hresult, {}, {}, std::move(description)};
    }
    [[nodiscard]] static MediaFoundationError message_text(std::string text) {
        return {Kind::Message, 0, {}, std::move(text)};
    }
    // A failure of the port: CallFailed with the call's name and the platform's description.
    [[nodiscard]] static MediaFoundationError from(const platform::media::Failure& failure) {
        return call_failed(failure.status, failure.call, failure.description);
    }

    [[nodiscard]] Message message() const;
    friend bool operator==(const MediaFoundationError&, const MediaFoundationError&) = default;
};

// The platform's description of a failure, or the translated "no reason given" when it gave
// none: the {reason} of the texts that report it.
[[nodiscard]] std::string failure_reason(const std::string& description);

}  // namespace zelvo::apps::media
