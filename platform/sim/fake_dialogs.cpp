/*
 * Answers file dialogs from a script instead of showing them, and records each request. Answers
 * queue up in order and each dialog, whatever its kind, takes the next one through show(). One
 * mutex guards both the script and the record.
 */
#include "platform/sim/fake_dialogs.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/simulated_ports.hpp"

namespace zelvo::platform {

// An empty list is still an answer, distinct from the missing list that cancel_next queues.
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

FileDialogAnswer FakeDialogs::open_file(const OpenFileRequest& request) {
    return first_entry(show(Shown::OpenFile, request));
}

FileDialogAnswer FakeDialogs::save_file(const SaveFileRequest& request) {
    return first_entry(show(Shown::SaveFile, request));
}

// Returns a copy, so the caller can read it while further dialogs are recorded.
std::vector<FakeDialogs::Record> FakeDialogs::shown() const {
    const std::scoped_lock lock(mutex_);
    return shown_;
}

DialogAnswer FakeDialogs::show(Shown shown, Request request) {
    const std::scoped_lock lock(mutex_);
    // Recorded before the script is checked, so a dialog without an answer still appears in
    // shown().
    shown_.push_back({shown, std::move(request)});
    if (script_.empty()) return std::unexpected(std::string("no answer scripted"));
    DialogAnswer answer = std::move(script_.front());
    script_.pop_front();
    return answer;
}

// Given a list and then nullopt, the first dialog gets the list, the second is cancelled and a
// third fails.
std::shared_ptr<Dialogs> make_answering_dialogs(std::vector<std::optional<std::vector<DialogEntry>>> answers) {
    auto dialogs = std::make_shared<FakeDialogs>();
    for (auto& answer : answers) {
        if (answer) dialogs->answer_next(std::move(*answer));
        else dialogs->cancel_next();
    }
    return dialogs;
}

}  // namespace zelvo::platform
