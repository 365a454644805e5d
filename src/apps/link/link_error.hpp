#pragma once
// The one error of every link operation, with the user's text for each case. Whatever the
// session hub or the work port gives as its reason, the user sees ConnectionFailed's text;
// the reason stays in `detail`, for diagnostics only.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "core/message.hpp"
#include "core/poisonable.hpp"

namespace zelvo::apps::link {

struct LinkError {
    enum class Code : std::uint8_t {
        NoOpenSession,
        SessionClosed,
        DeviceGone,
        TransferGone,
        ContentGone,
        ScopeRefused,
        NotAccepted,
        NoDestination,
        BadReceivedName,
        PresentationChanged,
        TooMany,           // requested, maximum
        ConnectionFailed,  // detail: the refusing side's own description
        ChunkFailed,       // text: the chunk error's sentence
        ServiceFailed,     // text: a store, plan, handle or picker sentence, already translated
        WriteFailed,
        InternalState,
    };
    Code code;
    std::uint64_t requested = 0;
    std::uint64_t maximum = 0;
    std::string text{};
    std::string detail{};
    std::string_view refusal{};  // the code of the service's refusal, when it has one

    [[nodiscard]] static LinkError of(Code code) { return LinkError{.code = code}; }
    [[nodiscard]] static LinkError too_many(std::uint64_t requested, std::uint64_t maximum) {
        return LinkError{.code = Code::TooMany, .requested = requested, .maximum = maximum};
    }
    [[nodiscard]] static LinkError connection_failed(std::string detail) {
        return LinkError{.code = Code::ConnectionFailed, .detail = std::move(detail)};
    }
    [[nodiscard]] static LinkError service_failed(std::string text) {
        return LinkError{.code = Code::ServiceFailed, .text = std::move(text)};
    }
    [[nodiscard]] static LinkError from(Poisoned) { return of(Code::InternalState); }

    [[nodiscard]] Message message() const;
    [[nodiscard]] std::string_view refusal_code() const { return refusal; }
    friend bool operator==(const LinkError&, const LinkError&) = default;
};

template <class T>
using LinkResult = std::expected<T, LinkError>;

// A plan step's text in the active locale; with an error, its {error} is the system's
// description of it.
[[nodiscard]] std::string step_text(std::string_view key);
[[nodiscard]] std::string step_text(std::string_view key, const std::error_code& error);

}  // namespace zelvo::apps::link
