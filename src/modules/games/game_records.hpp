#pragma once
// The two records each managed game keeps in its folder: current.json (the active release
// and one kept for a rollback) and state.json (the phase of the running or last operation
// and the last failure's code). Both are read skipping members they do not define and
// written whole, indented, through a flushed temporary file renamed over the target.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json_table.hpp"
#include "modules/games/game_install_error.hpp"
#include "modules/games/game_views.hpp"

namespace zelvo::games {

class GameInstallController;

struct InstalledRef {
    std::string version{};
    std::string release_dir_name{};
    std::string payload_sha256{};
    std::string entrypoint{};
    TrustLevel trust = TrustLevel::VerifiedRelease;
    friend bool operator==(const InstalledRef&, const InstalledRef&) = default;
};

constexpr auto json_record(json::For<InstalledRef>) {
    using json::field;
    using R = InstalledRef;
    return json::record("InstalledRef", field("version", &R::version), field("releaseDirName", &R::release_dir_name),
                        field("payloadSha256", &R::payload_sha256), field("entrypoint", &R::entrypoint),
                        field("trust", &R::trust))
        .with(json::UnknownFields::Ignore);
}

struct GameCurrentDoc {
    std::uint32_t schema_version = 1;
    std::string game_id{};
    std::optional<InstalledRef> active{};
    std::optional<InstalledRef> previous{};
    friend bool operator==(const GameCurrentDoc&, const GameCurrentDoc&) = default;
};

constexpr auto json_record(json::For<GameCurrentDoc>) {
    using json::field;
    using R = GameCurrentDoc;
    return json::record("GameCurrentDoc", field("schemaVersion", &R::schema_version), field("gameId", &R::game_id),
                        field("active", &R::active, json::IfMissing::KeepDefault),
                        field("previous", &R::previous, json::IfMissing::KeepDefault))
        .with(json::UnknownFields::Ignore);
}

struct GameOpStateDoc {
    std::uint32_t schema_version = 1;
    std::string game_id{};
    std::string phase{};
    std::optional<std::string> staged_version{};
    std::optional<std::string> last_error_code{};
    friend bool operator==(const GameOpStateDoc&, const GameOpStateDoc&) = default;
};

constexpr auto json_record(json::For<GameOpStateDoc>) {
    using json::field;
    using R = GameOpStateDoc;
    return json::record("GameOpStateDoc", field("schemaVersion", &R::schema_version), field("gameId", &R::game_id),
                        field("phase", &R::phase),
                        field("stagedVersion", &R::staged_version, json::IfMissing::KeepDefault),
                        field("lastErrorCode", &R::last_error_code, json::IfMissing::KeepDefault))
        .with(json::UnknownFields::Ignore);
}

inline constexpr std::uint64_t current_doc_max_bytes = 64 * 1024;

// The plain readers: form only (members, types, repeats, trailing text), or the reader's text.
[[nodiscard]] std::expected<GameCurrentDoc, std::string> parse_current_doc_plain(std::string_view bytes);
[[nodiscard]] std::expected<GameOpStateDoc, std::string> parse_op_state_doc(std::string_view bytes);

// The indented form both records are written in, absent values as null.
[[nodiscard]] std::string game_record_json(const GameCurrentDoc& document);
[[nodiscard]] std::string game_record_json(const GameOpStateDoc& document);

// Writes `bytes` to ".<file name>-<pid>.tmp" beside `target` (its folder made first), flushes
// and closes it, then renames it over `target`. A failed rename removes the temporary file;
// a failed write, flush or close leaves it for the next write to truncate.
[[nodiscard]] std::expected<void, std::error_code> write_game_record(const std::filesystem::path& target,
                                                                     std::string_view bytes);
[[nodiscard]] std::expected<void, std::error_code> write_game_current_doc(const std::filesystem::path& path,
                                                                          const GameCurrentDoc& document);
// Every failure is dropped: the operation goes on as if the record had been written.
void write_game_op_state(const GameInstallController& controller, std::string_view game_id, GamePhase phase,
                         std::optional<std::string> staged_version = std::nullopt,
                         std::optional<std::string> last_error_code = std::nullopt);

// The validating reading of current.json's bytes: at most 64 KiB, schema 1, this game, and
// legal versions, folder names, digests and entrypoints; state-io with a fixed text otherwise.
[[nodiscard]] std::expected<GameCurrentDoc, GameInstallError> parse_game_current_doc(std::string_view bytes,
                                                                                     std::string_view game_id);
// current.json of the game through the validating reader: nothing when there is no file,
// state-io when it is no regular file, lies below a link, or does not read or validate.
[[nodiscard]] std::expected<std::optional<GameCurrentDoc>, GameInstallError> read_current_install(
    const GameInstallController& controller, std::string_view game_id);

// The status the stored records give; the fixed unknown status for an id outside the table.
[[nodiscard]] GameInstallStatus read_game_install_status(const GameInstallController& controller,
                                                         std::string_view game_id, bool running);

}  // namespace zelvo::games
