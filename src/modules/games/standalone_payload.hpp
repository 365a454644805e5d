#pragma once
// Whether a standalone game's folder holds exactly the build this hub knows: the manifest.json
// beside the executable against the compiled descriptor of the build, and the executable and
// one resource file on disk against both. Nothing is written.
//
// A check that passes gives the executable opened read-only without following a link: the
// file that was checked (and, with HashContent::Yes, hashed) is the file a launch starts,
// whatever its name leads to by then. A failure is one fixed text, in the person's language.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/unique_fd.hpp"

struct stat;

namespace zelvo::games {

// What the hub knows of one verified build; digests are 64 lower-case hexadecimal digits.
struct PayloadDescriptor {
    std::string module_id;
    std::string source_digest;  // the source tree's identity, compared as text, never computed
    std::string executable_digest;
    std::string resource_digest;
    std::uint64_t executable_size = 0;
    std::uint64_t resource_size = 0;
};

// The descriptors by family. The builds' values are product data that ships with the builds;
// until they are given the tables are empty and no compiled game is recognised.
struct PayloadDescriptors {
    std::vector<PayloadDescriptor> classics{};
    std::vector<PayloadDescriptor> pack_games{};
    std::vector<PayloadDescriptor> series_games{};
    std::vector<PayloadDescriptor> engine_games{};
};
[[nodiscard]] const PayloadDescriptors& built_in_payload_descriptors();

// The descriptor with exactly this module id, or none.
[[nodiscard]] const PayloadDescriptor* find_descriptor(std::span<const PayloadDescriptor> table,
                                                       std::string_view module_id);

// How the game variant's texts name the game, and the id prefix its game_id is cut from. The
// label is a name, or the pt-PT words of a catalogue entry that the refusal translates.
struct PayloadLabel {
    std::string_view id_prefix;
    std::string_view label;
};
inline constexpr PayloadLabel game_label{"com.zelvo.", "do jogo"};
inline constexpr PayloadLabel series_label{"com.zelvo.corvex.", "VELLMOOR"};

// Whether the two files are hashed too (launches) or only measured (status queries).
enum class HashContent { No, Yes };

using PayloadCheck = std::expected<UniqueFd, std::string>;

// Blocks read while hashing.
inline constexpr std::size_t payload_hash_block = 64 * 1024;

// The classic games: manifest schema 2 naming "Zelvo Classics", the pack file beside the
// executable, digests compared without regard to letter case.
[[nodiscard]] PayloadCheck verify_classics_payload(const std::filesystem::path& executable, std::string_view module_id,
                                                   HashContent hash, const PayloadDescriptor* descriptor);

// The other verified games: manifest schema 1 naming the app's display name, a resource given
// relative to the executable's folder ("/" between segments), digests compared byte for byte.
struct GamePayload {
    std::string_view module_id;
    std::string_view product;  // the app's display name
    const PayloadDescriptor* descriptor = nullptr;
    PayloadLabel label = game_label;
};
[[nodiscard]] PayloadCheck verify_game_payload(const std::filesystem::path& executable, const GamePayload& game,
                                               HashContent hash, std::string_view resource);
// The same with the resource named after the executable, its extension replaced by "pck".
[[nodiscard]] PayloadCheck verify_pck_payload(const std::filesystem::path& executable, const GamePayload& game,
                                              HashContent hash);

// The path's own attributes, never following a final link (a link is itself the answer).
[[nodiscard]] std::expected<struct stat, std::error_code> own_attributes(const std::filesystem::path& path);

// What a family answers when it has no descriptor for the id (the pt-PT text of a catalogue
// entry, translated where it is answered).
inline constexpr std::string_view unrecognised_payload_text =
    "Esta versão do Zelvo ainda não reconhece a instalação deste jogo.";

}  // namespace zelvo::games
