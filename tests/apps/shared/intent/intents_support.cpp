/*
 * Implements fake apps that stand behind the intent ports, with helpers that build files and
 * snapshots for the tests. Most fakes first note the request in a public vector, then return the
 * `failure` a test has set, and otherwise build a small, predictable answer from their arguments
 * or public fields. Because the note is taken before the failure is looked at, a test can also see
 * requests that were refused. FakeFiles differs in working on the real HandleStore it is given, so
 * its tokens and revision come from there.
 */
#include "intents_support.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/paths.hpp"

namespace zelvo {
// GoogleTest finds this by the argument's namespace, so it has to stand beside Message. The prefix
// keeps a fixed text apart from a message key that happens to read the same.
void PrintTo(const Message& message, std::ostream* out) {
    *out << (message.is_fixed() ? "fixed \"" : "key \"") << message.key_or_text() << "\"";
}
}  // namespace zelvo

namespace zelvo::testing {

// The names come out in the order the object iterates them, which is what the key order tests
// compare.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

void make_file(const std::filesystem::path& path, std::uintmax_t size) {
    // The parent folders must exist before the stream can create the file. The stream is closed at
    // the end of its own block, before the file is resized.
    std::filesystem::create_directories(path.parent_path());
    { std::ofstream file(path); }
    std::filesystem::resize_file(path, size);
}

// Answers with one token and one label for each folder, in the order given, so the two lists can
// be read side by side.
std::expected<apps::ChosenFolders, Message> FakeFiles::choose_roots(apps::HandleStore& handles,
                                                                    std::vector<std::filesystem::path> folders) {
    calls.push_back(folders);
    if (failure) return std::unexpected(*failure);
    // The selection is renewed before the first token is issued, and the number it gives becomes
    // the revision of the answer.
    auto generation = handles.renew_selection(app_work::AppId::Files);
    if (!generation) return std::unexpected(generation.error().message());
    apps::ChosenFolders chosen;
    for (const auto& folder : folders) {
        auto token = handles.issue(app_work::AppId::Files, apps::HandleKind::Folder, folder, apps::handle_lifetime_ms);
        // The first token that cannot be issued ends the call with its error; tokens issued before
        // it are not taken back here.
        if (!token) return std::unexpected(token.error().message());
        chosen.tokens.push_back(*token);
        chosen.labels.push_back("root " + path_display_name(folder));
    }
    chosen.revision = *generation;
    return chosen;
}

// Needs no handle store: tokens are made from the folder's display name, so a folder shown as
// "photos" gives "backup-photos" and "source photos". Two folders with the same display name get
// equal tokens.
std::expected<apps::ChosenFolders, Message> FakeBackup::adopt_picked_sources(
    std::vector<std::filesystem::path> folders) {
    calls.push_back(folders);
    if (failure) return std::unexpected(*failure);
    apps::ChosenFolders chosen;
    for (const auto& folder : folders) {
        chosen.tokens.push_back("backup-" + path_display_name(folder));
        chosen.labels.push_back("source " + path_display_name(folder));
    }
    // A fixed revision, whatever the folders, which a test can look for in the reply.
    chosen.revision = 7;
    return chosen;
}

// A refused path is not added to `opened`, so that list holds just the files that were opened.
// Paths are compared as written.
std::expected<json::Value, Message> FakeEditor::open_editor_file(const std::filesystem::path& path) {
    if (unopenable.contains(path))
        return std::unexpected(Message::fixed("The Editor cannot open " + path_display_name(path)));
    opened.push_back(path);
    return json::Value{{"session", "s-" + path_display_name(path)}, {"payload", {{"name", path_display_name(path)}}}};
}

// An unset folder is a successful answer meaning none was chosen, which is different from
// `failure`.
std::expected<std::optional<std::filesystem::path>, Message> FakeMedia::chosen_output_folder() {
    if (failure) return std::unexpected(*failure);
    return folder;
}

std::expected<std::vector<apps::MaintenanceLink>, Message> FakeHouse::exchange_snapshot() {
    if (failure) return std::unexpected(*failure);
    return links;
}

// A snapshot set by the test is returned whatever the flag says. Otherwise the flag decides only
// the excluded names, and the three collections stay the same.
std::expected<StoreSnapshot, Message> FakeHouse::export_house_snapshot(bool leave_private_out) {
    export_calls.push_back(leave_private_out);
    if (failure) return std::unexpected(*failure);
    if (snapshot) return *snapshot;
    return snapshot_of(
        "com.zelvo.house", {{"items", 3, 4}, {"attachments", 1, 9}, {"maintenance-tasks", 2, 2}},
        leave_private_out ? std::vector<std::string>{"repairs", "contacts"} : std::vector<std::string>{});
}

std::expected<apps::EventSummary, Message> FakeAgenda::event_summary(std::string_view event_id) {
    if (failure) return std::unexpected(*failure);
    // The map's transparent comparison lets the lookup take the string view without building a
    // string.
    const auto found = events.find(event_id);
    if (found == events.end())
        return std::unexpected(Message::fixed("This appointment no longer exists in the agenda."));
    return found->second;
}

std::expected<json::Value, Message> FakeAgenda::receive_links(apps::ReceiveLinksRequest request) {
    received.push_back(request);
    if (failure) return std::unexpected(*failure);
    // Counts each received link as added, without looking for links received earlier.
    return json::Value{{"added", request.links.size()}, {"updated", 0}, {"duplicates", 0}, {"snapshot", {}}};
}

std::expected<StoreSnapshot, Message> FakeAgenda::export_agenda_snapshot(bool leave_private_out) {
    if (failure) return std::unexpected(*failure);
    return snapshot_of("com.zelvo.agenda", {{"events", 5, 12}, {"meetings", 0, 0}, {"preferences", 1, 3}},
                       leave_private_out ? std::vector<std::string>{"reminder-ledger"} : std::vector<std::string>{});
}

// The call is noted before the revision is compared, so an outdated request shows up in `calls`
// too. With the default revision 1, an expected revision of 2 is refused.
std::expected<json::Value, Message> FakeFocus::attach_origin_to_preparation(std::uint64_t expected_revision,
                                                                            std::uint64_t preparation_id,
                                                                            apps::AgendaOrigin origin) {
    calls.push_back({expected_revision, preparation_id, origin});
    if (expected_revision != revision)
        return std::unexpected(Message::fixed("These preparations changed in another tab. Reload before saving."));
    return json::Value{
        {"id", preparation_id},
        {"origin", {{"eventId", origin.event_id}, {"eventRevision", origin.event_revision}, {"label", origin.label}}}};
}

RecordStore FakeFocus::record_store() {
    // Each call makes a new store over the same data folder.
    return RecordStore(data_folder_, app_work::AppId::Focus, app_collection_names(app_work::AppId::Focus));
}

// Builds one envelope per collection with numbered records: {"items", 3, 4} gives the records n =
// 0, 1, 2 at revision 4. A count of 0 still gives an envelope, with no records.
StoreSnapshot snapshot_of(std::string app_id,
                          std::vector<std::tuple<std::string, std::size_t, std::uint64_t>> collections,
                          std::vector<std::string> excluded) {
    StoreSnapshot snapshot;
    snapshot.app_id = app_id;
    for (auto& [name, count, revision] : collections) {
        RecordEnvelope envelope;
        envelope.app_id = app_id;
        envelope.collection = name;
        envelope.revision = revision;
        for (std::size_t i = 0; i < count; ++i) envelope.records.push_back(json::Value{{"n", i}});
        snapshot.collections.push_back(std::move(envelope));
    }
    snapshot.excluded_collections = std::move(excluded);
    return snapshot;
}

}  // namespace zelvo::testing
