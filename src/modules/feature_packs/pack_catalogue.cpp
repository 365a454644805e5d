#include "modules/feature_packs/pack_catalogue.hpp"

#include <algorithm>
#include <set>

#include "services/i18n/i18n.hpp"

namespace zelvo::feature_packs {
namespace {

using Kind = FeaturePackError::Kind;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

FeaturePackError catalogue_error(std::string_view key) { return pack_error_keyed(Kind::InvalidCatalogue, key); }

std::string_view window_key(updates::WindowVerdict verdict) {
    using enum updates::WindowVerdict;
    switch (verdict) {
        case GeneratedAtUnreadable: return "backend.featurePacks.detailInvalidGeneratedAt";
        case ExpiresAtUnreadable: return "backend.featurePacks.detailInvalidExpiresAt";
        case GeneratedInFuture: return "backend.featurePacks.detailCatalogueFromFuture";
        case Expired: return "backend.featurePacks.detailCatalogueExpired";
        case WindowInvalid: return "backend.featurePacks.detailInvalidValidityWindow";
        case Valid: break;
    }
    return {};
}

// A valid version no higher than the shell's, in SemVer precedence with build metadata
// counting above none.
bool shell_may_install(std::string_view minimum) {
    const auto wanted = updates::parse_semantic_version(minimum);
    const auto shell = updates::parse_semantic_version(shell_version);
    return wanted && shell && updates::compare_versions(*wanted, *shell) <= 0;
}

bool sizes_in_range(const RemotePack& pack) {
    return pack.archive_size_bytes >= 1 && pack.archive_size_bytes <= max_archive_bytes &&
           pack.expanded_size_bytes >= 1 && pack.expanded_size_bytes <= max_expanded_bytes && pack.file_count >= 1 &&
           pack.file_count <= max_file_count;
}

}  // namespace

bool is_sha256_text(std::string_view text) { return text.size() == 64 && std::ranges::all_of(text, is_hex_digit); }

std::expected<void, FeaturePackError> validate_catalogue(const RemoteCatalogue& catalogue, updates::UtcInstant now,
                                                         std::string_view hub_base_url) {
    if (catalogue.schema_version != 1 || catalogue.channel != "stable")
        return std::unexpected(catalogue_error("backend.featurePacks.invalidSchemaOrChannel"));
    if (!is_sha256_text(catalogue.revision))
        return std::unexpected(catalogue_error("backend.featurePacks.invalidMetadata"));
    const auto window =
        updates::check_manifest_window(catalogue.generated_at, catalogue.expires_at, catalogue_window_days, now);
    if (window != updates::WindowVerdict::Valid) return std::unexpected(catalogue_error(window_key(window)));
    std::set<std::string, std::less<>> accepted;
    for (const RemotePack& pack : catalogue.packs) {
        const auto built_in = built_in_pack(pack.id);
        if (!built_in) return std::unexpected(FeaturePackError{Kind::UnknownPack});
        if (auto declared = check_pack_declaration(pack, *built_in, hub_base_url); !declared) return declared;
        if (!accepted.insert(pack.id).second)
            return std::unexpected(catalogue_error("backend.featurePacks.detailDuplicatePack"));
    }
    return {};
}

std::expected<void, FeaturePackError> check_pack_declaration(const RemotePack& pack, const BuiltInPack& built_in,
                                                             std::string_view hub_base_url) {
    const bool declared = pack.entry_key == built_in.entry_key &&
                          updates::parse_semantic_version(pack.version).has_value() &&
                          shell_may_install(pack.minimum_shell_version) && is_sha256_text(pack.archive_sha256) &&
                          sizes_in_range(pack) && pack.capabilities.size() == built_in.capabilities.size() &&
                          capabilities_equal(pack.capabilities, built_in.capabilities);
    if (!declared)
        return std::unexpected(
            FeaturePackError{Kind::InvalidCatalogue,
                             i18n::translate_with("backend.featurePacks.invalidDeclarationFor", {{"id", pack.id}})});
    auto url = pack_archive_url(pack, hub_base_url);
    if (!url) return std::unexpected(std::move(url).error());
    return {};
}

std::expected<std::string, FeaturePackError> pack_archive_url(const RemotePack& pack, std::string_view hub_base_url) {
    const std::string_view path = pack.archive_path;
    const std::string folder = "v1/packs/" + pack.id + "/";
    const std::string ending = pack.archive_sha256 + ".zelvopack";
    const bool safe = path.starts_with(folder) && !path.starts_with('/') && !path.contains("..") &&
                      path.find_first_of(std::string_view("#?\\\0", 4)) == std::string_view::npos &&
                      path.ends_with(ending);
    if (!safe) return std::unexpected(catalogue_error("backend.featurePacks.invalidPackPath"));
    return std::string(hub_base_url) + "/" + std::string(path);
}

}  // namespace zelvo::feature_packs
