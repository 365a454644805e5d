/*
 * Converts a text property's raw bytes to UTF-8 through Xlib, on a display opened at the first
 * conversion and closed with the object, with one mutex held through the opening and the
 * conversion.
 */
#include "platform/linux/x11_text_properties.hpp"

#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zelvo::platform {

X11TextProperties::X11TextProperties(std::string display) : display_name_(std::move(display)) {}

X11TextProperties::~X11TextProperties() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<std::string> X11TextProperties::utf8(std::uint32_t encoding, std::string_view items) {
    const std::scoped_lock lock(mutex_);
    if (!opened_) {
        // Set before the attempt, so a display that fails to open is not tried again.
        opened_ = true;
        display_ = XOpenDisplay(display_name_.c_str());
    }
    if (display_ == nullptr) return std::nullopt;
    std::vector<unsigned char> value(items.begin(), items.end());
    // This zero byte is not counted in the property's length, and keeps the buffer non-empty for
    // an empty property.
    value.push_back(0);
    XTextProperty property{value.data(), encoding, 8, items.size()};
    char** list = nullptr;
    int count = 0;
    // A positive answer counts the characters Xlib could not convert and put a default in
    // for; the text is still read.
    if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) < 0) return std::nullopt;
    const std::unique_ptr<char*, decltype(&XFreeStringList)> owned(list, &XFreeStringList);
    std::string text;
    for (int at = 0; at < count; ++at) text += list[at];
    return text;
}

}  // namespace zelvo::platform
