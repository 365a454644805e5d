#pragma once
// The one error of the desktop module's model. Every state operation, planner and capture
// refuses with it; the command that ends with it answers message() rendered as its text.
#include <cstdint>
#include <string>

#include "core/message.hpp"

namespace zelvo::desktop {

struct DesktopError {
    // The order is the error's number.
    enum class Kind : std::uint8_t {
        NotInspected,
        NotFound,           // a window, a token that is no window, or a layout plan id
        ScreenNotObserved,  // text: the monitor key
        ProfileMissing,
        Protected,       // text: the reason
        Changed,         // first: expected revision; second: actual revision
        WindowsRefused,  // text: the reason (also the store's or the watchdog's text)
        Text,            // text: a finished text, shown as it is
        Unsupported,     // text: the reason
        InternalState,
        TooMany,  // first: the count; second: the maximum
    };
    Kind kind = Kind::InternalState;
    std::string text{};
    // Carried for whoever inspects the error in the backend; only TooMany's maximum is shown.
    std::uint64_t first = 0;
    std::uint64_t second = 0;

    [[nodiscard]] static DesktopError of(Kind kind, std::string text = {}) { return {kind, std::move(text)}; }
    [[nodiscard]] static DesktopError changed(std::uint64_t expected, std::uint64_t actual) {
        return {Kind::Changed, {}, expected, actual};
    }
    [[nodiscard]] static DesktopError too_many(std::uint64_t count, std::uint64_t maximum) {
        return {Kind::TooMany, {}, count, maximum};
    }

    // Never fails; the carried texts were translated when the error was made.
    [[nodiscard]] Message message() const;
    friend bool operator==(const DesktopError&, const DesktopError&) = default;
};

}  // namespace zelvo::desktop
