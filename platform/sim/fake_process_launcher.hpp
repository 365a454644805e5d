#pragma once
// A launcher that starts nothing: it records each request and answers from a script, for tests
// of the modules that run programs.
#include <deque>
#include <mutex>

#include "platform/process_launcher.hpp"

namespace zelvo::platform {

class FakeProcessLauncher final : public ProcessLauncher {
public:
    using RunAnswer = std::expected<LaunchResult, LaunchError>;
    using DetachedAnswer = std::expected<void, LaunchError>;

    // A start_standalone() request as it was seen: the file its descriptor names then.
    struct StandaloneStart {
        std::filesystem::path program{};
        std::vector<std::string> argv{};
        std::filesystem::path working_folder{};
    };

    // Answers for the next run() calls, in order. Once they are used up, run() answers a
    // clean exit with code 0 and no output.
    void script_run(RunAnswer answer);
    // Answers for the next start_detached() calls, in order; then success.
    void script_detached(DetachedAnswer answer);

    // What was asked, oldest first.
    [[nodiscard]] std::vector<LaunchRequest> runs() const;
    [[nodiscard]] std::vector<std::vector<std::string>> detached() const;
    [[nodiscard]] std::vector<StandaloneStart> standalone_starts() const;

    [[nodiscard]] RunAnswer run(const LaunchRequest& request) override;
    [[nodiscard]] DetachedAnswer start_detached(const std::vector<std::string>& argv) override;
    // Starts nothing: SystemFailure.
    [[nodiscard]] std::expected<AttachedChild, LaunchError> start_attached(
        const AttachedLaunchRequest& request) override;
    // Starts nothing: SystemFailure.
    [[nodiscard]] std::expected<IndependentChild, LaunchError> start_independent(
        const IndependentLaunchRequest& request) override;
    // Records the request and starts nothing: SystemFailure.
    [[nodiscard]] std::expected<StandaloneChild, LaunchError> start_standalone(
        const StandaloneLaunchRequest& request) override;

private:
    mutable std::mutex mutex_;
    std::deque<RunAnswer> run_answers_;
    std::deque<DetachedAnswer> detached_answers_;
    std::vector<LaunchRequest> runs_;
    std::vector<std::vector<std::string>> detached_;
    std::vector<StandaloneStart> standalone_starts_;
};

}  // namespace zelvo::platform
