// Copying an entry or a text to the clipboard, combining entries, and staging a text for the
// window the user means to paste into. None of them touches the history: what a copy writes
// comes back through the listener like any other change.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/clipboard/clipboard_state.hpp"
#include "core/json_read.hpp"
#include "core/json_tagged.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::clipboard {
namespace {

// Counted in bytes of UTF-8, not in characters. Both checks against it use `>`, so a text of
// exactly 1,048,576 bytes still passes.
constexpr std::size_t max_copy_bytes = 1'048'576;
// Applied when the separator is used, not when it is read: json_read keeps a longer custom text
// whole and as_text cuts it.
constexpr std::size_t max_custom_separator_characters = 32;

constexpr std::string_view separator_type = "internally tagged enum Separator";
// In the order of Separator::Kind, because json_read casts the position found here straight to the
// enum: "comma" at index 3 becomes Kind::Comma. A name added or moved here needs the same change
// in the enum, or the wrong separator is chosen.
constexpr std::array<std::string_view, 5> separator_kinds{"newLine", "blankLine", "space", "comma", "custom"};

// The fields of a custom separator, after its kind.
struct CustomSeparator {
    std::string text;
};
constexpr auto json_record(json::For<CustomSeparator>) {
    return json::record("variant Separator::Custom", json::field("text", &CustomSeparator::text))
        .with(json::ArrayForm::Accept);
}

// The name of the value is a parameter because the two messages that use it know the limit under
// different names, "maximum" and "mAXCOPYBYTES".
Message too_large(std::string key, std::string_view name) {
    return Message::key(std::move(key), {{std::string(name), std::to_string(max_copy_bytes)}});
}

// Built after the write has succeeded. The count is in characters, so it can be smaller than the
// byte size the limits are checked against.
CopyResult copied(std::string_view text) {
    return CopyResult{.characters = count_characters(text),
                      .notice = render(Message::key("backend.clipboard.copy.copiedNotice"))};
}

// The same length in bytes, and the same bytes once ASCII letters are lower-cased.
bool same_process_name(std::string_view observed, std::string_view expected) {
    // "Notepad.EXE" matches "notepad.exe". Letters outside ASCII must agree byte for byte, so
    // names that differ in the case of an accented letter do not match.
    return observed.size() == expected.size() && std::ranges::equal(observed, expected, {}, ascii_lower, ascii_lower);
}

// Turns a reason into the refusal shown. One known reason has a message of its own; any other is
// passed on inside the general message. stage_assisted_paste also uses it for a failed write.
Message validator_unavailable(std::string reason) {
    if (reason == platform::foreground_not_offered)
        return Message::key("backend.clipboard.assistedPaste.foregroundNotOffered");
    return Message::key("backend.clipboard.assistedPaste.validatorUnavailable", {{"reason", std::move(reason)}});
}

// The checks in this order, each refusal before anything is written (the refusal of a Wayland
// session that keeps programs' windows apart comes before them all, in
// ClipboardState::assisted_paste): the text, the window in
// front (read once), its protection, its process, its handle when one was named.
ClipboardResult<AssistedPasteResult> stage_assisted_paste(platform::ClipboardWriter& writer,
                                                          platform::TargetValidator& validator,
                                                          const AssistedPasteRequest& request) {
    // Only a text of no bytes is refused; one made of blanks alone goes through.
    if (request.text.empty()) return std::unexpected(Message::key("backend.clipboard.assistedPaste.textEmpty"));
    if (request.text.size() > max_copy_bytes)
        return std::unexpected(too_large("backend.clipboard.assistedPaste.textTooLarge", "maximum"));
    // Two different failures: an error from the validator leaves here with its reason, while an
    // empty answer means that the question worked but no window is in front, which the next line
    // refuses.
    const auto foreground = TRY_MAP(validator.foreground_target(), validator_unavailable);
    if (!foreground) return std::unexpected(Message::key("backend.clipboard.assistedPaste.noForegroundWindow"));
    // Every later check and the result use this one observation, so the answer names the window
    // that was checked even if the focus has moved since.
    const platform::ForegroundTarget& target = *foreground;
    // Comes before the name is compared, so a protected window is refused even when its process is
    // the expected one.
    if (target.protection)
        return std::unexpected(
            Message::key("backend.clipboard.assistedPaste.protectedTarget", {{"reason", *target.protection}}));
    const ExpectedPasteTarget& expected = request.expected_target;
    if (!same_process_name(target.process_name, expected.process_name))
        return std::unexpected(Message::key("backend.clipboard.assistedPaste.targetMismatch",
                                            {{"actual", target.process_name}, {"expected", expected.process_name}}));
    // Tells apart two windows of the same program. Without a handle in the request, any foreground
    // window of the named process is accepted.
    if (expected.window_handle && *expected.window_handle != target.handle)
        return std::unexpected(Message::key(
            "backend.clipboard.assistedPaste.handleMismatch",
            {{"expected", std::to_string(*expected.window_handle)}, {"current", std::to_string(target.handle)}}));
    // The last step that can fail; a refusal above leaves the clipboard as it was. The fault is
    // rendered to text first because validator_unavailable takes a reason, not a fault.
    TRY_VOID_MAP(writer.write_text(request.text), [](const platform::ClipboardFault& fault) {
        return validator_unavailable(render(fault_message(fault)));
    });
    // staged_to_clipboard and auto_submitted keep their defaults, true and false: the text waits
    // on the clipboard and the user does the pasting.
    return AssistedPasteResult{.characters = count_characters(request.text),
                               .target_process = target.process_name,
                               .target_handle = target.handle,
                               .notice = render(Message::key("backend.clipboard.assistedPaste.stagedNotice"))};
}

}  // namespace

// Reads the kind first and then judges what is left by it: {"kind": "custom", "text": "; "} and
// ["custom", "; "] give the same separator, while ["space", "x"] is refused.
std::expected<Separator, json::ReadError> json_read(json::For<Separator>, const json::Node& node) {
    const json::KindAndFields tagged = TRY(json::read_kind_and_fields(node, separator_kinds, separator_type));
    const json::Value& fields = tagged.fields;
    const auto chosen = static_cast<Separator::Kind>(tagged.kind);
    if (chosen == Separator::Kind::Custom) {
        // `fields` no longer holds the kind, so one element is allowed in it, while the limit
        // passed to the error counts the whole array: kind and text, two.
        if (fields.is_array() && fields.size() > 1) return std::unexpected(json::detail::too_many_elements(node, 2));
        auto custom = json::read<CustomSeparator>(fields);
        if (!custom) return std::unexpected(std::move(custom).error());
        return Separator{.kind = chosen, .text = std::move(custom->text)};
    }
    // The plain kinds ignore further keys, but take no further element.
    if (fields.is_array() && !fields.empty()) return std::unexpected(json::detail::too_many_elements(node, 1));
    return Separator{.kind = chosen};
}

std::string Separator::as_text() const {
    switch (kind) {
        case Kind::NewLine: return "\r\n";
        case Kind::BlankLine: return "\r\n\r\n";
        case Kind::Space: return " ";
        case Kind::Comma: return ", ";
        // Leaves the switch for the shared return below, the one place where `text` is used.
        case Kind::Custom: break;
    }
    // Cut by characters rather than bytes, so a multi-byte character is not split. An empty custom
    // text is allowed and joins the entries with nothing between them.
    return std::string(truncate_to_characters(text, max_custom_separator_characters));
}

ClipboardResult<CopyResult> ClipboardState::copy_entry(std::uint64_t id) {
    // Copied out of the history because the lock is given up at the end of the inner block; the
    // clipboard is then written without holding it, and the entry may be trimmed meanwhile.
    std::string text;
    {
        const auto history = TRY(lock());
        const auto entry = std::ranges::find(history->entries, id, &ClipboardEntry::id);
        if (entry == history->entries.end())
            return std::unexpected(Message::key("backend.clipboard.main.thisEntryIsNo"));
        text = entry->text;
    }
    // No size check is made here; evaluate_change already refuses a text above the policy's
    // max_entry_bytes when it captures.
    TRY_VOID_MAP(clipboard_.writer->write_text(text), fault_message);
    return copied(text);
}

// Takes a text from the caller instead of the history, so it checks for an empty and an oversized
// text itself and needs no lock.
ClipboardResult<CopyResult> ClipboardState::copy_text(std::string_view text) {
    if (text.empty()) return std::unexpected(Message::key("backend.clipboard.main.thereIsNothingTo"));
    if (text.size() > max_copy_bytes)
        return std::unexpected(too_large("backend.clipboard.main.zelvoCopiesMaximumOf", "mAXCOPYBYTES"));
    TRY_VOID_MAP(clipboard_.writer->write_text(text), fault_message);
    return copied(text);
}

// Only builds the joined text and returns it; the clipboard is not written. Unknown ids do not
// make it fail, and an id given twice is used twice.
ClipboardResult<CombineResult> ClipboardState::combine(const std::vector<std::uint64_t>& ids,
                                                       const Separator& separator) {
    // A copy of the whole history, taken under the lock, so that the search and the joining below
    // run without it and see one unchanging set of entries.
    std::deque<ClipboardEntry> entries;
    {
        const auto history = TRY(lock());
        entries = history->entries;
    }
    const std::string between = separator.as_text();
    CombineResult result;
    for (const std::uint64_t id : ids) {
        const auto entry = std::ranges::find(entries, id, &ClipboardEntry::id);
        if (entry == entries.end()) {
            result.missing.push_back(id);
            continue;
        }
        // The separator goes before each found entry but the first, so a missing id leaves no
        // stray one. With a comma, ids 4, 9, 7 and no entry 9, the texts "a" and "b" give "a, b",
        // used 2 and missing 9.
        if (result.used++ > 0) result.text += between;
        result.text += entry->text;
    }
    return result;
}

ClipboardResult<AssistedPasteResult> ClipboardState::assisted_paste(const AssistedPasteRequest& request) {
    // A value here means refusal, before the window in front is even asked for. An empty one
    // selects the general Wayland message, any other is named in the message.
    if (const auto session = clipboard_.session_keeping_windows_apart())
        return std::unexpected(
            session->empty()
                ? Message::key("backend.clipboard.assistedPaste.waylandKeepsWindowsApart")
                : Message::key("backend.clipboard.assistedPaste.sessionKeepsWindowsApart", {{"session", *session}}));
    return stage_assisted_paste(*clipboard_.writer, *clipboard_.targets, request);
}

}  // namespace zelvo::apps::clipboard
