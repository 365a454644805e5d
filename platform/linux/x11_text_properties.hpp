#pragma once
// Text properties as X clients store them (STRING, COMPOUND_TEXT, UTF8_STRING, a locale's
// encoding), read as UTF-8 through Xlib's conversion, which knows every encoding of the ICCCM.
// Xlib needs a display of its own for that; it is opened at the first conversion.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct _XDisplay;

namespace zelvo::platform {

class X11TextProperties {
public:
    explicit X11TextProperties(std::string display);
    ~X11TextProperties();
    X11TextProperties(const X11TextProperties&) = delete;
    X11TextProperties& operator=(const X11TextProperties&) = delete;

    // The property's 8-bit items of the `encoding` atom as UTF-8, its items joined; none when
    // Xlib cannot read that encoding or no display answers.
    [[nodiscard]] std::optional<std::string> utf8(std::uint32_t encoding, std::string_view items);

private:
    std::string display_name_;
    std::mutex mutex_;
    _XDisplay* display_ = nullptr;
    bool opened_ = false;
};

}  // namespace zelvo::platform
