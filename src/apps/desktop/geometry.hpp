#pragma once
// The desktop's rectangle: screen pixels in virtual-desktop coordinates, signed 32-bit.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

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

// Sums and differences that stop at the 32-bit limits.
[[nodiscard]] constexpr std::int32_t sat_add(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}
[[nodiscard]] constexpr std::int32_t sat_sub(std::int32_t a, std::int32_t b) {
    const std::int64_t difference = std::int64_t{a} - b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(difference, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}
[[nodiscard]] constexpr std::int32_t right_edge(const Rect& rect) { return sat_add(rect.left, rect.width); }
[[nodiscard]] constexpr std::int32_t bottom_edge(const Rect& rect) { return sat_add(rect.top, rect.height); }

// How far two rectangles overlap along each axis; zero or less means they do not.
struct Overlap {
    std::int64_t width = 0;
    std::int64_t height = 0;
    [[nodiscard]] constexpr bool positive() const { return width > 0 && height > 0; }
    [[nodiscard]] constexpr std::uint64_t area() const {
        return positive() ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) : 0;
    }
};
[[nodiscard]] constexpr Overlap overlap_of(const Rect& a, const Rect& b) {
    return {std::int64_t{std::min(right_edge(a), right_edge(b))} - std::max(a.left, b.left),
            std::int64_t{std::min(bottom_edge(a), bottom_edge(b))} - std::max(a.top, b.top)};
}

// Among `areas`, the index of the one `rect` overlaps most, the later one on equal areas;
// none when it overlaps none.
[[nodiscard]] inline std::optional<std::size_t> largest_overlap(const std::vector<Rect>& areas, const Rect& rect) {
    std::optional<std::size_t> best;
    std::uint64_t best_area = 0;
    for (std::size_t at = 0; at < areas.size(); ++at) {
        const std::uint64_t area = overlap_of(areas[at], rect).area();
        if (area == 0 || area < best_area) continue;
        best = at;
        best_area = area;
    }
    return best;
}

}  // namespace zelvo::desktop
