// The NO SIGNAL card and the NV12 fitting.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "modules/vcam/frames.hpp"
#include "modules/vcam/picture.hpp"

namespace zelvo::vcam {
namespace {

struct Picture {
    std::uint32_t width, height;
    std::vector<std::uint8_t> bytes;
    Picture(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0)
        : width(w), height(h), bytes(nv12_bytes(w, h), fill) {}
    std::uint8_t y(std::uint32_t x, std::uint32_t row) const { return bytes[std::size_t(row) * width + x]; }
    std::uint8_t uv(std::uint32_t byte, std::uint32_t row) const {
        return bytes[std::size_t(width) * height + std::size_t(row) * width + byte];
    }
};

TEST(NoSignal, DrawsTheCardAt1280x720) {
    Picture card(1280, 720, 0xAA);
    draw_no_signal(card.bytes.data(), 1280, 720, 0);
    EXPECT_EQ(card.y(18, 0), 62);  // the cross: 19 pixels wide from column 0
    EXPECT_EQ(card.y(19, 0), 16);
    EXPECT_EQ(card.y(1270, 0), 62);  // the other diagonal, clipped at the right edge
    EXPECT_EQ(card.y(1269, 0), 16);
    EXPECT_EQ(card.y(168, 100), 62);  // row 100: centres 177 and 1102
    EXPECT_EQ(card.y(167, 100), 16);
    EXPECT_EQ(card.y(1111, 100), 62);
    EXPECT_EQ(card.y(1112, 100), 16);
    EXPECT_EQ(card.y(13, 239), 190);  // box 1254 x 242 at (13, 239), border 190
    EXPECT_EQ(card.y(13 + 1253, 239 + 241), 190);
    EXPECT_EQ(card.y(12, 239), 16);
    EXPECT_EQ(card.y(14, 240), 16);
    EXPECT_EQ(card.y(57, 283), 235);  // the first cell of "N", 22 pixels square at (57, 283)
    EXPECT_EQ(card.y(57 + 21, 283 + 21), 235);
    EXPECT_EQ(card.y(57 + 22, 283), 16);
    EXPECT_EQ(card.uv(0, 0), 128);
    EXPECT_EQ(card.bytes.back(), 128);
}

TEST(NoSignal, BorderBlinksEvery15Frames) {
    const struct {
        std::uint64_t counter;
        std::uint8_t border;
    } cases[] = {{0, 190}, {14, 190}, {15, 235}, {29, 235}, {30, 190}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        Picture card(1280, 720);
        draw_no_signal(card.bytes.data(), 1280, 720, c.counter);
        EXPECT_EQ(card.y(640, 239), c.border);
    }
}

TEST(NoSignal, TinyPicturesStayInsideTheirBuffer) {
    for (auto [w, h] : {std::pair{2u, 2u}, std::pair{52u, 6u}, std::pair{1920u, 1080u}, std::pair{2u, 1080u}}) {
        SCOPED_TRACE(w);
        Picture card(w, h);  // the sanitizer catches a write past the end
        draw_no_signal(card.bytes.data(), w, h, 0);
    }
    Picture card(2, 2);
    draw_no_signal(card.bytes.data(), 2, 2, 0);
    EXPECT_EQ(card.y(0, 0), 190);  // the box covers the picture; no text
}

TEST(ScaleNv12, FitsWithEvenBars) {
    const struct {
        std::uint32_t sw, sh, dw, dh, ow, oh, x, y;
    } cases[] = {
        {640, 480, 1280, 720, 960, 720, 160, 0},
        {1920, 1080, 640, 480, 640, 360, 0, 60},
        {1280, 720, 642, 480, 642, 360, 0, 60},
        {64, 32, 64, 32, 64, 32, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh);
        Picture source(c.sw, c.sh, 200);
        Picture out(c.dw, c.dh, 0xAA);
        scale_nv12(source.bytes.data(), c.sw, c.sh, out.bytes.data(), c.dw, c.dh);
        EXPECT_EQ(out.y(c.x, c.y), 200);
        EXPECT_EQ(out.y(c.x + c.ow - 1, c.y + c.oh - 1), 200);
        if (c.x > 0) {
            EXPECT_EQ(out.y(c.x - 1, c.y), 16);
        }
        if (c.x + c.ow < c.dw) {
            EXPECT_EQ(out.y(c.x + c.ow, c.y), 16);
        }
        if (c.y > 0) {
            EXPECT_EQ(out.y(c.x, c.y - 1), 16);
        }
        if (c.y + c.oh < c.dh) {
            EXPECT_EQ(out.y(c.x, c.y + c.oh), 16);
        }
        EXPECT_EQ(out.uv(c.x, c.y / 2), 200);
        if (c.y > 0) {
            EXPECT_EQ(out.uv(c.x, c.y / 2 - 1), 128);
        }
    }
}

TEST(ScaleNv12, KeepsChromaPairsAndNearestRows) {
    Picture source(4, 2);
    for (std::uint32_t i = 0; i < 8; ++i) source.bytes[i] = static_cast<std::uint8_t>(i);
    source.bytes[8] = 1, source.bytes[9] = 2, source.bytes[10] = 3, source.bytes[11] = 4;
    Picture out(8, 4);
    scale_nv12(source.bytes.data(), 4, 2, out.bytes.data(), 8, 4);
    EXPECT_EQ(out.y(0, 0), 0);
    EXPECT_EQ(out.y(7, 0), 3);
    EXPECT_EQ(out.y(0, 3), 4);
    EXPECT_EQ(out.uv(0, 0), 1);
    EXPECT_EQ(out.uv(1, 0), 2);
    EXPECT_EQ(out.uv(6, 1), 3);
    EXPECT_EQ(out.uv(7, 1), 4);
    Picture untouched(8, 4, 0xAA);
    scale_nv12(source.bytes.data(), 0, 2, untouched.bytes.data(), 8, 4);
    EXPECT_EQ(untouched.bytes.front(), 0xAA);
}

// The fitting as a formula: every output byte from its source byte by division.
std::vector<std::uint8_t> fitted_by_formula(const Picture& source, std::uint32_t dw, std::uint32_t dh) {
    const std::uint32_t sw = source.width, sh = source.height;
    const double k = std::min(double(dw) / sw, double(dh) / sh);
    auto fit = [k](std::uint32_t size, std::uint32_t limit) {
        std::uint32_t out = std::max(static_cast<std::uint32_t>(size * k) & ~1u, 2u);
        return out > limit ? limit & ~1u : out;
    };
    const std::uint32_t ow = fit(sw, dw), oh = fit(sh, dh);
    const std::uint32_t x0 = ((dw - ow) / 2) & ~1u, y0 = ((dh - oh) / 2) & ~1u;
    Picture out(dw, dh, 16);
    std::fill(out.bytes.begin() + std::ptrdiff_t(dw * dh), out.bytes.end(), 128);
    for (std::uint32_t i = 0; i < oh; ++i)
        for (std::uint32_t j = 0; j < ow; ++j)
            out.bytes[std::size_t(y0 + i) * dw + x0 + j] =
                source.y(std::uint32_t(std::uint64_t(j) * sw / ow), std::uint32_t(std::uint64_t(i) * sh / oh));
    for (std::uint32_t i = 0; i < oh / 2; ++i)
        for (std::uint32_t n = 0; n < ow / 2; ++n)
            for (std::uint32_t byte = 0; byte < 2; ++byte)
                out.bytes[std::size_t(dw) * dh + std::size_t(y0 / 2 + i) * dw + x0 + 2 * n + byte] =
                    source.uv(2 * (n * (sw / 2) / (ow / 2)) + byte, i * (sh / 2) / (oh / 2));
    return out.bytes;
}

TEST(ScaleNv12, MatchesTheFormulaByteForByte) {
    const struct {
        std::uint32_t sw, sh, dw, dh;
    } cases[] = {{640, 480, 1280, 720}, {1920, 1080, 640, 480}, {1280, 720, 642, 480},
                 {2, 2, 1920, 1080},    {1918, 1078, 34, 22},   {66, 30, 64, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh);
        Picture source(c.sw, c.sh);
        for (std::size_t i = 0; i < source.bytes.size(); ++i)
            source.bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        Picture out(c.dw, c.dh, 0xAA);
        scale_nv12(source.bytes.data(), c.sw, c.sh, out.bytes.data(), c.dw, c.dh);
        EXPECT_TRUE(out.bytes == fitted_by_formula(source, c.dw, c.dh));
    }
}

}  // namespace
}  // namespace zelvo::vcam
