#pragma once
// What the intent offers and acceptances ask of the apps, one small port per app. Each app
// implements its port over its own state and registers it as a managed state of the port's
// type, next to its state:
//
//   states.manage<apps::HouseIntentPort>(house_state);   // the port type, not the app's
//
// The intent commands look the ports up in the state registry. An app whose port is not
// registered cannot take part: offers from it and acceptances into it are refused (see
// intent_offers.hpp and intent_acceptance.hpp), never answered as if they had succeeded.
//
// A port answers an app's failure as that app's user text (its error's message), which
// the intent command passes on unchanged. Every operation takes and releases the app's
// own lock; none is called while another service's lock is held.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/shared/record_store.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::apps {

class HandleStore;

// Identifiers the files or backup app issued for folders it took, with their labels, and
// the app's selection generation in the handle store afterwards.
struct ChosenFolders {
    std::vector<std::string> tokens;
    std::vector<std::string> labels;
    std::uint64_t revision = 0;
};

class FilesIntentPort {
public:
    virtual ~FilesIntentPort() = default;
    // Validates the folders as the files app's roots, renews its selection in the handle
    // store, issues one folder identifier per root and keeps the folders as its roots.
    [[nodiscard]] virtual std::expected<ChosenFolders, Message> choose_roots(
        HandleStore& handles, std::vector<std::filesystem::path> folders) = 0;
};

class BackupIntentPort {
public:
    virtual ~BackupIntentPort() = default;
    // Replaces the backup app's picked source folders with these and issues one folder
    // identifier per folder.
    [[nodiscard]] virtual std::expected<ChosenFolders, Message> adopt_picked_sources(
        std::vector<std::filesystem::path> folders) = 0;
};

class EditorIntentPort {
public:
    virtual ~EditorIntentPort() = default;
    // Opens the file exactly as the editor's open command does and records it among the
    // recent files; gives the opened document {session, payload}, or the editor's text of
    // why it did not open (which refuses that document only).
    [[nodiscard]] virtual std::expected<json::Value, Message> open_editor_file(const std::filesystem::path& path) = 0;
};

class MediaIntentPort {
public:
    virtual ~MediaIntentPort() = default;
    // The output folder the user last chose in the media app, none before a choice. Reads
    // only: the folder may have gone since.
    [[nodiscard]] virtual std::expected<std::optional<std::filesystem::path>, Message> chosen_output_folder() = 0;
};

// A file the link app received from a paired phone in this run.
struct ReceivedFile {
    std::uint64_t transfer_id = 0;
    std::filesystem::path path;
};

class LinkIntentPort {
public:
    virtual ~LinkIntentPort() = default;
    // A copy of the files received in this run; empty when the link state is unavailable.
    [[nodiscard]] virtual std::vector<ReceivedFile> copy_received_files() = 0;
};

struct CalendarDate {
    std::int32_t year = 1970;
    std::uint32_t month = 1;  // 1 to 12
    std::uint32_t day = 1;    // 1 to 31
};

// One maintenance task the house shares with the agenda.
struct MaintenanceLink {
    std::string link_key;
    std::string origin_app;
    std::string item_name;
    std::string task_name;
    std::string rule_description;
    std::string origin_sentence;
    CalendarDate due;
};

class HouseIntentPort {
public:
    virtual ~HouseIntentPort() = default;
    // The maintenance links the house shares with the agenda now. Fails when the
    // inventory has not been opened in this run.
    [[nodiscard]] virtual std::expected<std::vector<MaintenanceLink>, Message> exchange_snapshot() = 0;
    // The house's record store as a snapshot; leaving private out leaves out "repairs"
    // and "contacts".
    [[nodiscard]] virtual std::expected<StoreSnapshot, Message> export_house_snapshot(bool leave_private_out) = 0;
};

// An appointment as the agenda holds it now.
struct EventSummary {
    std::string id;
    std::string title;
    std::string time_text;       // its start and end, as the agenda writes them
    std::uint64_t revision = 0;  // the agenda's revision
};

// A maintenance task handed to the agenda; next_due is "YYYY-MM-DD".
struct MaintenanceLinkInput {
    std::string link_key;
    std::string origin_app;
    std::string task_name;
    std::string item_name;
    std::string rule_description;
    std::string next_due;
    std::string origin_sentence;
    friend bool operator==(const MaintenanceLinkInput&, const MaintenanceLinkInput&) = default;
};

struct ReceiveLinksRequest {
    std::uint64_t revision = 0;  // the agenda revision the interface holds
    std::vector<MaintenanceLinkInput> links;
    std::uint64_t now_ms = 0;  // the interface's present time
};

// How the agenda reads both from a request: every key required, none other taken.
constexpr auto json_record(json::For<MaintenanceLinkInput>) {
    using json::field;
    using L = MaintenanceLinkInput;
    return json::record("MaintenanceLinkInput", field("linkKey", &L::link_key), field("originApp", &L::origin_app),
                        field("taskName", &L::task_name), field("itemName", &L::item_name),
                        field("ruleDescription", &L::rule_description), field("nextDue", &L::next_due),
                        field("originSentence", &L::origin_sentence))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<ReceiveLinksRequest>) {
    using json::field;
    return json::record("ReceiveLinksRequest", field("revision", &ReceiveLinksRequest::revision),
                        field("links", &ReceiveLinksRequest::links), field("nowMs", &ReceiveLinksRequest::now_ms))
        .with(json::ArrayForm::Accept);
}

class AgendaIntentPort {
public:
    virtual ~AgendaIntentPort() = default;
    // Fails when the agenda has not been loaded in this run or holds no such appointment.
    [[nodiscard]] virtual std::expected<EventSummary, Message> event_summary(std::string_view event_id) = 0;
    // Checks the revision, turns each link into an appointment of 09:00 to 09:30 on its due
    // date, saves, and gives the agenda's receive reply {added, updated, duplicates, snapshot}.
    [[nodiscard]] virtual std::expected<json::Value, Message> receive_links(ReceiveLinksRequest request) = 0;
    // The agenda's record store as a snapshot; leaving private out leaves out "reminder-ledger".
    [[nodiscard]] virtual std::expected<StoreSnapshot, Message> export_agenda_snapshot(bool leave_private_out) = 0;
};

// Where a focus preparation came from in the agenda.
struct AgendaOrigin {
    std::string event_id;
    std::uint64_t event_revision = 0;
    std::string label;
    friend bool operator==(const AgendaOrigin&, const AgendaOrigin&) = default;
};

class FocusIntentPort {
public:
    virtual ~FocusIntentPort() = default;
    // Checks the preparations' revision, finds the preparation, records the origin on it,
    // saves and gives the preparation's view.
    [[nodiscard]] virtual std::expected<json::Value, Message> attach_origin_to_preparation(
        std::uint64_t expected_revision, std::uint64_t preparation_id, AgendaOrigin origin) = 0;
    // The focus app's record store ("sessions", "preparations", "alerts").
    [[nodiscard]] virtual RecordStore record_store() = 0;
};

// The ports found in the registry; null for an app that has not registered one.
struct IntentApps {
    std::shared_ptr<FilesIntentPort> files = nullptr;
    std::shared_ptr<BackupIntentPort> backup = nullptr;
    std::shared_ptr<EditorIntentPort> editor = nullptr;
    std::shared_ptr<MediaIntentPort> media = nullptr;
    std::shared_ptr<LinkIntentPort> link = nullptr;
    std::shared_ptr<HouseIntentPort> house = nullptr;
    std::shared_ptr<AgendaIntentPort> agenda = nullptr;
    std::shared_ptr<FocusIntentPort> focus = nullptr;
};

}  // namespace zelvo::apps
