#pragma once
// A fake game on 127.0.0.1 with its endpoint file, for the bridge's client and commands.
#include <string>

#include "fake_bridge_game.hpp"
#include "support/test_support.hpp"

namespace zelvo::companions::testing {

using namespace std::chrono_literals;
using zelvo::testing::GameScript;

inline const std::string listener_token(64, 'f');

// "<local>/VELUMAR/bridge/endpoint.json" naming `port`.
inline std::filesystem::path write_endpoint(const std::filesystem::path& local, std::uint16_t port) {
    const auto path = local / "VELUMAR" / "bridge" / "endpoint.json";
    std::filesystem::create_directories(path.parent_path());
    zelvo::testing::write_text(path, R"({"protocol":"zelvo-companions-bridge/1","port":)" + std::to_string(port) +
                                         R"(,"listenerToken":")" + listener_token + "\"}");
    return path;
}

// The game's side of an opening that pairs at once, then `rest`.
inline GameScript paired_then(GameScript rest) {
    GameScript script{
        zelvo::testing::receive(),
        zelvo::testing::send(
            R"({"type":"hello.result","protocol":"zelvo-companions-bridge/1","paired":true,"awaitingConfirmation":false})")};
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

}  // namespace zelvo::companions::testing
