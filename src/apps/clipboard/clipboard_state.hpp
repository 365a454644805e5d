#pragma once
// The clipboard app's managed state: its record store (snippets and folders), the apps' work
// port, the clipboard's reader, writer, watcher and foreground describer, and the history under
// one lock, shared with the running listener's change handler.
//
// Collecting is off at every start. While a listener runs, one ClipboardObserver ticket of the
// work port is open, so exit readiness counts collecting as running work; pausing keeps the
// listener and the ticket. One listener at a time: starts and resumes are serialised, a
// listener whose handle would be replaced is stopped, and a listener started by a start that
// then finds the lock poisoned is stopped before the failure is answered.
//
// Copies write the clipboard without holding the history lock, so the listener can judge the
// change a copy makes while the copy is still under way. The snippets' operations never take
// that lock (clipboard_snippets.hpp).
//
// The change handler reads the clock before it takes the lock, and holds the lock while it
// reads the clipboard, evaluates and trims; a poisoned lock drops the change. Every operation
// here fails with the internal-state text on a poisoned lock.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/clipboard/clipboard_history.hpp"
#include "apps/clipboard/clipboard_requests.hpp"
#include "apps/clipboard/clipboard_snippets.hpp"
#include "apps/shared/record_store.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "platform/clipboard.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps::clipboard {

template <class T>
using ClipboardResult = std::expected<T, Message>;

// The sentence of a clipboard fault, in the user's words.
[[nodiscard]] Message fault_message(const platform::ClipboardFault& fault);

// The clock the change handler reads: local_now_ms unless a test gives its own.
using LocalClock = std::function<std::int64_t()>;

class ClipboardState {
public:
    // Opens the record store (no file is touched) and an empty history.
    ClipboardState(const std::filesystem::path& data_folder, std::shared_ptr<app_work::AppWorkPort> work,
                   platform::ClipboardPorts clipboard, LocalClock clock = {});
    ClipboardState(const ClipboardState&) = delete;
    ClipboardState& operator=(const ClipboardState&) = delete;

    [[nodiscard]] const RecordStore& store() const { return store_; }
    [[nodiscard]] const platform::ClipboardPorts& clipboard() const { return clipboard_; }

    [[nodiscard]] ClipboardResult<ClipboardStatus> status();
    [[nodiscard]] ClipboardResult<ClipboardStatus> start_collecting();
    [[nodiscard]] ClipboardResult<ClipboardStatus> stop_collecting();
    [[nodiscard]] ClipboardResult<ClipboardStatus> pause_collecting();
    [[nodiscard]] ClipboardResult<ClipboardStatus> resume_collecting() { return start_collecting(); }
    // True when a listener ran and was stopped; nothing changes without one.
    [[nodiscard]] ClipboardResult<bool> stop_collecting_if_active();

    [[nodiscard]] ClipboardResult<std::vector<ClipboardEntry>> entries(std::string_view query);
    [[nodiscard]] ClipboardResult<void> pin_entry(std::uint64_t id, bool pinned);
    // The number of entries left.
    [[nodiscard]] ClipboardResult<std::uint64_t> remove_entry(std::uint64_t id);
    [[nodiscard]] ClipboardResult<ClearResult> clear_history();
    // The excluded names in byte order; a blank name adds nothing.
    [[nodiscard]] ClipboardResult<std::vector<std::string>> exclude_application(std::string_view name);

    // The entry's text, or a text of at most 1 MiB, on the clipboard.
    [[nodiscard]] ClipboardResult<CopyResult> copy_entry(std::uint64_t id);
    [[nodiscard]] ClipboardResult<CopyResult> copy_text(std::string_view text);
    // The texts of the entries found, joined; nothing is written.
    [[nodiscard]] ClipboardResult<CombineResult> combine(const std::vector<std::uint64_t>& ids,
                                                         const Separator& separator);
    // The text on the clipboard once the foreground window is the one meant; nothing is typed.
    [[nodiscard]] ClipboardResult<AssistedPasteResult> assisted_paste(const AssistedPasteRequest& request);
    // The other programs' windows a text may be pasted into, as the desktop lists them.
    [[nodiscard]] ClipboardResult<PasteTargets> paste_targets();

    [[nodiscard]] ClipboardResult<SnippetsView> snippets() const;
    [[nodiscard]] ClipboardResult<SnippetFolder> save_folder(const SaveFolderRequest& request) const;
    [[nodiscard]] ClipboardResult<Snippet> save_snippet(const SaveSnippetRequest& request) const;
    // The number of snippets left.
    [[nodiscard]] ClipboardResult<std::uint64_t> delete_snippet(std::uint64_t id) const;
    [[nodiscard]] ClipboardResult<StoreSnapshot> export_snippets() const;
    // The names of the collections written.
    [[nodiscard]] ClipboardResult<std::vector<std::string>> import_snippets(StoreSnapshot snapshot) const;
    // Of the first readable snippet with that id, at the clock's time.
    [[nodiscard]] ClipboardResult<FillOutcome> fill_snippet(std::uint64_t id,
                                                            const std::map<std::string, std::string>& values) const;

    // What the listener calls on every change.
    void on_clipboard_change();

    void poison_for_test() { history_->poison_for_test(); }

private:
    using History = Poisonable<ClipboardHistory>;

    [[nodiscard]] ClipboardResult<History::Guard> lock();

    RecordStore store_;
    std::shared_ptr<app_work::AppWorkPort> work_;
    platform::ClipboardPorts clipboard_;
    LocalClock clock_;
    std::shared_ptr<History> history_;
    std::mutex starting_;  // one start or resume at a time
};

}  // namespace zelvo::apps::clipboard
