#pragma once
// One picture converted for an image batch: the encoded file, its final size and the notices
// the conversion composed for the item (translated; nothing shows them yet).
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::apps::media {

struct ImageConversion {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::string> notes;
};

}  // namespace zelvo::apps::media
