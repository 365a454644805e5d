#pragma once
// The `request` records of the clipboard commands and the views they answer. A request reads
// strictly: an object with its keys exactly once and nothing else, or an array of its values
// in this order. The search request carries the "Clipboard" prefix: the page contract gives
// each record one name, and the files app has a SearchRequest of its own.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "apps/clipboard/clipboard_history.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::apps::clipboard {

using hub::EmptyRequest;

struct EntryRequest {
    std::uint64_t entry_id = 0;
};
constexpr auto json_record(json::For<EntryRequest>) {
    return json::record("EntryRequest", json::field("entryId", &EntryRequest::entry_id)).with(json::ArrayForm::Accept);
}

struct PinRequest {
    std::uint64_t entry_id = 0;
    bool pinned = false;
};
constexpr auto json_record(json::For<PinRequest>) {
    return json::record("PinRequest", json::field("entryId", &PinRequest::entry_id),
                        json::field("pinned", &PinRequest::pinned))
        .with(json::ArrayForm::Accept);
}

// Absent, the query is empty: every entry.
struct SearchRequest {
    std::string query{};
};
constexpr auto json_record(json::For<SearchRequest>) {
    return json::record("ClipboardSearchRequest",
                        json::field("query", &SearchRequest::query, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct ExcludeApplicationRequest {
    std::string name;
};
constexpr auto json_record(json::For<ExcludeApplicationRequest>) {
    return json::record("ExcludeApplicationRequest", json::field("name", &ExcludeApplicationRequest::name))
        .with(json::ArrayForm::Accept);
}

struct CopyTextRequest {
    std::string text;
};
constexpr auto json_record(json::For<CopyTextRequest>) {
    return json::record("CopyTextRequest", json::field("text", &CopyTextRequest::text)).with(json::ArrayForm::Accept);
}

// What goes between two combined entries: CR LF, two CR LF, a space, a comma and a space, or
// the custom text's first 32 characters. Read from {"kind": NAME} (the four plain kinds ignore
// other keys; "custom" takes `text` and nothing else) or from [NAME] / ["custom", TEXT].
struct Separator {
    enum class Kind : std::uint8_t { NewLine, BlankLine, Space, Comma, Custom };
    Kind kind = Kind::NewLine;
    std::string text{};  // custom only, as given

    [[nodiscard]] std::string as_text() const;
    friend bool operator==(const Separator&, const Separator&) = default;
};
[[nodiscard]] std::expected<Separator, json::ReadError> json_read(json::For<Separator>, const json::Node& node);

struct CombineRequest {
    std::vector<std::uint64_t> entry_ids;
    Separator separator;
};
constexpr auto json_record(json::For<CombineRequest>) {
    return json::record("CombineRequest", json::field("entryIds", &CombineRequest::entry_ids),
                        json::field("separator", &CombineRequest::separator))
        .with(json::ArrayForm::Accept);
}

// The window the user means to paste into; the title is read and never compared. Unknown keys
// are ignored.
struct ExpectedPasteTarget {
    std::string process_name;
    std::optional<std::string> window_title{};
    std::optional<std::uint64_t> window_handle{};
};
constexpr auto json_record(json::For<ExpectedPasteTarget>) {
    using json::field;
    using T = ExpectedPasteTarget;
    return json::record("ExpectedPasteTarget", field("processName", &T::process_name),
                        field("windowTitle", &T::window_title, json::IfMissing::KeepDefault),
                        field("windowHandle", &T::window_handle, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

struct AssistedPasteRequest {
    std::string text;
    ExpectedPasteTarget expected_target;
};
constexpr auto json_record(json::For<AssistedPasteRequest>) {
    return json::record("AssistedPasteRequest", json::field("text", &AssistedPasteRequest::text),
                        json::field("expectedTarget", &AssistedPasteRequest::expected_target))
        .with(json::ArrayForm::Accept);
}

// What both copies answer; the notice is a fixed text.
struct CopyResult {
    std::uint64_t characters = 0;
    std::string notice{};
    friend bool operator==(const CopyResult&, const CopyResult&) = default;
};
constexpr auto json_record(json::For<CopyResult>) {
    return json::record("CopyResult", json::field("characters", &CopyResult::characters),
                        json::field("notice", &CopyResult::notice));
}

struct CombineResult {
    std::string text{};
    std::uint64_t used = 0;
    std::vector<std::uint64_t> missing{};  // in request order, repeats kept
    friend bool operator==(const CombineResult&, const CombineResult&) = default;
};
constexpr auto json_record(json::For<CombineResult>) {
    return json::record("CombineResult", json::field("text", &CombineResult::text),
                        json::field("used", &CombineResult::used), json::field("missing", &CombineResult::missing));
}

// The foreground window as observed; nothing was typed or submitted, the user pastes.
struct AssistedPasteResult {
    std::uint64_t characters = 0;
    std::string target_process{};
    std::uint64_t target_handle = 0;
    bool staged_to_clipboard = true;
    bool auto_submitted = false;
    std::string notice{};
    friend bool operator==(const AssistedPasteResult&, const AssistedPasteResult&) = default;
};
constexpr auto json_record(json::For<AssistedPasteResult>) {
    using json::field;
    using R = AssistedPasteResult;
    return json::record("AssistedPasteResult", field("characters", &R::characters),
                        field("targetProcess", &R::target_process), field("targetHandle", &R::target_handle),
                        field("stagedToClipboard", &R::staged_to_clipboard), field("autoSubmitted", &R::auto_submitted),
                        field("notice", &R::notice));
}

// A window the person may choose to paste into: its process's executable file name (what the
// foreground check compares), its title and its native handle.
struct PasteWindow {
    std::string process_name{};
    std::string title{};
    std::uint64_t handle = 0;
    friend bool operator==(const PasteWindow&, const PasteWindow&) = default;
};
constexpr auto json_record(json::For<PasteWindow>) {
    using json::field;
    using W = PasteWindow;
    return json::record("PasteWindow", field("processName", &W::process_name), field("title", &W::title),
                        field("handle", &W::handle));
}

// The open windows to choose from, the topmost first; where the session lists none, why, in
// the person's words, and no windows.
struct PasteTargets {
    std::vector<PasteWindow> windows{};
    std::optional<std::string> unavailable{};
    friend bool operator==(const PasteTargets&, const PasteTargets&) = default;
};
constexpr auto json_record(json::For<PasteTargets>) {
    return json::record("PasteTargets", json::field("windows", &PasteTargets::windows),
                        json::field("unavailable", &PasteTargets::unavailable));
}

// What the five state commands answer. The label, the explanation and the background notice
// are the state's texts in the active locale.
struct ClipboardStatus {
    CollectingState state = CollectingState::Off;
    std::string state_label{};
    std::string explanation{};
    bool listener_registered = false;
    std::uint64_t entries = 0;
    std::uint64_t ignored = 0;
    HistoryPolicy policy{};
    std::vector<std::string> excluded_applications{};
    std::string background_notice{};
    // The running listener hears only what is copied while the hub's window has the focus.
    bool own_window_only = false;
    friend bool operator==(const ClipboardStatus&, const ClipboardStatus&) = default;
};
constexpr auto json_record(json::For<ClipboardStatus>) {
    using json::field;
    using S = ClipboardStatus;
    return json::record("ClipboardStatus", field("state", &S::state), field("stateLabel", &S::state_label),
                        field("explanation", &S::explanation), field("listenerRegistered", &S::listener_registered),
                        field("entries", &S::entries), field("ignored", &S::ignored), field("policy", &S::policy),
                        field("excludedApplications", &S::excluded_applications),
                        field("backgroundNotice", &S::background_notice), field("ownWindowOnly", &S::own_window_only));
}

struct ClearResult {
    std::uint64_t removed = 0;
    std::string notice{};
    friend bool operator==(const ClearResult&, const ClearResult&) = default;
};
constexpr auto json_record(json::For<ClearResult>) {
    return json::record("ClipboardClearResult", json::field("removed", &ClearResult::removed),
                        json::field("notice", &ClearResult::notice));
}

}  // namespace zelvo::apps::clipboard
