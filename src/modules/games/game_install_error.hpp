#pragma once
// The one failure type of managed game installs. Its code is what the commands answer and
// what state.json and the change event record; its message (with the detail in place of
// "{}") is where an error is turned into English text.
#include <string>
#include <string_view>

namespace zelvo::games {

struct GameInstallError {
    enum class Kind {
        UnknownGameId,
        NoUserProfile,
        NotVerifiable,
        ManifestInvalid,  // detail
        ManifestSignature,
        ManifestExpired,
        ManifestWindow,
        PayloadPath,
        PublisherNotPinned,
        BadVersionSegment,
        BadPayloadHash,
        DownloadFailed,  // detail
        DownloadOvershoot,
        DownloadShort,
        HashMismatch,
        PublisherRejected,    // detail
        ArchiveEntryRefused,  // detail
        GameRunning,
        OperationInFlight,
        Cancelled,
        StateIo,  // detail
        DevUnsignedRefused,
    };
    Kind kind;
    std::string detail{};  // only the five kinds marked above carry one

    // "unknown-game-id", "state-io", ...: stable across versions.
    [[nodiscard]] std::string_view code() const;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const GameInstallError&, const GameInstallError&) = default;
};

inline constexpr std::size_t game_install_error_kinds = 22;

// The code and the message template of a kind, by the kind's number.
[[nodiscard]] std::string_view game_install_error_code(GameInstallError::Kind kind);

// The conversions every step shares: a file-system error, a failed client, a document fault.
[[nodiscard]] GameInstallError state_io(std::string detail);
[[nodiscard]] GameInstallError manifest_invalid(std::string detail);
[[nodiscard]] GameInstallError download_failed(std::string detail);
[[nodiscard]] GameInstallError archive_refused(std::string detail);

}  // namespace zelvo::games
