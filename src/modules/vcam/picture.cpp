#include "modules/vcam/picture.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace zelvo::vcam {
namespace {

constexpr std::uint8_t black = 16;
constexpr std::uint8_t neutral_chroma = 128;
constexpr std::uint8_t cross_grey = 62;
constexpr std::uint8_t bright = 235;
constexpr std::uint8_t dim = 190;

using Glyph = std::array<std::uint8_t, 7>;

const Glyph* glyph_of(char16_t character) {
    static constexpr Glyph n{0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11};
    static constexpr Glyph o{0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
    static constexpr Glyph s{0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E};
    static constexpr Glyph i{0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x1F};
    static constexpr Glyph g{0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F};
    static constexpr Glyph a{0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
    static constexpr Glyph l{0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F};
    switch (character) {
        case u'N': return &n;
        case u'O': return &o;
        case u'S': return &s;
        case u'I': return &i;
        case u'G': return &g;
        case u'A': return &a;
        case u'L': return &l;
        default: return nullptr;
    }
}

// Columns [from, to) of row `row`, clipped to the width.
void fill_row(std::uint8_t* luma, std::uint32_t width, std::uint32_t row, std::uint32_t from, std::uint32_t to,
              std::uint8_t value) {
    to = std::min(to, width);
    if (from < to) std::memset(luma + std::size_t(row) * width + from, value, to - from);
}

void fill_rect(std::uint8_t* luma, std::uint32_t width, std::uint32_t height, std::uint32_t left, std::uint32_t top,
               std::uint32_t right, std::uint32_t bottom, std::uint8_t value) {
    for (std::uint32_t row = top; row < std::min(bottom, height); ++row) fill_row(luma, width, row, left, right, value);
}

// floor(k x from / to) for k = 0, 1, 2, ... without a division per step.
struct Stepper {
    Stepper(std::uint32_t from, std::uint32_t to) : whole(from / to), part(from % to), divisor(to) {}
    void next() {
        index += whole;
        remainder += part;
        if (remainder >= divisor) {
            ++index;
            remainder -= divisor;
        }
    }
    std::uint32_t index = 0;
    std::uint32_t remainder = 0;
    std::uint32_t whole, part, divisor;
};

void fill_background(std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    const std::size_t luma = std::size_t(width) * height;
    std::memset(picture, black, luma);
    std::memset(picture + luma, neutral_chroma, luma / 2);
}

}  // namespace

void draw_glyph_text(std::uint8_t* luma, std::uint32_t width, std::uint32_t height, std::u16string_view text,
                     std::uint32_t left, std::uint32_t top, std::uint32_t cell, std::uint8_t value) {
    std::uint32_t x = left;
    for (char16_t character : text) {
        if (const Glyph* glyph = glyph_of(character)) {
            for (std::uint32_t r = 0; r < 7; ++r)
                for (std::uint32_t c = 0; c < 5; ++c) {
                    if (!((*glyph)[r] & (1u << (4 - c)))) continue;
                    const std::uint32_t cell_left = x + c * cell;
                    const std::uint32_t cell_top = top + r * cell;
                    if (cell_left >= width || cell_top >= height) continue;
                    fill_rect(luma, width, height, cell_left, cell_top, cell_left + cell, cell_top + cell, value);
                }
        }
        x += 6 * cell;
    }
}

void draw_no_signal(std::uint8_t* picture, std::uint32_t w, std::uint32_t h, std::uint64_t counter) {
    fill_background(picture, w, h);

    const std::uint32_t t = std::max(std::min(w, h) / 80, 2u);
    const std::uint32_t d = std::max(h - 1, 1u);
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto x = static_cast<std::uint32_t>(std::uint64_t(w - 1) * y / d);
        for (std::uint32_t centre : {x, w - 1 - x}) {
            const std::uint32_t start = centre > t ? centre - t : 0;
            if (start < w) fill_row(picture, w, y, start, start + 2 * t + 1, cross_grey);
        }
    }

    const std::uint32_t s = std::max(std::min(w / 58, h / 13), 1u);
    const std::uint32_t pad = std::max(2 * s, 2u);
    const std::uint32_t bw = std::min(53 * s + 2 * pad, w);
    const std::uint32_t bh = std::min(7 * s + 2 * pad, h);
    const std::uint32_t bx = (w - bw) / 2;
    const std::uint32_t by = (h - bh) / 2;
    fill_rect(picture, w, h, bx, by, bx + bw, by + bh, black);

    const std::uint8_t border = (counter / 15) % 2 ? bright : dim;
    fill_rect(picture, w, h, bx, by, bx + bw, by + 1, border);
    fill_rect(picture, w, h, bx, by + bh - 1, bx + bw, by + bh, border);
    fill_rect(picture, w, h, bx, by, bx + 1, by + bh, border);
    fill_rect(picture, w, h, bx + bw - 1, by, bx + bw, by + bh, border);

    draw_glyph_text(picture, w, h, u"NO SIGNAL", (w - 53 * s) / 2, (h - 7 * s) / 2, s, bright);
}

void scale_nv12(const std::uint8_t* source, std::uint32_t sw, std::uint32_t sh, std::uint8_t* destination,
                std::uint32_t dw, std::uint32_t dh) {
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
    const double k = std::min(double(dw) / sw, double(dh) / sh);
    auto fitted = [k](std::uint32_t size, std::uint32_t limit) {
        auto out = static_cast<std::uint32_t>(size * k) & ~1u;
        out = std::max(out, 2u);
        return out > limit ? limit & ~1u : out;
    };
    const std::uint32_t ow = fitted(sw, dw);
    const std::uint32_t oh = fitted(sh, dh);
    const std::uint32_t off_x = ((dw - ow) / 2) & ~1u;
    const std::uint32_t off_y = ((dh - oh) / 2) & ~1u;
    fill_background(destination, dw, dh);

    for (std::uint32_t i = 0; i < oh; ++i) {
        const std::uint8_t* from = source + std::uint64_t(i) * sh / oh * sw;
        std::uint8_t* to = destination + std::size_t(off_y + i) * dw + off_x;
        Stepper column(sw, ow);
        for (std::uint32_t j = 0; j < ow; ++j, column.next()) to[j] = from[column.index];
    }
    const std::uint8_t* source_chroma = source + std::size_t(sw) * sh;
    std::uint8_t* destination_chroma = destination + std::size_t(dw) * dh;
    const std::uint32_t half_oh = oh / 2, half_ow = ow / 2;
    for (std::uint32_t i = 0; i < half_oh; ++i) {
        const std::uint8_t* from = source_chroma + std::size_t(i * (sh / 2) / half_oh) * sw;
        std::uint8_t* to = destination_chroma + std::size_t(off_y / 2 + i) * dw + off_x;
        Stepper column(sw / 2, half_ow);
        for (std::uint32_t n = 0; n < half_ow; ++n, column.next()) {
            to[2 * n] = from[2 * column.index];
            to[2 * n + 1] = from[2 * column.index + 1];
        }
    }
}

}  // namespace zelvo::vcam
