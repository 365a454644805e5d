#pragma once
// The folders a scan may look at: 1 to 8 absolute, existing folders, none of them a protected
// system folder or inside one (the pickers' list: this system's own folders and the Windows
// folders the environment names).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zelvo::platform {
class Environment;
}  // namespace zelvo::platform

namespace zelvo::duplicates {

inline constexpr std::size_t max_roots = 8;

// The first refusal: none, more than eight, a root that is not an absolute existing folder
// (links followed), a root in a protected folder.
[[nodiscard]] std::expected<void, std::string> validate_scan_roots(std::span<const std::filesystem::path> roots,
                                                                   const platform::Environment& environment);

// The folders a scan walks: each root as the folder it names with its links followed (a root
// that is a link is walked where it leads, and the proofs are made from there), checked again as
// validate_scan_roots checks, so a link into a protected folder is refused.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> resolve_scan_roots(
    std::span<const std::filesystem::path> roots, const platform::Environment& environment);

// Equal as paths: component by component, letter case significant, a trailing separator not
// counted.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zelvo::duplicates
