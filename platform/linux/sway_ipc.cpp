#include "platform/linux/sway_ipc.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <nlohmann/json.hpp>

namespace zelvo::platform {
namespace {

constexpr std::string_view magic = "i3-ipc";
constexpr std::size_t header_size = magic.size() + 2 * sizeof(std::uint32_t);
// A compositor's tree of a few hundred windows is well under a megabyte.
constexpr std::uint32_t largest_answer = 64U << 20U;
constexpr timeval answer_limit{.tv_sec = 2, .tv_usec = 0};

std::string system_reason(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

std::expected<UniqueFd, std::string> open_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return std::unexpected("no usable socket path");
    std::memcpy(address.sun_path, path.data(), path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return std::unexpected(system_reason("socket"));
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &answer_limit, sizeof answer_limit);
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &answer_limit, sizeof answer_limit);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(system_reason("connect " + path));
    return fd;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receive_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::array<char, header_size> header_of(SwayRequest request, std::uint32_t length) {
    std::array<char, header_size> header{};
    const auto type = static_cast<std::uint32_t>(request);
    std::memcpy(header.data(), magic.data(), magic.size());
    std::memcpy(header.data() + magic.size(), &length, sizeof length);
    std::memcpy(header.data() + magic.size() + sizeof length, &type, sizeof type);
    return header;
}

}  // namespace

std::expected<SwayIpc, std::string> SwayIpc::connect(std::string socket) {
    auto fd = open_socket(socket);
    if (!fd) return std::unexpected(std::move(fd).error());
    return SwayIpc(std::move(socket), std::move(*fd));
}

std::expected<nlohmann::json, std::string> SwayIpc::ask(SwayRequest request, std::string_view payload) {
    const std::lock_guard lock(mutex_);
    if (fd_.valid())
        if (auto answer = ask_once(request, payload)) return answer;
    auto reopened = open_socket(socket_);
    if (!reopened) return std::unexpected(std::move(reopened).error());
    fd_ = std::move(*reopened);
    return ask_once(request, payload);
}

std::expected<nlohmann::json, std::string> SwayIpc::ask_once(SwayRequest request, std::string_view payload) {
    const auto header = header_of(request, static_cast<std::uint32_t>(payload.size()));
    if (!send_all(fd_.get(), header.data(), header.size()) || !send_all(fd_.get(), payload.data(), payload.size())) {
        fd_.reset();
        return std::unexpected(system_reason("send to the compositor"));
    }
    std::array<char, header_size> answer_header{};
    if (!receive_all(fd_.get(), answer_header.data(), answer_header.size()) ||
        std::string_view(answer_header.data(), magic.size()) != magic) {
        fd_.reset();
        return std::unexpected("the compositor did not answer");
    }
    std::uint32_t length = 0;
    std::memcpy(&length, answer_header.data() + magic.size(), sizeof length);
    if (length > largest_answer) {
        fd_.reset();
        return std::unexpected("the compositor's answer is too large");
    }
    std::string body(length, '\0');
    if (!receive_all(fd_.get(), body.data(), body.size())) {
        fd_.reset();
        return std::unexpected("the compositor's answer was cut short");
    }
    nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return std::unexpected("the compositor's answer is not JSON");
    return parsed;
}

}  // namespace zelvo::platform
