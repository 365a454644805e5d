// Fuzz target of the signed envelope that carries the update channel and the game and
// feature-pack catalogues. The first byte picks what the rest is: even, an envelope read as
// it stands under a fixed accepted key (its key made once): the envelope reader, the key
// lookup and the signature checks see any bytes, and a refusal carries a text; odd, a body
// as it is once its signature verified, read the way each reader behind the signature reads
// it: the update manifest with its header and window checks and the release it offers, the
// game catalogue with its validation and the pack catalogue. Signing each body here instead
// would spend most of the time on the curve and find nothing more. Built with libFuzzer under
// clang; otherwise it replays the files named on its command line.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/json_read.hpp"
#include "modules/feature_packs/pack_documents.hpp"
#include "modules/games/game_catalog.hpp"
#include "modules/updates/release_gates.hpp"
#include "modules/updates/signed_envelope.hpp"
#include "modules/updates/versions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using namespace zelvo;

const updates::AcceptedKeys& accepted() {
    static const updates::AcceptedKeys keys = [] {
        const auto key = crypto::Ed25519PrivateKey::from_seed(std::array<std::uint8_t, 32>{7}).value();
        const auto& raw = key.public_key().raw();
        return updates::AcceptedKeys{.key_ids = {"zelvo-fuzz-1"}, .keys = {{raw.begin(), raw.end()}}};
    }();
    return keys;
}

const updates::SemanticVersion& running() {
    static const auto version = updates::parse_semantic_version("1.2.0").value();
    return version;
}

void read_envelope(std::string_view envelope) {
    const auto& keys = accepted();
    const auto body = updates::verified_envelope_body(envelope, keys.key_ids, keys.keys);
    if (!body && body.error().text().empty()) std::abort();
}

void read_update_manifest(std::string_view body) {
    const auto manifest = json::read_text<updates::UpdateManifest>(body);
    if (!manifest) return;
    if (const auto header = updates::check_manifest_header(*manifest); !header) {
        if (header.error().code().empty()) std::abort();
        return;
    }
    // The first hour of 2026-12-28, inside the seeds' window.
    (void)updates::check_manifest_window(manifest->generated_at, manifest->expires_at, updates::channel_window_days,
                                         {.seconds = 1'798'416'000});
    (void)updates::pick_update_release(*manifest, running(), running(), 19045);
}

void read_bodies(std::string_view body) {
    read_update_manifest(body);
    if (const auto catalog = json::read_text<games::GameCatalogManifest>(body))
        (void)games::validate_game_catalog(*catalog);
    (void)json::read_text<feature_packs::RemoteCatalogue>(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) read_envelope(rest);
    else read_bodies(rest);
    return 0;
}
