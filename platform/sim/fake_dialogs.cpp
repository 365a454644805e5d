#include "platform/sim/fake_dialogs.hpp"

namespace zelvo::platform {

void FakeDialogs::answer_next(std::vector<DialogEntry> entries) {
    const std::scoped_lock lock(mutex_);
    script_.emplace_back(std::optional<std::vector<DialogEntry>>(std::move(entries)));
}

void FakeDialogs::cancel_next() {
    const std::scoped_lock lock(mutex_);
    script_.emplace_back(std::optional<std::vector<DialogEntry>>());
}

void FakeDialogs::fail_next(std::string text) {
    const std::scoped_lock lock(mutex_);
    script_.emplace_back(std::unexpected(std::move(text)));
}

DialogAnswer FakeDialogs::choose_files(const OpenDialogRequest& request) { return show(Shown::Files, request); }

DialogAnswer FakeDialogs::choose_folders(const OpenDialogRequest& request) { return show(Shown::Folders, request); }

std::vector<FakeDialogs::Record> FakeDialogs::shown() const {
    const std::scoped_lock lock(mutex_);
    return shown_;
}

DialogAnswer FakeDialogs::show(Shown shown, const OpenDialogRequest& request) {
    const std::scoped_lock lock(mutex_);
    shown_.push_back({shown, request});
    if (script_.empty()) return std::unexpected(std::string("no answer scripted"));
    DialogAnswer answer = std::move(script_.front());
    script_.pop_front();
    return answer;
}

}  // namespace zelvo::platform
