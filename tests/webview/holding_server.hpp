#pragma once
// A loopback page server for the browser's tab tests that can leave a load unanswered.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/desktop_support.hpp"

namespace zelvo::testing {

// Pages titled "Answered" that name their path, each connection served on a thread of its
// own, where the first `held` requests for `held_path` hear nothing back for as long as the
// server lives: a load that started and gets no answer.
class HoldingServer {
public:
    HoldingServer(std::string held_path, int held) : held_path_(std::move(held_path)), held_(held) {}
    ~HoldingServer() {
        {
            const std::scoped_lock lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
    }
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    [[nodiscard]] std::string at(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + std::string(path);
    }
    [[nodiscard]] int requests_for(std::string_view path) {
        const std::scoped_lock lock(mutex_);
        return static_cast<int>(std::ranges::count(paths_, path));
    }

private:
    std::optional<std::string> serve(std::string_view path) {
        std::unique_lock lock(mutex_);
        paths_.emplace_back(path);
        if (path == held_path_ && std::ranges::count(paths_, path) <= held_)
            released_.wait(lock, [&] { return stopping_; });
        return "<!doctype html><meta charset=\"utf-8\"><title>Answered</title><p>" + std::string(path);
    }

    std::string held_path_;
    int held_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    std::vector<std::string> paths_;
    LoopbackServer server_{[this](std::string_view path) { return serve(path); },
                           LoopbackServer::Serving::EachOnItsOwnThread};  // gone first, its held answers released
};

}  // namespace zelvo::testing
