#pragma once
// A channel to KDE Plasma's compositor, KWin, through its scripting interface on the session
// bus: each request is a small script KWin loads from a file of the hub's, runs and unloads
// again. The script answers by calling an object the hub owns on the bus for that request
// (`answer(value)` in the script sends `value` as JSON); a call from any other sender than
// KWin is refused. A script file lives in a folder of the hub's own that only the hub writes.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

typedef struct _GDBusConnection GDBusConnection;

namespace zelvo::platform {

class KWinScripting {
public:
    // KWin on the session bus at `address`; null when it does not answer there.
    [[nodiscard]] static std::shared_ptr<KWinScripting> connect(const std::string& address);
    ~KWinScripting();
    KWinScripting(const KWinScripting&) = delete;
    KWinScripting& operator=(const KWinScripting&) = delete;

    // What the script `body` answered. no_answer (the window system's code) when KWin could not
    // load or run it, or the script ended or failed without answering within a few seconds.
    [[nodiscard]] std::expected<nlohmann::json, std::uint32_t> run(std::string_view body);

    [[nodiscard]] const std::string& address() const { return address_; }

private:
    KWinScripting(GDBusConnection* bus, std::string address, std::string folder);

    std::mutex mutex_;  // one script at a time
    GDBusConnection* bus_;
    std::string address_;
    std::string folder_;
    std::uint64_t requests_ = 0;
};

}  // namespace zelvo::platform
