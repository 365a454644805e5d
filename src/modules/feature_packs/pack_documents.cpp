#include "modules/feature_packs/pack_documents.hpp"

#include <limits>

#include "core/documents.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::feature_packs {
namespace {

template <class T>
std::expected<T, std::string> read_document(std::string_view text) {
    auto record = json::read_text<T>(text);
    if (!record) return std::unexpected(record.error().text());
    return std::move(*record);
}

}  // namespace

std::expected<RemoteCatalogue, std::string> parse_remote_catalogue(std::string_view text) {
    return read_document<RemoteCatalogue>(text);
}

std::expected<RemotePack, std::string> parse_remote_pack(std::string_view bytes) {
    return read_document<RemotePack>(bytes);
}

std::expected<ArchiveManifest, std::string> parse_archive_manifest(std::string_view bytes) {
    return read_document<ArchiveManifest>(bytes);
}

std::expected<ActivationState, std::string> parse_activation_state(std::string_view bytes) {
    return read_document<ActivationState>(bytes);
}

std::expected<std::string, std::error_code> read_pack_document(const std::filesystem::path& path) {
    auto bytes = read_limited(path, std::numeric_limits<std::uint64_t>::max() - 1);
    if (!bytes) return std::unexpected(bytes.error().code);
    return std::move(*bytes);
}

std::string activation_state_json(const ActivationState& state) {
    // Every text of the record came from a document read as UTF-8, so writing cannot fail.
    return json::write_pretty(json::to_value(state), 2).value_or(std::string{});
}

}  // namespace zelvo::feature_packs
