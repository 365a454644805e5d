#pragma once
// The two picture functions of the virtual camera's samples, on NV12 buffers (the Y plane,
// width x height bytes, then height / 2 rows of width bytes of U, V pairs; video range).
// Both write the whole destination and allocate nothing.
#include <cstdint>
#include <string_view>

namespace zelvo::vcam {

// The card shown when no fresh frame is there: black, a grey diagonal cross, a centred box
// whose border changes brightness every 15 frames, and "NO SIGNAL" in a 5 x 7 font.
void draw_no_signal(std::uint8_t* picture, std::uint32_t width, std::uint32_t height, std::uint64_t counter);

// Sets the Y bytes of every set cell of the text's glyphs, each cell `cell` pixels square;
// cells that start outside the plane are skipped.
void draw_glyph_text(std::uint8_t* luma, std::uint32_t width, std::uint32_t height, std::u16string_view text,
                     std::uint32_t left, std::uint32_t top, std::uint32_t cell, std::uint8_t value);

// Fits the source picture into the destination keeping its aspect ratio, centred on even
// coordinates, with black bars (nearest neighbour). Does nothing when a size is 0.
void scale_nv12(const std::uint8_t* source, std::uint32_t source_width, std::uint32_t source_height,
                std::uint8_t* destination, std::uint32_t destination_width, std::uint32_t destination_height);

}  // namespace zelvo::vcam
