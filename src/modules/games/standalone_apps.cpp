/*
 * Builds the table of standalone apps once, then answers where one of them is installed and
 * whether what was found passes its checks. The table joins compiled rows with games taken from
 * the module registry. A lookup goes from the app's row to its candidate paths below the install
 * roots, then to a link and canonical-path check, then to the payload check of the app's family;
 * the result carries the executable already opened. Apps without locations, and managed games not
 * found at theirs, are looked up through the current.json record instead. Roots come in as
 * arguments, so the table is the one piece of state kept between calls.
 */
#include "modules/games/standalone_apps.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "core/file_ops.hpp"
#include "core/json.hpp"
#include "core/message.hpp"
#include "core/paths.hpp"
#include "modules/games/game_catalog.hpp"
#include "modules/games/game_install_controller.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "services/i18n/i18n.hpp"
#include "services/modules/module_catalogue.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;

// In bytes: a current.json of exactly 131072 bytes is still read, one byte more is refused.
constexpr std::uint64_t current_record_limit = 128 * 1024;

// The slug makes the id, the folder and the file name at once: "mines" becomes
// com.zelvo.classics.mines at Programs/ZelvoClassicos/mines/Zelvo-mines.exe, with page
// campo-minado. Changing a slug therefore changes where the game is looked for; title and
// page_slug can change without that.
struct ClassicRow {
    std::string_view slug;
    std::string_view display_name;
    const char* title;  // under shell.gameLibrary.title., or none
    std::string_view page_slug;
};

// The classic games, in the table's order.
constexpr ClassicRow classic_rows[] = {
    {"mines", "Campo Minado", "mines", "campo-minado"},
    {"klondike", "Solitário", "klondike", "solitario"},
    {"freecell", "FreeCell", nullptr, "freecell"},
    {"spider", "Spider", nullptr, "spider"},
    {"hearts", "Copas", "hearts", "copas"},
    {"pyramid", "Pirâmide", "pyramid", "piramide"},
    {"tripeaks", "TriPeaks", nullptr, "tripeaks"},
    {"pinball", "Pinball", nullptr, "pinball"},
    {"snake", "Cobra", "snake", "cobra"},
    {"sudoku", "Sudoku", nullptr, "sudoku"},
    {"mahjong", "Mahjong Solitaire", nullptr, "mahjong"},
    {"2048", "2048", nullptr, "2048"},
    {"nonograms", "Nonogramas", "nonograms", "nonogramas"},
    {"fifteen", "Puzzle de 15 peças", "fifteen", "puzzle-15"},
    {"peg", "Solitário de pinos", "peg", "pinos"},
    {"memory", "Memória", "memory", "memoria"},
    {"checkers", "Damas", "checkers", "damas"},
    {"dominoes", "Dominó", "dominoes", "domino"},
    {"reversi", "Reversi", nullptr, "reversi"},
    {"bisca", "Bisca", nullptr, "bisca"},
    {"sueca", "Sueca", nullptr, "sueca"},
    {"breakout", "Tijolos", "breakout", "tijolos"},
    {"pong", "Duelo de raquetes", "pong", "raquetes"},
    {"partition", "Dividir áreas", "partition", "dividir"},
    {"pipes", "Canalização", "pipes", "canalizacao"},
    {"ski", "Esqui", "ski", "esqui"},
    {"sokoban", "Caixas", "sokoban", "caixas"},
    {"code", "Código secreto", "code", "codigo-secreto"},
    {"battleships", "Batalha Naval", "battleships", "batalha-naval"},
    {"tic-tac-toe", "Jogo do Galo", "ticTacToe", "jogo-do-galo"},
    {"chess", "Xadrez", "chess", "xadrez"},
    {"bubble-shooter", "Bolhas", "bubbleShooter", "bolhas"},
};

// The managed games with a compiled location, and their executables.
struct ManagedRow {
    // Completes "com.zelvo." to the module id and also names the install folder below
    // Programs/ZelvoOriginais.
    std::string_view slug;
    std::string_view executable;
    PayloadFamily family;
};
constexpr ManagedRow located_managed_rows[] = {
    {"ferndale", "Fenmarch.exe", PayloadFamily::EngineAssembly},
    {"stormharbour", "Stormharbour.exe", PayloadFamily::PackGame},
    {"lanternfold", "Lanternfold.exe", PayloadFamily::PackGame},
    {"duskwater", "Duskwater.exe", PayloadFamily::PackGame},
    {"gullstone", "Gullstone.exe", PayloadFamily::PackGame},
    {"pinemoth", "Pinemoth.exe", PayloadFamily::PackGame},
    {"quillbright", "Quillbright.exe", PayloadFamily::PackGame},
    {"osprey-2d", "Osprey.exe", PayloadFamily::PackGame},
};
// These rows get no locations, so locate_installation goes straight to their current.json. The
// order matters: make_apps addresses one of them by its distance from the end.
constexpr std::string_view unlocated_managed_slugs[] = {"copperlane", "brindlemoor", "mossgarden", "saltmarsh",
                                                        "osprey-3d"};

// The one game of the second family without a compiled location or payload check.
constexpr std::string_view unlocated_family_slug = "riverlight";

// The module registry's name of a module: the games' titles are product data it holds.
std::string registry_name(std::string_view id) {
    // Without a registry, or for an id it lacks, the id itself becomes the name, so a row is still
    // made. The name is copied because the caller keeps it in the table.
    const auto& registry = modules::load_module_registry();
    const modules::ModuleDefinition* module = registry ? registry->find(id) : nullptr;
    return module != nullptr ? module->name : std::string(id);
}

// A Portuguese word without its accents, as the second family's file names write it.
std::string without_accents(std::string_view word) {
    // Each accented letter is matched as its whole UTF-8 sequence, so the text must hold composed
    // letters; a base letter followed by a combining mark is not matched.
    static constexpr std::pair<std::string_view, char> folded[] = {
        {"á", 'a'}, {"à", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"é", 'e'}, {"ê", 'e'}, {"í", 'i'},
        {"ó", 'o'}, {"ô", 'o'}, {"õ", 'o'}, {"ú", 'u'}, {"ç", 'c'}, {"Á", 'A'}, {"Â", 'A'},
        {"É", 'E'}, {"Í", 'I'}, {"Ó", 'O'}, {"Ô", 'O'}, {"Ú", 'U'}, {"Ç", 'C'}};
    std::string plain;
    while (!word.empty()) {
        // For "Balão", B, a and l are copied, the two bytes of ã become one a, and o is copied:
        // six bytes in, "Balao" out.
        const auto* match =
            std::ranges::find_if(folded, [&](const auto& pair) { return word.starts_with(pair.first); });
        if (match != std::end(folded)) {
            plain += match->second;
            word.remove_prefix(match->first.size());
        } else {
            // One byte is taken at a time, so a multi-byte letter outside the table comes through
            // unchanged over several rounds.
            plain += word.front();
            word.remove_prefix(1);
        }
    }
    return plain;
}

// The resource the engine-assembly game is checked by, beside its executable.
constexpr std::string_view engine_assembly_resource = "Fenmarch_Data/Managed/Assembly-CSharp.dll";

// Copies each segment into a string of its own. Callers pass views of local strings such as
// `program`, which are gone once the row is built.
InstallLocation at(InstallRoot root, std::initializer_list<std::string_view> segments) {
    InstallLocation location{root, {}};
    for (const std::string_view segment : segments) location.segments.emplace_back(segment);
    return location;
}

// Sets just the id, name and locations. Family stays None and both flags false, so a caller must
// set what differs, and a forgotten family means check_payload merely opens the file.
StandaloneApp own_app(std::string_view id, std::string_view name, std::vector<InstallLocation> locations) {
    StandaloneApp app;
    app.id = std::string(id);
    app.display_name = std::string(name);
    app.locations = std::move(locations);
    return app;
}

// The series and the second family as the module registry lists them ("Zelvo <title>"), but
// for the rows already `known`.
void add_registry_games(std::vector<StandaloneApp>& apps, const std::vector<StandaloneApp>& known) {
    const auto& registry = modules::load_module_registry();
    // A registry that did not load adds nothing; the compiled rows still make a usable table.
    if (!registry) return;
    constexpr std::string_view zelvo = "Zelvo ";
    constexpr std::string_view maker = "com.zelvo.";
    for (const modules::ModuleDefinition& module : registry->modules) {
        const std::string_view id = module.id;
        // The name must start with "Zelvo " because the title is cut from it by that length
        // further down.
        if (module.runtime_kind != modules::RuntimeKind::StandaloneGame || !module.name.starts_with(zelvo)) continue;
        // The maker prefix must be there before it is cut off to get the slug. Classics are left
        // out here because classic_rows describes them.
        if (!id.starts_with(maker) || id.starts_with("com.zelvo.classics.")) continue;
        // A compiled row wins over the registry's entry for the same id, so its own locations and
        // flags stay in force.
        if (std::ranges::find(known, id, &StandaloneApp::id) != known.end()) continue;
        const std::string_view title = std::string_view(module.name).substr(zelvo.size());
        // Has to be asked before the general case: series ids start with the maker prefix too, and
        // would otherwise yield a slug such as "corvex.vale" and the wrong folder.
        if (id.starts_with(series_prefix)) {
            apps.push_back(series_game(id.substr(series_prefix.size()), title));
        } else if (const std::string_view slug = id.substr(maker.size()); slug == unlocated_family_slug) {
            // Keeps the full registry name and takes no location, so the lookup of this game goes
            // by its managed record.
            StandaloneApp app = own_app(id, module.name, {});
            app.page_slug = std::string(slug);
            apps.push_back(std::move(app));
        } else {
            // For id com.zelvo.balao named "Zelvo Balão", the slug is balao, the title "Balão" and
            // the plain word "Balao". The row then points to
            // Programs/ZelvoGames/balao/ZelvoBalao.exe, while the person sees the accented name.
            apps.push_back(family_game(slug, title, without_accents(title)));
        }
    }
}

// Both roots, Program Files first, with the same folders below each unless told otherwise.
std::vector<InstallLocation> both_roots(std::initializer_list<std::string_view> segments) {
    return {at(InstallRoot::ProgramFiles, segments), at(InstallRoot::LocalAppData, segments)};
}

// Row order is part of the result: the lookup rows must be the last two when the registry games
// are inserted, and one title key is set by position.
std::vector<StandaloneApp> make_apps() {
    using enum InstallRoot;
    std::vector<StandaloneApp> apps;
    // The first location that exists decides in locate_installation, so the order of the list is a
    // preference. Here the per-user copy sits below a Programs folder.
    apps.push_back(own_app("com.zelvo.karaoke", "Zelvo Karaoke",
                           {at(ProgramFiles, {"Zelvo Games", "Zelvo Karaoke", "ZelvoKaraoke.exe"}),
                            at(LocalAppData, {"Programs", "Zelvo Games", "Zelvo Karaoke", "ZelvoKaraoke.exe"})}));
    apps.push_back(own_app("com.zelvo.cinderhoof", "Cinderhoof",
                           {at(ProgramFiles, {"Zelvo Games", "Cinderhoof", "Cinderhoof.exe"}),
                            at(LocalAppData, {"Programs", "Zelvo Games", "Cinderhoof", "Cinderhoof.exe"}),
                            at(LocalAppData, {"Programs", "@cinderhoofdesktop", "Cinderhoof.exe"})}));
    // both_roots puts the same folders directly under each root, so the per-user path is
    // LocalAppData/THISTLEDOWN/THISTLEDOWN.exe, with no Programs level.
    apps.push_back(own_app("com.zelvo.thistledown", "THISTLEDOWN!", both_roots({"THISTLEDOWN", "THISTLEDOWN.exe"})));
    apps.push_back(own_app("com.zelvo.mirewhistle", "MIREWHISTLE!", both_roots({"MIREWHISTLE", "MIREWHISTLE.exe"})));
    apps.push_back(own_app("com.zelvo.companions-game", "Zelvo Velumar", both_roots({"VELUMAR", "VELUMAR.exe"})));
    // Applies to the row just pushed; a row added in between would receive the key instead.
    apps.back().title_key = "shell.gameLibrary.title.companions";
    for (const ManagedRow& row : located_managed_rows) {
        const std::string id = "com.zelvo." + std::string(row.slug);
        StandaloneApp app = own_app(id, registry_name(id),
                                    {at(LocalAppData, {"Programs", "ZelvoOriginais", row.slug, row.executable})});
        app.family = row.family;
        app.managed = true;
        apps.push_back(std::move(app));
    }
    for (const std::string_view slug : unlocated_managed_slugs) {
        const std::string id = "com.zelvo." + std::string(slug);
        StandaloneApp app = own_app(id, registry_name(id), {});
        app.managed = true;
        apps.push_back(std::move(app));
    }
    // The last two rows at this point are saltmarsh and osprey-3d, so size() - 2 is saltmarsh.
    // Reordering or extending unlocated_managed_slugs, or pushing a row before this line, moves
    // the key to another game.
    apps[apps.size() - 2].title_key = "shell.gameLibrary.title.saltmarsh";
    for (const ClassicRow& row : classic_rows) {
        const std::string program = "Zelvo-" + std::string(row.slug) + ".exe";
        StandaloneApp app = own_app("com.zelvo.classics." + std::string(row.slug), row.display_name,
                                    {at(LocalAppData, {"Programs", "ZelvoClassicos", row.slug, program})});
        // The key is not always the slug: tic-tac-toe uses ticTacToe. Rows with a null title keep
        // title_key empty.
        if (row.title != nullptr) app.title_key = "shell.gameLibrary.title." + std::string(row.title);
        app.page_slug = std::string(row.page_slug);
        app.family = PayloadFamily::Classics;
        apps.push_back(std::move(app));
    }
    // The per-user location comes first here, the reverse of the desktop shell below, so with both
    // present the per-user copy is the one examined.
    StandaloneApp eye_tracker = own_app("com.zelvo.eye-tracker", "Zelvo Eye Tracker",
                                        {at(LocalAppData, {"Programs", "Zelvo Eye Tracker", "ZelvoOcellan.exe"}),
                                         at(ProgramFiles, {"Zelvo Eye Tracker", "ZelvoOcellan.exe"})});
    eye_tracker.lookup_only = true;
    apps.push_back(std::move(eye_tracker));
    StandaloneApp desktop_shell =
        own_app("com.zelvo.stream", "Zelvo Corvane",
                {at(ProgramFiles, {"Zelvo Corvane", "corvane-desktop-shell.exe"}),
                 at(LocalAppData, {"Programs", "Zelvo Corvane", "corvane-desktop-shell.exe"})});
    desktop_shell.lookup_only = true;
    apps.push_back(std::move(desktop_shell));
    // The series and the second family go before the two rows known only by id.
    std::vector<StandaloneApp> listed;
    // Runs after both lookup rows are pushed, so that `known` contains their ids too and the
    // registry cannot list them a second time. The new rows gather in a separate vector, which
    // leaves `known` unchanged during the walk.
    add_registry_games(listed, apps);
    // end() - 2 is the eye tracker's row, so the order becomes compiled games, registry games, eye
    // tracker, desktop shell. The strings are moved, and `listed` is not used afterwards.
    apps.insert(apps.end() - 2, std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    return apps;
}

// The system's own message fills the "error" placeholder of the translated text.
std::string with_error(std::string_view key, const std::error_code& error) {
    return render(Message::key(std::string(key), {{"error", error.message()}}));
}

InstallProbe failed(std::string_view key) { return InstallFailed{render(Message::key(std::string(key)))}; }

InstallProbe failed(std::string_view key, const std::error_code& error) {
    return InstallFailed{with_error(key, error)};
}

// For text that a payload check has already worded; passing it through the key-based overloads
// would treat a sentence as a message key.
InstallProbe failed_with_text(std::string text) { return InstallFailed{std::move(text)}; }

// What a family answers for a build it does not know, in the person's language.
std::unexpected<std::string> unrecognised() {
    return std::unexpected(i18n::translate_source_text(unrecognised_payload_text));
}

// Points into `roots`, so the result lives as long as that object; null means the root is absent.
// A value other than ProgramFiles is taken as LocalAppData, so a third InstallRoot would need a
// case here.
const fs::path* root_folder(const InstallRoots& roots, InstallRoot root) {
    const auto& folder = root == InstallRoot::ProgramFiles ? roots.program_files : roots.local_app_data;
    return folder ? &*folder : nullptr;
}

// Segments must be relative names: appending an absolute one with /= would discard the root.
fs::path location_path(const fs::path& root, const InstallLocation& location) {
    fs::path path = root;
    for (const std::string& segment : location.segments) path /= segment;
    return path;
}

// ENOENT alone counts as absent. Something like ENOTDIR or a refused permission is another error,
// which callers report as a failure and not as "not installed".
bool not_found(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

// Can recognise a link only when `info` describes the entry itself and not the link's target.
bool is_link_or_folder(const struct stat& info) { return S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode); }

// The payload check of the app's family, on its canonical executable.
PayloadCheck check_payload(const StandaloneApp& app, const fs::path& executable, HashContent hash,
                           const PayloadDescriptors& descriptors) {
    // The display name doubles as the product handed to the payload check, so editing a title in
    // the tables also changes what is passed there.
    const GamePayload pack{.module_id = app.id, .product = app.display_name, .label = game_label};
    // The id prefix is tested before the family, so a series game gets series_label and the
    // series_games list whatever its family field says.
    if (app.id.starts_with(series_prefix)) {
        GamePayload series = pack;
        series.label = series_label;
        series.descriptor = find_descriptor(descriptors.series_games, app.id);
        // Without a descriptor there is nothing to compare with, so the answer is given before the
        // file is touched.
        if (series.descriptor == nullptr) return unrecognised();
        return verify_pck_payload(executable, series, hash);
    }
    switch (app.family) {
        case PayloadFamily::PackGame: {
            GamePayload game = pack;
            game.descriptor = find_descriptor(descriptors.pack_games, app.id);
            if (game.descriptor == nullptr) return unrecognised();
            return verify_pck_payload(executable, game, hash);
        }
        case PayloadFamily::EngineAssembly: {
            GamePayload game = pack;
            game.descriptor = find_descriptor(descriptors.engine_games, app.id);
            // This family is tied to one id, because engine_assembly_resource names that game's
            // own data folder. A second engine-assembly game needs its own resource path as well
            // as a table row.
            if (app.id != "com.zelvo.ferndale" || game.descriptor == nullptr) return unrecognised();
            return verify_game_payload(executable, game, hash, engine_assembly_resource);
        }
        case PayloadFamily::Classics:
            return verify_classics_payload(executable, app.id, hash, find_descriptor(descriptors.classics, app.id));
        // Series rows normally returned above through their id prefix; what arrives here is a row
        // with no payload check, such as Zelvo Karaoke.
        case PayloadFamily::SeriesGame:
        case PayloadFamily::None: break;
    }
    // No check: the executable is still opened here, so the file found is the file started.
    auto opened = file_ops::open_regular(AT_FDCWD, executable, O_NOFOLLOW);
    if (!opened)
        return std::unexpected(with_error("backend.standaloneGames.standaloneExecutableCouldNot", opened.error()));
    return std::move(opened->fd);
}

// `own` holds the candidate's attributes from the caller, and `location` is needed again to
// rebuild the expected path. The steps go from cheap to costly: the payload, which may be hashed,
// is read last.
InstallProbe verify_candidate(const StandaloneApp& app, const fs::path& root, const InstallLocation& location,
                              const fs::path& candidate, const struct stat& own, HashContent hash,
                              const PayloadDescriptors& descriptors) {
    if (is_link_or_folder(own)) return failed("backend.standaloneGames.allowListedStandaloneEntry");
    std::error_code error;
    // The root itself may be reached through a link; resolving it first lets the comparison below
    // concern just the folders beneath it.
    const fs::path canonical_root = fs::canonical(root, error);
    if (error) return failed("backend.standaloneGames.knownStandaloneAppRoot", error);
    fs::path canonical = fs::canonical(candidate, error);
    if (error) return failed("backend.standaloneGames.standaloneExecutableCouldNot", error);
    // Being inside the root is not enough: the resolved path must equal the root plus the listed
    // segments. If Programs were a link to another folder under the same root, the first test
    // would pass and the second would fail.
    if (!path_is_within(canonical_root, canonical) || canonical != location_path(canonical_root, location))
        return failed("backend.standaloneGames.standaloneInstallationMovedOutside");
    auto program = check_payload(app, canonical, hash, descriptors);
    if (!program) return failed_with_text(std::move(program).error());
    // The path and the descriptor leave together, so the caller holds the file that check_payload
    // opened.
    return InstallFound{std::move(canonical), std::move(*program)};
}

// A SHA-256 digest is 32 bytes, hence 64 digits. Upper-case digits are refused, so a digest has
// one spelling.
bool is_lower_hex(std::string_view text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One path component: no separator, drive colon, nor "." or "..".
bool is_single_component(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos && name != "." && name != "..";
}

// Gives null both for a missing key and for a value that is not a string. The pointer leads into
// the parsed document and ends with it.
const std::string* string_at(const json::Value& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

// Holds copies, because the parsed document is gone when read_active_release returns.
struct ActiveRelease {
    std::string release_dir;
    std::string entrypoint;
    bool dev_unsigned = false;
};

// The record's active release, NotInstalled when it names none, or the failure.
std::variant<ActiveRelease, InstallProbe> read_active_release(const fs::path& record, std::string_view id) {
    auto file = file_ops::open_file(record, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!file) return failed("backend.standaloneGames.managedInstallationRecordCould2");
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        const auto count = file_ops::read_some(file->get(), buffer, sizeof buffer);
        if (!count) return failed("backend.standaloneGames.managedInstallationRecordCould2");
        // A read of zero bytes is the end of the file; an empty record leaves `text` empty and is
        // left to the parser.
        if (*count == 0) break;
        text.append(buffer, *count);
        // Checked after each block, so an oversized file stops the loop at most one 16 KiB buffer
        // past the limit, without being read whole.
        if (text.size() > current_record_limit) return failed("backend.standaloneGames.managedInstallationRecordIs2");
    }
    auto document = json::parse(text);
    if (!document) return failed("backend.standaloneGames.managedInstallationRecordIs3");
    const json::Value& root = document->value();
    const auto schema = root.is_object() ? root.find("schemaVersion") : root.end();
    const std::string* game = root.is_object() ? string_at(root, "gameId") : nullptr;
    // schemaVersion must be the integer 1: "1", 1.0 and -1 are all refused. The gameId must equal
    // the requested id, so a record copied from another game's folder is not accepted.
    if (schema == root.end() || !schema->is_number_unsigned() || schema->get<std::uint64_t>() != 1 || game == nullptr ||
        *game != id)
        return failed("backend.standaloneGames.managedInstallationRecordDoes");
    const auto active = root.find("active");
    // Only a missing "active" means not installed. An "active" that is null or another non-object
    // leaves the three pointers below null and ends as a failure.
    if (active == root.end()) return InstallProbe(NotInstalled{});
    const std::string* release = active->is_object() ? string_at(*active, "releaseDirName") : nullptr;
    const std::string* entrypoint = active->is_object() ? string_at(*active, "entrypoint") : nullptr;
    const std::string* payload = active->is_object() ? string_at(*active, "payloadSha256") : nullptr;
    if (release == nullptr || entrypoint == nullptr || payload == nullptr || !is_lower_hex(*payload))
        return failed("backend.standaloneGames.managedInstallationRecordDoes2");
    // Both values become parts of a path. A release such as "1.2.0" is one folder name; "a/b" or
    // ".." would lead away from the versions folder.
    if (!is_single_component(*release) || !validate_game_entrypoint(*entrypoint))
        return failed("backend.standaloneGames.managedInstallationRecordIs4");
    // Optional: a missing "trust", or another value, leaves dev_unsigned false and does not make
    // the record invalid.
    const std::string* trust = string_at(*active, "trust");
    return ActiveRelease{*release, *entrypoint, trust != nullptr && *trust == "dev-unsigned"};
}

std::optional<std::int64_t> nanoseconds(const statx_timestamp& time) {
    // 2 s and 5 ns give 2000000005. Signed 64 bits of nanoseconds reach from about the year 1677
    // to 2262.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::span<const StandaloneApp> standalone_apps() {
    // Built at the first call and kept until the program ends, so returned spans stay valid. A
    // registry change after that call does not show in the table.
    static const std::vector<StandaloneApp> apps = make_apps();
    return apps;
}

// The id must begin with series_prefix, since check_payload picks the series check by that prefix.
StandaloneApp series_game(std::string_view slug, std::string_view title) {
    const std::string program = "Zelvo-" + std::string(slug) + ".exe";
    StandaloneApp app = own_app(std::string(series_prefix) + std::string(slug), "Zelvo " + std::string(title),
                                {at(InstallRoot::LocalAppData, {"Programs", "ZelvoVellmoor", slug, program})});
    app.page_slug = std::string(slug);
    app.family = PayloadFamily::SeriesGame;
    return app;
}

StandaloneApp family_game(std::string_view slug, std::string_view word, std::string_view plain_word) {
    const std::string program = "Zelvo" + std::string(plain_word) + ".exe";
    StandaloneApp app = own_app("com.zelvo." + std::string(slug), "Zelvo " + std::string(word),
                                {at(InstallRoot::LocalAppData, {"Programs", "ZelvoGames", slug, program})});
    std::string page(plain_word);
    // Lowers ASCII letters alone, which is why it works on the word without accents: "Balao" gives
    // the page "balao", while the file name keeps its capital. Bytes outside A to Z stay as they
    // are.
    std::ranges::transform(page, page.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    app.page_slug = std::move(page);
    app.family = PayloadFamily::PackGame;
    return app;
}

std::expected<const StandaloneApp*, std::string> find_standalone_app(std::span<const StandaloneApp> apps,
                                                                     std::string_view id) {
    const auto found = std::ranges::find(apps, id, &StandaloneApp::id);
    if (found == apps.end()) return std::unexpected(i18n::translate_source_text(unknown_app_text));
    // The pointer leads into the storage behind `apps`, so it must not outlive that. Ids are
    // unique in use by position: with duplicates the first row would be returned.
    return &*found;
}

InstallRoots read_install_roots(const platform::Environment& environment, const platform::KnownFolders& folders) {
    InstallRoots roots;
    // An unset variable leaves the root empty, and locate_installation then passes over the
    // locations below it.
    if (auto value = environment.get("ProgramFiles")) roots.program_files = fs::path(*value);
    if (auto value = environment.get("LOCALAPPDATA")) {
        roots.local_app_data = fs::path(*value);
    } else if (auto folder = folders.local_app_data()) {
        roots.local_app_data = std::move(*folder);
    }
    return roots;
}

std::optional<fs::path> managed_games_root(const InstallRoots& roots) {
    if (!roots.local_app_data) return std::nullopt;
    return *roots.local_app_data / "Zelvo" / "games";
}

InstallProbe locate_installation(const StandaloneApp& app, const InstallRoots& roots, HashContent hash,
                                 const PayloadDescriptors& descriptors) {
    // With no location there is nothing to try, whether or not the row is marked managed.
    if (app.locations.empty()) return read_managed_installation(app.id, roots);
    // Tells two empty outcomes apart: a root was known and held nothing, or no listed root was
    // known.
    bool tried = false;
    for (const InstallLocation& location : app.locations) {
        const fs::path* root = root_folder(roots, location.root);
        if (root == nullptr) continue;
        const fs::path candidate = location_path(*root, location);
        const auto own = own_attributes(candidate);
        if (!own && not_found(own.error())) {
            tried = true;
            continue;
        }
        // An entry that exists but cannot be examined ends the search. Moving on could report a
        // copy in the second root while the first one's state is unknown.
        if (!own) return failed("backend.standaloneGames.standaloneInstallationCouldNot", own.error());
        // The first entry present is final: if its check fails, that failure is the answer and
        // later locations are not tried.
        return verify_candidate(app, *root, location, candidate, *own, hash, descriptors);
    }
    // Goes by the id and not by app.managed, and comes before `tried` is consulted, so a managed
    // game missing from its compiled location can still be found through its record.
    if (is_managed_game_id(app.id)) return read_managed_installation(app.id, roots);
    // With ProgramFiles unset and LOCALAPPDATA set but empty of the app, `tried` is true and the
    // answer is NotInstalled; with both unset it is KnownFoldersUnavailable.
    if (tried) return NotInstalled{};
    return KnownFoldersUnavailable{};
}

// Works in two rounds: first the record is checked and read, then the executable it names goes
// through the same kind of checks. A missing record and a missing executable both mean
// NotInstalled; other problems are failures with their own text.
InstallProbe read_managed_installation(std::string_view id, const InstallRoots& roots) {
    const std::optional<fs::path> games = managed_games_root(roots);
    if (!games) return KnownFoldersUnavailable{};
    // Has a value here, because managed_games_root returns a path only when local_app_data is set.
    const fs::path& local = *roots.local_app_data;
    const fs::path game_folder = *games / std::string(id);
    const fs::path record = game_folder / "current.json";
    const auto own = own_attributes(record);
    if (!own && not_found(own.error())) return NotInstalled{};
    if (!own) return failed("backend.standaloneGames.managedInstallationRecordCould");
    if (is_link_or_folder(*own)) return failed("backend.standaloneGames.managedInstallationRecordIs");
    const auto record_walk = has_reparse_point_between(local, record);
    // A walk that could not be completed is treated like one that met a reparse point.
    if (!record_walk || *record_walk) return failed("backend.standaloneGames.managedInstallationContainsReparse");

    auto read = read_active_release(record, id);
    if (auto* probe = std::get_if<InstallProbe>(&read)) return std::move(*probe);
    // Refers into `read`, which therefore has to stay in place until the function returns.
    const ActiveRelease& active = std::get<ActiveRelease>(read);
    fs::path executable = game_folder / "versions" / active.release_dir;
    std::string entrypoint = active.entrypoint;
    // The record may write its entrypoint with backslashes. A POSIX path takes a backslash as part
    // of a name, so "bin\game.exe" would be looked for as one file if it were not turned into
    // bin/game.exe.
    std::ranges::replace(entrypoint, '\\', '/');
    executable /= fs::path(entrypoint);

    const auto program = own_attributes(executable);
    if (!program && not_found(program.error())) return NotInstalled{};
    if (!program) return failed("backend.standaloneGames.managedExecutableCouldNot");
    if (is_link_or_folder(*program)) return failed("backend.standaloneGames.managedEntryIsNot");
    // Starts at the game's folder, as the first walk already began higher up, at the local
    // application-data folder.
    const auto program_walk = has_reparse_point_between(game_folder, executable);
    if (!program_walk || *program_walk) return failed("backend.standaloneGames.managedExecutableContainsReparse");
    std::error_code error;
    const fs::path canonical_folder = fs::canonical(game_folder, error);
    if (error) return failed("backend.standaloneGames.managedGamesRootCould");
    fs::path canonical = fs::canonical(executable, error);
    if (error) return failed("backend.standaloneGames.managedExecutableCouldNot");
    // Compares resolved paths on both sides; a resolved executable against an unresolved folder
    // would differ whenever a parent folder is itself a link.
    if (!path_is_within(canonical_folder, canonical))
        return failed("backend.standaloneGames.managedInstallationIsOutside");
    auto opened = file_ops::open_regular(AT_FDCWD, canonical, O_NOFOLLOW);
    if (!opened) return failed("backend.standaloneGames.managedExecutableCouldNot");
    return InstallFound{std::move(canonical), std::move(opened->fd), active.dev_unsigned};
}

std::optional<FolderFingerprint> stamp_install_folder(const StandaloneApp& app, const InstallRoots& roots) {
    for (const InstallLocation& location : app.locations) {
        const fs::path* root = root_folder(roots, location.root);
        if (root == nullptr) continue;
        const fs::path path = location_path(*root, location);
        // Unlike locate_installation, this passes over a location on any error, not just a missing
        // file, and goes on to the next one.
        if (!own_attributes(path)) continue;
        if (!path.has_parent_path()) return std::nullopt;
        const fs::path folder = path.parent_path();
        auto opened = file_ops::open_file(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!opened) return std::nullopt;
        // If this fails, `opened` still owns the descriptor and closes it on return. After success
        // closedir closes it, so `opened` has to let go or it would be closed twice.
        DIR* listing = ::fdopendir(opened->get());
        if (listing == nullptr) return std::nullopt;
        (void)opened->release();  // the listing owns it now
        FolderFingerprint stamps;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct statx info {};
            // Looks the name up relative to the open folder and does not follow a link. A file
            // that vanished since readdir named it is left out, and the rest of the listing goes
            // on.
            if (::statx(::dirfd(listing), entry->d_name, AT_SYMLINK_NOFOLLOW,
                        STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0)
                continue;
            if (S_ISDIR(info.stx_mode) || S_ISLNK(info.stx_mode)) continue;
            FolderStamp stamp;
            stamp.name = std::string(name);
            stamp.size = info.stx_size;
            // The mask says which times the file system really supplied; an unset bit leaves the
            // field empty, which compares differently from a time of zero.
            if ((info.stx_mask & STATX_BTIME) != 0) stamp.created = nanoseconds(info.stx_btime);
            if ((info.stx_mask & STATX_MTIME) != 0) stamp.modified = nanoseconds(info.stx_mtime);
            stamps.push_back(std::move(stamp));
        }
        ::closedir(listing);
        // readdir promises no order, so two listings of an unchanged folder are comparable only
        // once sorted. Names are unique within a folder, so the name decides the order.
        std::ranges::sort(stamps);
        return stamps;
    }
    return std::nullopt;
}

}  // namespace zelvo::games
