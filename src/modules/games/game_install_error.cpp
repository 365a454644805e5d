/*
 * Turns a failure kind into its fixed code and its English message. Both come from one table
 * indexed by the kind's number, so the table's order is the link between the enum and its texts.
 * The four builders at the end pair a kind with a detail, and message() later puts that detail
 * into the kind's pattern.
 */
#include "modules/games/game_install_error.hpp"

#include <array>
#include <utility>

namespace zelvo::games {
namespace {

// Both views point at string literals, so a code handed out stays valid after the error it came
// from is gone.
struct ErrorText {
    std::string_view code;
    std::string_view message;  // "{}" where the detail goes
};

// By kind, in the kinds' order.
constexpr std::array<ErrorText, game_install_error_kinds> error_texts = {{
    {"unknown-game-id", "unknown standalone game id"},
    {"no-user-profile", "no per-user profile is available"},
    {"not-verifiable", "this build can verify nothing, so no game payload is offered"},
    {"manifest-invalid", "the game manifest is invalid: {}"},
    {"manifest-signature", "the game manifest signature does not verify"},
    {"manifest-expired", "the game manifest expired"},
    {"manifest-window", "the game manifest validity window is invalid"},
    {"payload-path", "the payload path in the manifest is not a legal channel path"},
    {"publisher-not-pinned", "the manifest names a publisher that is not the compiled one"},
    {"bad-version-segment", "the version is not a legal path segment"},
    {"bad-payload-hash", "the payload hash is not 64 lowercase hex characters"},
    {"download-failed", "the download failed: {}"},
    {"download-overshoot", "the server sent more bytes than the published size"},
    {"download-short", "the transfer ended before the published size"},
    {"hash-mismatch", "the payload does not match the published SHA-256"},
    {"publisher-rejected", "the entrypoint failed the publisher gate ({})"},
    {"archive-entry-refused", "the archive entry is refused: {}"},
    {"game-running", "the game is running; stop it before updating"},
    {"operation-in-flight", "another install, update or check for this game is already running"},
    {"cancelled", "the download or install was cancelled"},
    {"state-io", "the install state could not be persisted: {}"},
    {"dev-unsigned-refused", "unsigned development payloads are refused by this build"},
}};

// The kind's number is the row: StateIo is 20, which gives "state-io". A kind added or moved in
// the enum needs the same change here, or later kinds take their neighbour's text. at() throws for
// a number past the last row.
const ErrorText& text_of(GameInstallError::Kind kind) { return error_texts.at(static_cast<std::size_t>(kind)); }

}  // namespace

std::string_view game_install_error_code(GameInstallError::Kind kind) { return text_of(kind).code; }

std::string_view GameInstallError::code() const { return text_of(kind).code; }

std::string GameInstallError::message() const {
    const std::string_view pattern = text_of(kind).message;
    const auto at = pattern.find("{}");
    // A kind whose pattern has no "{}" gives its text unchanged, and a detail set on it does not
    // show.
    if (at == std::string_view::npos) return std::string(pattern);
    std::string out(pattern.substr(0, at));
    out += detail;
    // Skips the two characters of "{}" and keeps what follows: the detail "x" on PublisherRejected
    // ends the message with "gate (x)". Only the pattern is searched, so braces inside a detail
    // stay as they are.
    out += pattern.substr(at + 2);
    return out;
}

GameInstallError state_io(std::string detail) { return {GameInstallError::Kind::StateIo, std::move(detail)}; }
GameInstallError manifest_invalid(std::string detail) {
    return {GameInstallError::Kind::ManifestInvalid, std::move(detail)};
}
GameInstallError download_failed(std::string detail) {
    return {GameInstallError::Kind::DownloadFailed, std::move(detail)};
}
GameInstallError archive_refused(std::string detail) {
    return {GameInstallError::Kind::ArchiveEntryRefused, std::move(detail)};
}

}  // namespace zelvo::games
