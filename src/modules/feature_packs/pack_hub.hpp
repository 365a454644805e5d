#pragma once
// The feature packs on the hub's web service: the signed catalogue (fetched, size-capped and
// verified under the build's catalogue key) and a pack's archive streamed to disk. Blocking;
// nothing of an answer is kept.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "modules/feature_packs/pack_documents.hpp"
#include "modules/feature_packs/pack_error.hpp"
#include "modules/updates/updates.hpp"

namespace zelvo::feature_packs {

inline constexpr std::string_view pack_user_agent = "Zelvo/0.4.0 feature-pack/1";
inline constexpr std::size_t download_piece_bytes = 256 * 1024;

// The catalogue key this build trusts, as standard base64 text (empty in the reference
// build; ZELVO_TEST_FEATURE_PACKS_KEY replaces it in the test tree).
[[nodiscard]] std::string catalogue_key_text();

// GET <hub>/v1/channels/stable.json, at most 2 MiB, then the envelope under the one key.
[[nodiscard]] std::expected<RemoteCatalogue, FeaturePackError> fetch_catalogue(const updates::HubHttpClient& client,
                                                                               std::string_view hub_base_url,
                                                                               std::string_view key_text);

// Bytes received so far, after each piece written.
using DownloadProgress = std::function<void(std::uint64_t received)>;

// GET the pack's archive into `partial`, created new: a declared length other than the
// catalogue's, more bytes than it or fewer are refused; the file is flushed and kept
// whatever happens.
[[nodiscard]] std::expected<void, FeaturePackError> download_archive(const updates::HubHttpClient& client,
                                                                     const RemotePack& pack,
                                                                     std::string_view hub_base_url,
                                                                     const std::filesystem::path& partial,
                                                                     const DownloadProgress& progress);

}  // namespace zelvo::feature_packs
