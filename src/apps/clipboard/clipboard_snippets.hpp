#pragma once
// Snippets: reusable texts with a title, tags, an optional folder and a body that may hold
// placeholders, kept with their folders in the clipboard app's record store ("snippets",
// "folders"); and the filling of a snippet's placeholders.
//
// A placeholder is written {{name}}: two opening braces, the name (white space around it is
// not part of it), and the first two closing braces after them. Empty or blank braces are
// none, an opening pair never closed is plain text. "data", "hora" and "data_hora" are the
// local date, time and both; any other name is a field the user fills in.
//
// Every operation reads the collections afresh and writes a whole collection over the
// revision it read, so a write that another command got in before is refused by the store.
// A stored record that does not read is left out of every view, id and limit, and a write
// keeps it unchanged in its place.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/shared/record_store.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::clipboard {

inline constexpr std::size_t max_folders = 200;
inline constexpr std::size_t max_snippets = 2000;
inline constexpr std::size_t max_title_characters = 120;
inline constexpr std::size_t max_body_bytes = 65'536;
inline constexpr std::size_t max_placeholders = 32;

struct SnippetFolder {
    std::uint64_t id = 0;
    std::string name;
    friend bool operator==(const SnippetFolder&, const SnippetFolder&) = default;
};
constexpr auto json_record(json::For<SnippetFolder>) {
    return json::record("SnippetFolder", json::field("id", &SnippetFolder::id),
                        json::field("name", &SnippetFolder::name))
        .with(json::ArrayForm::Accept);
}

// Times are local wall-clock milliseconds.
struct Snippet {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> folder_id{};
    std::string title;
    std::string body;
    std::vector<std::string> tags{};
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
    friend bool operator==(const Snippet&, const Snippet&) = default;
};
constexpr auto json_record(json::For<Snippet>) {
    using json::field;
    using S = Snippet;
    return json::record("Snippet", field("id", &S::id), field("folderId", &S::folder_id, json::IfMissing::KeepDefault),
                        field("title", &S::title), field("body", &S::body),
                        field("tags", &S::tags, json::IfMissing::KeepDefault), field("createdMs", &S::created_ms),
                        field("updatedMs", &S::updated_ms))
        .with(json::ArrayForm::Accept);
}

enum class PlaceholderKind : std::uint8_t { Date, Time, DateTime, Field };

struct Placeholder {
    std::string name;  // trimmed
    PlaceholderKind kind = PlaceholderKind::Field;
    friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

// The body's placeholders, each name once, in the order the names first appear.
[[nodiscard]] std::vector<Placeholder> parse_placeholders(std::string_view body);

// ---- requests and answers ----

struct SaveFolderRequest {
    std::uint64_t id = 0;  // 0 asks for a new folder
    std::string name;
};
constexpr auto json_record(json::For<SaveFolderRequest>) {
    return json::record("SaveFolderRequest", json::field("id", &SaveFolderRequest::id),
                        json::field("name", &SaveFolderRequest::name))
        .with(json::ArrayForm::Accept);
}

struct SaveSnippetRequest {
    std::uint64_t id = 0;  // 0 asks for a new snippet
    std::optional<std::uint64_t> folder_id{};
    std::string title;
    std::string body;
    std::vector<std::string> tags{};
};
constexpr auto json_record(json::For<SaveSnippetRequest>) {
    using json::field;
    using R = SaveSnippetRequest;
    return json::record("SaveSnippetRequest", field("id", &R::id),
                        field("folderId", &R::folder_id, json::IfMissing::KeepDefault), field("title", &R::title),
                        field("body", &R::body), field("tags", &R::tags, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct SnippetRequest {
    std::uint64_t snippet_id = 0;
};
constexpr auto json_record(json::For<SnippetRequest>) {
    return json::record("SnippetRequest", json::field("snippetId", &SnippetRequest::snippet_id))
        .with(json::ArrayForm::Accept);
}

struct ImportRequest {
    StoreSnapshot snapshot;
};
constexpr auto json_record(json::For<ImportRequest>) {
    return json::record("ImportRequest", json::field("snapshot", &ImportRequest::snapshot))
        .with(json::ArrayForm::Accept);
}

// The values by field name; names of no field, and the built-in names, are ignored.
struct FillSnippetRequest {
    std::uint64_t snippet_id = 0;
    std::map<std::string, std::string> values{};
};
constexpr auto json_record(json::For<FillSnippetRequest>) {
    return json::record("FillSnippetRequest", json::field("snippetId", &FillSnippetRequest::snippet_id),
                        json::field("values", &FillSnippetRequest::values, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// A built-in placeholder with its label, a fixed text.
struct LocalValue {
    std::string placeholder;
    std::string label;
    friend bool operator==(const LocalValue&, const LocalValue&) = default;
};
constexpr auto json_record(json::For<LocalValue>) {
    return json::record("LocalValue", json::field("placeholder", &LocalValue::placeholder),
                        json::field("label", &LocalValue::label));
}

// The readable folders and snippets in stored order.
struct SnippetsView {
    std::vector<SnippetFolder> folders{};
    std::vector<Snippet> snippets{};
    std::uint64_t maximum_snippets = max_snippets;
    std::vector<LocalValue> local_values{};
    friend bool operator==(const SnippetsView&, const SnippetsView&) = default;
};
constexpr auto json_record(json::For<SnippetsView>) {
    using json::field;
    using V = SnippetsView;
    return json::record("SnippetsView", field("folders", &V::folders), field("snippets", &V::snippets),
                        field("maximumSnippets", &V::maximum_snippets), field("localValues", &V::local_values));
}
// "data", "hora" and "data_hora" with their labels.
[[nodiscard]] std::vector<LocalValue> local_values();

// Written {"outcome": "ready", "text": ...} or {"outcome": "missing", "fields": [...]}.
struct FillReady {
    std::string text;
    friend bool operator==(const FillReady&, const FillReady&) = default;
};
struct FillMissing {
    std::vector<std::string> fields;  // in order of first appearance
    friend bool operator==(const FillMissing&, const FillMissing&) = default;
};
using FillOutcome = std::variant<FillReady, FillMissing>;
[[nodiscard]] json::Value json_write(json::For<FillOutcome>, const FillOutcome& outcome);

// The body with every placeholder replaced, or the fields without a usable (non-blank) value.
// The built-in ones take `now_ms` (local wall-clock milliseconds) as "2026-03-05", "09:07" and
// "2026-03-05 09:07". The replacement goes name after name in byte order, each working on the
// text the previous one left.
[[nodiscard]] FillOutcome fill_placeholders(const Snippet& snippet, const std::map<std::string, std::string>& values,
                                            std::int64_t now_ms);

}  // namespace zelvo::apps::clipboard
