#pragma once
// layering: test face
// Dialogs that answer from a script, for tests: each shown dialog takes the next scripted
// answer in order, of whatever kind, and is recorded with its request. A dialog for one
// file takes the first scripted entry. A dialog shown with nothing scripted fails with
// "no answer scripted".
#include <deque>
#include <mutex>
#include <variant>

#include "platform/dialogs.hpp"

namespace zelvo::platform {

class FakeDialogs final : public Dialogs {
public:
    enum class Shown { Files, Folders, OpenFile, SaveFile };
    using Request = std::variant<OpenDialogRequest, OpenFileRequest, SaveFileRequest>;
    struct Record {
        Shown shown;
        Request request;
        friend bool operator==(const Record&, const Record&) = default;
    };

    void answer_next(std::vector<DialogEntry> entries);
    void cancel_next();
    void fail_next(std::string text);

    [[nodiscard]] DialogAnswer choose_files(const OpenDialogRequest& request) override;
    [[nodiscard]] DialogAnswer choose_folders(const OpenDialogRequest& request) override;
    [[nodiscard]] FileDialogAnswer open_file(const OpenFileRequest& request) override;
    [[nodiscard]] FileDialogAnswer save_file(const SaveFileRequest& request) override;

    // Every dialog shown so far, in order.
    [[nodiscard]] std::vector<Record> shown() const;

private:
    DialogAnswer show(Shown shown, Request request);

    mutable std::mutex mutex_;
    std::deque<DialogAnswer> script_;
    std::vector<Record> shown_;
};

}  // namespace zelvo::platform
