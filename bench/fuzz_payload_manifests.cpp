// Fuzz target of the readers of the games' and feature packs' payload documents, which arrive
// from the catalogue servers and inside downloaded archives: any bytes, read as a game
// catalogue, a feature-pack catalogue, a pack entry, a pack archive's manifest and a pack's
// activation record, give a record or one non-empty failure text, never a crash. A record that
// reads is written (the activation record as its file holds it) and reads back the same; a
// game catalogue that reads is validated, and every path an archive manifest names is judged
// by the archive entry rules. Built with libFuzzer under clang; otherwise it replays the files
// named on its command line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_write.hpp"
#include "modules/feature_packs/pack_documents.hpp"
#include "modules/games/game_catalog.hpp"
#include "modules/games/payload_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The record `parse` reads from `text`, checked to come back the same from its written form.
template <class Parse>
auto expect_round_trip(Parse parse, std::string_view text) {
    const auto read = parse(text);
    if (!read) {
        if (read.error().empty()) std::abort();
        return read;
    }
    const auto written = zelvo::json::write_compact(zelvo::json::to_value(*read));
    if (!written) std::abort();
    const auto again = parse(*written);
    if (!again || !(*again == *read)) std::abort();
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto catalog = expect_round_trip(games::parse_game_catalog, text))
        (void)games::validate_game_catalog(*catalog);
    (void)expect_round_trip(feature_packs::parse_remote_catalogue, text);
    (void)expect_round_trip(feature_packs::parse_remote_pack, text);
    if (const auto manifest = expect_round_trip(feature_packs::parse_archive_manifest, text))
        for (const auto& file : manifest->files) {
            const auto verdict = games::check_archive_entry_name(file.path);
            if (!verdict && verdict.error().empty()) std::abort();
        }
    if (const auto state = expect_round_trip(feature_packs::parse_activation_state, text)) {
        const auto again = feature_packs::parse_activation_state(feature_packs::activation_state_json(*state));
        if (!again || !(*again == *state)) std::abort();
    }
    return 0;
}
