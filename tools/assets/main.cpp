// zelvo-asset-pack: the build step that embeds the interface.
//
//   zelvo-asset-pack OUTPUT FOLDER
//       packs every file under FOLDER into OUTPUT (brotli streams, script hashes, pages);
//       on failure prints why, removes OUTPUT and exits 1, so the build stops.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "tools/assets/asset_pack.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: zelvo-asset-pack OUTPUT FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path output = argv[1];
    auto fail = [&](std::string_view why) {
        std::fprintf(stderr, "zelvo-asset-pack: %.*s\n", static_cast<int>(why.size()), why.data());
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return 1;
    };
    auto files = zelvo::assets::collect(argv[2]);
    if (!files) return fail(files.error());
    if (files->empty()) return fail("the interface folder holds no file");
    auto blob = zelvo::assets::pack(std::move(*files));
    if (!blob) return fail(blob.error());
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob->data()), static_cast<std::streamsize>(blob->size()));
    out.close();
    if (!out) return fail("cannot write " + output.string());
    return 0;
}
