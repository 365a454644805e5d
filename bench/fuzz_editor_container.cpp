// Fuzz target of the editor's container reader, which reads files that arrive from
// elsewhere: any bytes, read as a container of each kind, give a container or one error,
// never a crash; a container it gives has a content whose digest its manifest names and
// assets whose ids are their digests. Built with libFuzzer under clang; otherwise it replays
// the files named on its command line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/editor/native_container.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo::editor;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto kind : {EditorKind::Document, EditorKind::Sheet}) {
        const auto read = read_native_container(bytes, kind);
        if (!read) continue;
        if (sha256_hex(read->content) != read->manifest.content_sha256) std::abort();
        for (const auto& asset : read->assets)
            if (asset.id != sha256_hex(asset.bytes)) std::abort();
    }
    return 0;
}
