#pragma once
// The desktop's rectangle: screen pixels in virtual-desktop coordinates, signed 32-bit.
#include <cstdint>

#include "core/json_table.hpp"

namespace zelvo::desktop {

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Written in this key order; read as an object or [left, top, width, height], skipping
// keys it does not know.
constexpr auto json_record(json::For<Rect>) {
    using json::field;
    return json::record("Rect", field("left", &Rect::left), field("top", &Rect::top), field("width", &Rect::width),
                        field("height", &Rect::height))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

}  // namespace zelvo::desktop
