#pragma once
// One download as the page engine runs it. The engine hands each new download to the
// browser's download layer (modules/browser/web_view_downloads.hpp), which decides where the
// file goes, names it, and follows it to its end; the engine only carries the bytes.
//
// Every call, and every notification the engine makes, happens on the engine's own thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zelvo::platform {

class EngineDownload {
public:
    enum class State { InProgress, Completed, Interrupted };
    using Notification = std::function<void(EngineDownload&)>;

    virtual ~EngineDownload() = default;

    // The path or file name the engine proposes (from the response or the page); only its
    // last component counts.
    [[nodiscard]] virtual std::string proposed_path() const = 0;
    // Saves the file at this path, which did not exist when it was chosen. The engine creates
    // it new and fails the download rather than replace a file that appeared meanwhile, and
    // shows no download interface of its own.
    virtual void save_to(const std::filesystem::path& path) = 0;
    // What the engine knows now; none when it cannot tell.
    [[nodiscard]] virtual std::optional<std::int64_t> total_bytes() const = 0;
    [[nodiscard]] virtual std::optional<std::int64_t> received_bytes() const = 0;
    [[nodiscard]] virtual State state() const = 0;
    // Requests only: the outcome comes as a state change.
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void cancel() = 0;
    // The engine calls `bytes_received` as data arrives and `state_changed` when the state
    // changes, with the download itself.
    virtual void subscribe(Notification bytes_received, Notification state_changed) = 0;
};

}  // namespace zelvo::platform
