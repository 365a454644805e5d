#pragma once
// sway's IPC: the compositor's socket (SWAYSOCK), on which each request is the magic string
// "i3-ipc", the payload's length and the request's type (both 32-bit, in the machine's byte
// order), then the payload; the answer comes framed the same way, its payload JSON. Requests
// are answered one at a time, in order, under a time limit, so a compositor that stops
// answering fails the call instead of holding it.
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/unique_fd.hpp"

namespace zelvo::platform {

enum class SwayRequest : std::uint32_t { RunCommand = 0, GetWorkspaces = 1, GetOutputs = 3, GetTree = 4 };

class SwayIpc {
public:
    // Fails with the reason when nothing answers on `socket`.
    [[nodiscard]] static std::expected<SwayIpc, std::string> connect(std::string socket);

    SwayIpc(SwayIpc&& other) noexcept : socket_(std::move(other.socket_)), fd_(std::move(other.fd_)) {}

    [[nodiscard]] const std::string& socket() const { return socket_; }
    // The compositor's answer; a broken connection is opened once more before it fails.
    [[nodiscard]] std::expected<nlohmann::json, std::string> ask(SwayRequest request, std::string_view payload = {});

private:
    SwayIpc(std::string socket, UniqueFd fd) : socket_(std::move(socket)), fd_(std::move(fd)) {}
    [[nodiscard]] std::expected<nlohmann::json, std::string> ask_once(SwayRequest request, std::string_view payload);

    std::string socket_;
    std::mutex mutex_;
    UniqueFd fd_;
};

}  // namespace zelvo::platform
