#pragma once
// The single-instance guard on Linux: an exclusive flock on "<identifier>.lock" in the
// user's runtime folder decides who is first; the first listens on the Unix socket
// "<identifier>.sock" beside it. A later start connects, sends its working folder and
// arguments (each ended by a zero byte), closes its side and waits for a one-byte
// confirmation.
//
// Both ends check that the peer runs as the same user, and the first reads at most 256 KiB
// per start within one deadline per start, reading up to 16 starts at once, so another
// process can neither feed the hub a command line nor stall it, however slowly it sends.
// A clean exit removes the socket file. The runtime folder is per user and per session: another session is an
// independent first instance there.
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/single_instance.hpp"

namespace zelvo::platform {

class UnixSocketSingleInstance final : public SingleInstance {
public:
    struct Patience {
        // A later start tries this often, this far apart, before it gives up.
        int attempts = 30;
        std::chrono::milliseconds retry_interval{100};
        // One handover, from its connection to the confirmation: the first instance closes
        // the connection when it passes; a later start waits twice as long.
        std::chrono::milliseconds handover_limit{2000};
    };

    UnixSocketSingleInstance(std::filesystem::path runtime_folder, std::string identifier)
        : UnixSocketSingleInstance(std::move(runtime_folder), std::move(identifier), Patience{}) {}
    UnixSocketSingleInstance(std::filesystem::path runtime_folder, std::string identifier, Patience patience)
        : runtime_folder_(std::move(runtime_folder)), identifier_(std::move(identifier)), patience_(patience) {}

    [[nodiscard]] std::expected<InstanceClaim, SingleInstanceError> claim(const InstanceHandover& mine,
                                                                          HandoverHandler on_handover) override;

    [[nodiscard]] std::filesystem::path lock_path() const { return runtime_folder_ / (identifier_ + ".lock"); }
    [[nodiscard]] std::filesystem::path socket_path() const { return runtime_folder_ / (identifier_ + ".sock"); }

private:
    std::filesystem::path runtime_folder_;
    std::string identifier_;
    Patience patience_;
};

}  // namespace zelvo::platform
