#pragma once
// Starting a verified installer: the program is started from the descriptor that was
// verified (so the file that runs is the file that was checked), with the installer's folder
// as its working folder, without arguments, and not waited for.
#include <cstdint>
#include <expected>
#include <filesystem>

namespace zelvo::platform {

struct InstallerLaunchFailure {
    // Windows' error code of the start (1223: the user declined the elevation prompt); none
    // when the start ended abnormally.
    enum class Kind { Refused, Abnormal };
    Kind kind = Kind::Refused;
    std::uint32_t error = 0;
    friend bool operator==(const InstallerLaunchFailure&, const InstallerLaunchFailure&) = default;
};

inline constexpr std::uint32_t ERROR_CANCELLED = 1223;

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    [[nodiscard]] virtual std::expected<void, InstallerLaunchFailure> launch(int pinned_fd,
                                                                             const std::filesystem::path& installer,
                                                                             const std::filesystem::path& folder) = 0;
};

}  // namespace zelvo::platform
