// The link's test face in zelvo itself (link_test_face.hpp).
#include "apps/link/link_test_face.hpp"

#ifdef ZELVO_LINK_TEST_FACE
#include <fstream>
#include <iterator>
#include <string>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/logging.hpp"
#endif

namespace zelvo::apps::link {

// Lists the file as a whole arrival without copying it: the entry points at the named path itself,
// so a later save reads that same file.
void put_in_simulated_arrival([[maybe_unused]] LinkState& state) {
#ifdef ZELVO_LINK_TEST_FACE
    const auto named = state.environment().get("ZELVO_SIM_LINK_RECEIVED");
    if (!named || named->empty()) return;
    const std::filesystem::path path(*named);
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Reading through buffer iterators leaves the stream's state bits alone, so a file that could
    // not be opened is recognised here by its fail bit without the end bit.
    if (!file.good() && !file.eof()) {
        log_warn("the simulated arrival {} cannot be read", path.string());
        return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The id is fixed at 1 and `risky` keeps its default of false; an empty file is listed too,
    // with 0 bytes.
    TransferRegistryTestFace::receive(state, {.transfer_id = 1,
                                              .name = path.filename().string(),
                                              .bytes = bytes.size(),
                                              .digest = hex_lower(crypto::sha256({data, bytes.size()})),
                                              .stored_path = path});
#endif
}

}  // namespace zelvo::apps::link
