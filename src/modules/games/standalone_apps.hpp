#pragma once
// The standalone apps the hub knows (games and tools that run as programs of their own), where
// their installers put them, and the finding of one installation: at a compiled location,
// checked against its payload manifest, or as a managed game through its current.json.
// Everything here reads; nothing is created, moved or deleted. The roots are read afresh for
// every request.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/unique_fd.hpp"
#include "modules/games/standalone_payload.hpp"

namespace zelvo::platform {
class Environment;
class KnownFolders;
}  // namespace zelvo::platform

namespace zelvo::games {

enum class InstallRoot { ProgramFiles, LocalAppData };

struct InstallLocation {
    InstallRoot root;
    std::vector<std::string> segments;  // below the root; the last is the executable's name
};

// Which payload check a found executable goes through.
enum class PayloadFamily { None, Classics, PackGame, SeriesGame, EngineAssembly };

struct StandaloneApp {
    std::string id;  // a module id, compared whole and byte for byte
    std::string display_name;
    std::vector<InstallLocation> locations;  // tried in order; none for a managed-only game
    std::optional<std::string> title_key;    // names the game in the running message
    std::optional<std::string> page_slug;    // the host of its public page
    PayloadFamily family = PayloadFamily::None;
    bool managed = false;  // one of the games the hub installs itself
    // Known to the lookup by id only (the eye tracker, the desktop shell): no public page.
    bool lookup_only = false;
};

// The prefix of the maker's game series (as the module registry names its games); the id's
// rest is the game's slug.
inline constexpr std::string_view series_prefix = "com.zelvo.corvex.";

// The app table, in its fixed order.
[[nodiscard]] std::span<const StandaloneApp> standalone_apps();

// A game of the series: "Zelvo <title>", at LocalAppData Programs/ZelvoVellmoor/<slug>/Zelvo-<slug>.exe.
[[nodiscard]] StandaloneApp series_game(std::string_view slug, std::string_view title);
// A game of the second family: com.zelvo.<slug>, "Zelvo <word>", at LocalAppData
// Programs/ZelvoGames/<slug>/Zelvo<Word>.exe (the word without accents); its page is the word.
[[nodiscard]] StandaloneApp family_game(std::string_view slug, std::string_view word, std::string_view plain_word);

inline constexpr std::string_view unknown_app_text = "Jogo standalone Zelvo desconhecido.";

// The row with that id in `apps`, or the unknown-app text in the person's language.
[[nodiscard]] std::expected<const StandaloneApp*, std::string> find_standalone_app(std::span<const StandaloneApp> apps,
                                                                                   std::string_view id);

// The folders the locations are under; either may be absent. LOCALAPPDATA and ProgramFiles
// from the environment take precedence; without LOCALAPPDATA the local application-data
// folder comes from the known folders. ProgramFiles has no counterpart here.
struct InstallRoots {
    std::optional<std::filesystem::path> program_files{};
    std::optional<std::filesystem::path> local_app_data{};
};
[[nodiscard]] InstallRoots read_install_roots(const platform::Environment& environment,
                                              const platform::KnownFolders& folders);
// The managed games' root, <local application data>/Zelvo/games: the one folder the install
// controller writes and the library reads. None without a local application-data folder.
[[nodiscard]] std::optional<std::filesystem::path> managed_games_root(const InstallRoots& roots);

// An installation found and checked: the canonical path of its executable, that executable
// opened (never through a link), and for a managed game whether its release is an unsigned
// development payload.
struct InstallFound {
    std::filesystem::path executable;
    UniqueFd program;
    bool dev_unsigned = false;
};
struct KnownFoldersUnavailable {};
struct NotInstalled {};
struct InstallFailed {
    std::string text;  // already in the user's words
};
using InstallProbe = std::variant<InstallFound, KnownFoldersUnavailable, NotInstalled, InstallFailed>;

// Finds the app at its locations (then as a managed game, for one), and checks what it finds,
// hashing the payload with HashContent::Yes.
[[nodiscard]] InstallProbe locate_installation(const StandaloneApp& app, const InstallRoots& roots, HashContent hash,
                                               const PayloadDescriptors& descriptors = built_in_payload_descriptors());

// The managed game's active release under <local app data>/Zelvo/games/<id>, as its
// current.json names it.
[[nodiscard]] InstallProbe read_managed_installation(std::string_view id, const InstallRoots& roots);

// One file of an install folder as its listing shows it.
struct FolderStamp {
    std::string name{};
    std::uint64_t size = 0;
    std::optional<std::int64_t> created{};   // nanoseconds since the epoch, where the file system keeps it
    std::optional<std::int64_t> modified{};  // nanoseconds since the epoch
    friend auto operator<=>(const FolderStamp&, const FolderStamp&) = default;
};
using FolderFingerprint = std::vector<FolderStamp>;

// The sorted stamps of the files beside the app's first present location, or none (no such
// location, a folder that cannot be listed, an app without locations). Files are not opened.
[[nodiscard]] std::optional<FolderFingerprint> stamp_install_folder(const StandaloneApp& app,
                                                                    const InstallRoots& roots);

}  // namespace zelvo::games
