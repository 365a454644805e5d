#pragma once
// Open dialogs that answer from a script, for tests: each shown dialog takes the next
// scripted answer in order, files and folders alike, and is recorded with its request.
// A dialog shown with nothing scripted fails with "no answer scripted".
#include <deque>
#include <mutex>

#include "platform/dialogs.hpp"

namespace zelvo::platform {

class FakeDialogs final : public Dialogs {
public:
    enum class Shown { Files, Folders };
    struct Record {
        Shown shown;
        OpenDialogRequest request;
        friend bool operator==(const Record&, const Record&) = default;
    };

    void answer_next(std::vector<DialogEntry> entries);
    void cancel_next();
    void fail_next(std::string text);

    [[nodiscard]] DialogAnswer choose_files(const OpenDialogRequest& request) override;
    [[nodiscard]] DialogAnswer choose_folders(const OpenDialogRequest& request) override;

    // Every dialog shown so far, in order.
    [[nodiscard]] std::vector<Record> shown() const;

private:
    DialogAnswer show(Shown shown, const OpenDialogRequest& request);

    mutable std::mutex mutex_;
    std::deque<DialogAnswer> script_;
    std::vector<Record> shown_;
};

}  // namespace zelvo::platform
