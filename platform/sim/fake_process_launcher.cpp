#include "platform/sim/fake_process_launcher.hpp"

namespace zelvo::platform {
namespace {

template <class Answer>
Answer next(std::deque<Answer>& answers, Answer otherwise) {
    if (answers.empty()) return otherwise;
    Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace

void FakeProcessLauncher::script_run(RunAnswer answer) {
    const std::scoped_lock lock(mutex_);
    run_answers_.push_back(std::move(answer));
}

void FakeProcessLauncher::script_detached(DetachedAnswer answer) {
    const std::scoped_lock lock(mutex_);
    detached_answers_.push_back(std::move(answer));
}

std::vector<LaunchRequest> FakeProcessLauncher::runs() const {
    const std::scoped_lock lock(mutex_);
    return runs_;
}

std::vector<std::vector<std::string>> FakeProcessLauncher::detached() const {
    const std::scoped_lock lock(mutex_);
    return detached_;
}

FakeProcessLauncher::RunAnswer FakeProcessLauncher::run(const LaunchRequest& request) {
    const std::scoped_lock lock(mutex_);
    runs_.push_back(request);
    return next(run_answers_, RunAnswer(LaunchResult{.exit_code = 0}));
}

FakeProcessLauncher::DetachedAnswer FakeProcessLauncher::start_detached(const std::vector<std::string>& argv) {
    const std::scoped_lock lock(mutex_);
    detached_.push_back(argv);
    return next(detached_answers_, DetachedAnswer());
}

std::expected<AttachedChild, LaunchError> FakeProcessLauncher::start_attached(const AttachedLaunchRequest&) {
    return std::unexpected(LaunchError::SystemFailure);
}

std::expected<IndependentChild, LaunchError> FakeProcessLauncher::start_independent(const IndependentLaunchRequest&) {
    return std::unexpected(LaunchError::SystemFailure);
}

std::vector<FakeProcessLauncher::StandaloneStart> FakeProcessLauncher::standalone_starts() const {
    const std::scoped_lock lock(mutex_);
    return standalone_starts_;
}

std::expected<StandaloneChild, LaunchError> FakeProcessLauncher::start_standalone(
    const StandaloneLaunchRequest& request) {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(request.program_fd), error);
    const std::scoped_lock lock(mutex_);
    standalone_starts_.push_back({std::move(program), request.argv, request.working_folder});
    return std::unexpected(LaunchError::SystemFailure);
}

}  // namespace zelvo::platform
