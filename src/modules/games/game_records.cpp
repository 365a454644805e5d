/*
 * Reads and writes the two stored records of a managed game and builds the status the commands
 * answer from them. Writing turns a record into indented JSON and replaces the whole file. Reading
 * current.json goes from path and link tests through a size-limited read to parsing and then to
 * field checks, and the first fault ends it as state-io. state.json is read leniently: if it
 * cannot be read or parsed, the status keeps its defaults.
 */
#include "modules/games/game_records.hpp"

#include <algorithm>
#include <limits>

#include "core/documents.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/paths.hpp"
#include "modules/games/game_catalog.hpp"
#include "modules/games/game_install_controller.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;

// Counted in bytes, not characters: a name of 128 bytes passes and one of 129 does not.
constexpr std::size_t release_dir_name_max_bytes = 128;

template <class T>
std::expected<T, std::string> read_record(std::string_view bytes) {
    // The reader's error is reduced to its text here, so callers of the plain parsers do not
    // depend on the JSON error type.
    auto record = json::read_text<T>(bytes);
    if (!record) return std::unexpected(record.error().text());
    return std::move(*record);
}

template <class T>
std::string pretty(const T& document) {
    // Every text of a record came from a document read as UTF-8 or from this program, so
    // writing cannot fail.
    return json::write_pretty(json::to_value(document), 2).value_or(std::string{});
}

// Accepts one plain folder name, so that joining it to a parent cannot lead elsewhere: "1.2.0-a"
// passes, while "..", "a/b" and "c:x" do not.
bool is_release_dir_name(std::string_view name) {
    return !name.empty() && name.size() <= release_dir_name_max_bytes && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Checks the texts in order and reports the first bad one. Each fault has the same kind, state-io,
// so only the message tells them apart.
std::expected<void, GameInstallError> check_installed_ref(const InstalledRef& ref) {
    if (!updates::is_version_segment(ref.version))
        return std::unexpected(state_io("current.json names an illegal version"));
    if (!is_release_dir_name(ref.release_dir_name))
        return std::unexpected(state_io("current.json names an illegal release directory"));
    if (!is_hex_digest(ref.payload_sha256))
        return std::unexpected(state_io("current.json carries an illegal payload hash"));
    if (!validate_game_entrypoint(ref.entrypoint))
        return std::unexpected(state_io("current.json carries an illegal entrypoint"));
    return {};
}

}  // namespace

std::expected<GameCurrentDoc, std::string> parse_current_doc_plain(std::string_view bytes) {
    return read_record<GameCurrentDoc>(bytes);
}

std::expected<GameOpStateDoc, std::string> parse_op_state_doc(std::string_view bytes) {
    return read_record<GameOpStateDoc>(bytes);
}

std::string game_record_json(const GameCurrentDoc& document) { return pretty(document); }
std::string game_record_json(const GameOpStateDoc& document) { return pretty(document); }

std::expected<void, std::error_code> write_game_record(const fs::path& target, std::string_view bytes) {
    return write_through_process_temporary(target, bytes);
}

std::expected<void, std::error_code> write_game_current_doc(const fs::path& path, const GameCurrentDoc& document) {
    return write_game_record(path, game_record_json(document));
}

void write_game_op_state(const GameInstallController& controller, std::string_view game_id, GamePhase phase,
                         std::optional<std::string> staged_version, std::optional<std::string> last_error_code) {
    const auto path = controller.state_path(game_id);
    // An id outside the managed table has no folder, so nothing is written for it.
    if (!path) return;
    // The record is replaced whole, not merged: a call that leaves out the staged version or the
    // error code stores null over what an earlier phase wrote.
    const GameOpStateDoc document{.game_id = std::string(game_id),
                                  .phase = std::string(phase_text(phase)),
                                  .staged_version = std::move(staged_version),
                                  .last_error_code = std::move(last_error_code)};
    (void)write_game_record(*path, game_record_json(document));
}

std::expected<GameCurrentDoc, GameInstallError> parse_game_current_doc(std::string_view bytes,
                                                                       std::string_view game_id) {
    // Tested before parsing, so an oversized text is never parsed; exactly 65536 bytes still pass.
    if (bytes.size() > current_doc_max_bytes) return std::unexpected(state_io("current.json is larger than 64 KiB"));
    auto document = parse_current_doc_plain(bytes);
    // The parser's own text is dropped, so a missing member or a wrong type gives this same
    // message.
    if (!document) return std::unexpected(state_io("current.json is not valid JSON"));
    if (document->schema_version != 1) return std::unexpected(state_io("current.json carries an unsupported schema"));
    if (document->game_id != game_id) return std::unexpected(state_io("current.json names a different game"));
    // Goes through pointers, so neither optional is copied. An absent release is legal, but a bad
    // previous one refuses the whole document even when the active one is good.
    for (const auto* ref : {&document->active, &document->previous}) {
        if (!*ref) continue;
        if (auto checked = check_installed_ref(**ref); !checked) return std::unexpected(std::move(checked).error());
    }
    return std::move(*document);
}

std::expected<std::optional<GameCurrentDoc>, GameInstallError> read_current_install(
    const GameInstallController& controller, std::string_view game_id) {
    const auto path = controller.current_path(game_id);
    // The kind changes here: an unknown id comes out as state-io, with the original message as its
    // detail.
    if (!path) return std::unexpected(state_io(path.error().message()));
    std::error_code error;
    // symlink_status looks at the entry itself, so a link is seen as a link and not as its target.
    const fs::file_status own = fs::symlink_status(*path, error);
    // Must come before the error test, because a standard library may also set the error code for
    // a missing file. No file means no install, which is not a failure.
    if (own.type() == fs::file_type::not_found) return std::optional<GameCurrentDoc>();
    if (error) return std::unexpected(state_io(error.message()));
    if (fs::is_directory(own) || fs::is_symlink(own))
        return std::unexpected(state_io("current.json is not a regular file"));
    // Reading goes on only after a definite no: a test that fails is refused just like a reparse
    // point that is found.
    auto above = has_reparse_point_between(path->parent_path(), *path);
    if (!above) return std::unexpected(state_io(above.error().message()));
    if (*above) return std::unexpected(state_io("a reparse point sits above current.json"));
    auto bytes = read_limited(*path, current_doc_max_bytes);
    if (!bytes && bytes.error() == DocumentError::Kind::TooLarge)
        return std::unexpected(state_io("current.json is larger than 64 KiB"));
    if (!bytes) return std::unexpected(state_io(bytes.error().code.message()));
    auto document = parse_game_current_doc(*bytes, game_id);
    if (!document) return std::unexpected(std::move(document).error());
    return std::optional<GameCurrentDoc>(std::move(*document));
}

GameInstallStatus read_game_install_status(const GameInstallController& controller, std::string_view game_id,
                                           bool running) {
    GameInstallStatus status{.game_id = std::string(game_id), .running = running};
    // Leaves before touching the disk; known stays false, the phase "idle" and the catalogue
    // unavailable.
    if (!is_managed_game_id(game_id)) {
        status.last_error_code = std::string(game_install_error_code(GameInstallError::Kind::UnknownGameId));
        return status;
    }
    status.known = true;
    // Read first but judged last, so that its error can replace the one stored in state.json.
    const auto current = read_current_install(controller, game_id);
    if (const auto path = controller.state_path(game_id)) {
        const auto bytes = read_limited(*path, std::numeric_limits<std::uint64_t>::max() - 1);
        // A failed read and a failed parse end alike, as an unexpected value, and leave the phase
        // at "idle".
        const auto state = bytes ? parse_op_state_doc(*bytes) : std::unexpected(std::string());
        if (state) {
            status.phase = state->phase;
            status.last_error_code = state->last_error_code;
        }
    }
    // Stored records alone never give a verified standing; the most this function reports is that
    // nothing was verified in this session.
    if (updates::hub_verification_configured(controller.hub().trust))
        status.catalogue = CatalogueStanding::UnverifiedThisSession;
    if (!current) {
        // A current.json that cannot be used outranks the stored failure: with "download-failed"
        // in state.json the status still says "state-io".
        status.last_error_code = std::string(current.error().code());
    } else if (*current) {
        if (const auto& active = (*current)->active) {
            status.installed_version = active->version;
            status.trust = active->trust;
        }
        // Depends on the previous release alone, whether or not an active one is recorded.
        status.can_rollback = (*current)->previous.has_value();
    }
    return status;
}

}  // namespace zelvo::games
