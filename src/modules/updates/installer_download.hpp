#pragma once
// The installer of the release on offer: fetched into its version folder under a ".partial"
// name, resumed where the hub allows it, and accepted only when its size, digest and
// Authenticode publisher match the signed release. The verification is run again just before
// installation; its pin (a read lease on the open file) keeps the verified file from being
// changed until the installer is started from that descriptor.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/unique_fd.hpp"
#include "modules/updates/update_state.hpp"

namespace zelvo::platform {
class Authenticode;
}

namespace zelvo::updates {

class HubHttpClient;

struct InstallerTransferError {
    enum class Kind { Transport, ContentEncoding, ContentLength, Overshoot, Short, Local, HashMismatch, Cancelled };
    Kind kind;
    std::error_code code{};  // Local: the system's error
    std::string text{};
};

struct DownloadError {
    std::string code;  // "download-failed", "hash-mismatch", a publisher code, ...
    [[nodiscard]] UpdatePhase phase() const;
    // Whether the version folder goes with the failure (the file was tampered with).
    [[nodiscard]] bool removes_folder() const;
    friend bool operator==(const DownloadError&, const DownloadError&) = default;
};

[[nodiscard]] DownloadError download_error_of(const InstallerTransferError& error);

struct ProgressHooks {
    std::function<void(std::uint64_t received, std::uint64_t total)> report;
    std::function<bool()> cancelled;
};

// "<folder>/<sha>-setup.exe" once complete and matching.
[[nodiscard]] std::expected<std::filesystem::path, InstallerTransferError> download_installer_file(
    const HubHttpClient& client, const std::string& url, const std::filesystem::path& folder, const std::string& sha256,
    std::uint64_t size, const ProgressHooks& hooks);

struct VerifiedInstaller {
    std::filesystem::path path;
    std::string sha256;
    std::string publisher;
    UniqueFd pin;  // open for reading, holding a read lease
};

// The pin, then the size and digest, then the publisher.
[[nodiscard]] std::expected<VerifiedInstaller, DownloadError> verify_downloaded_installer(
    const platform::Authenticode& authenticode, const std::filesystem::path& path, const std::string& sha256,
    std::uint64_t size, const std::vector<std::string>& subjects);

}  // namespace zelvo::updates
