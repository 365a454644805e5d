#pragma once
// The dialogs of the headless door, answered from its input. Every dialog that opens, of
// any kind, takes the next queued answer, in the order they were queued; a dialog that
// opens with nothing queued is cancelled at once, never waits. A dialog for one file takes
// the first entry of its answer. What each dialog asked (its title, filters, starting
// folder or suggested name) goes to the debug log, so a script can see it.
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/dialogs.hpp"

namespace zelvo::invoke {

class ScriptedDialogs final : public platform::Dialogs {
public:
    // The chosen entries, or nothing for a cancelled dialog.
    using Answer = std::optional<std::vector<platform::DialogEntry>>;

    void queue(Answer answer);

    [[nodiscard]] platform::DialogAnswer choose_files(const platform::OpenDialogRequest& request) override;
    [[nodiscard]] platform::DialogAnswer choose_folders(const platform::OpenDialogRequest& request) override;
    [[nodiscard]] platform::FileDialogAnswer open_file(const platform::OpenFileRequest& request) override;
    [[nodiscard]] platform::FileDialogAnswer save_file(const platform::SaveFileRequest& request) override;

private:
    platform::DialogAnswer take(std::string_view kind, const platform::OpenDialogRequest& request);
    Answer take_next();

    std::mutex mutex_;
    std::deque<Answer> queued_;
};

// The value of a dialog line: a list of absolute paths and {"url": TEXT} entries (a choice
// without a local path, as a network location), or null for a cancelled dialog.
// Fails with a text that says what is wrong.
[[nodiscard]] std::expected<ScriptedDialogs::Answer, std::string> read_dialog_answer(const json::Value& value);

}  // namespace zelvo::invoke
