#pragma once
// Shared pieces of the intent tests: printers, and fake apps behind the intent ports. Every
// test of the program sees the en-US texts (support/english_messages.hpp).
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/shared/intent/intent.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "core/json_write.hpp"
#include "core/message.hpp"
#include "services/handles/handles.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps {
inline void PrintTo(const IntentError& error, std::ostream* out) { *out << error.describe(); }
inline void PrintTo(IntentState state, std::ostream* out) { *out << json::name_of(state); }
}  // namespace zelvo::apps

namespace zelvo {
void PrintTo(const Message& message, std::ostream* out);
}

namespace zelvo::testing {

// The member names of a JSON object, in order.
[[nodiscard]] std::vector<std::string> keys_of(const json::Value& object);

// A file of `size` bytes (sparse: nothing is written).
void make_file(const std::filesystem::path& path, std::uintmax_t size = 0);

// ---- fake apps: each records what it was asked and answers what the test set ----

class FakeFiles final : public apps::FilesIntentPort {
public:
    std::expected<apps::ChosenFolders, Message> choose_roots(apps::HandleStore& handles,
                                                             std::vector<std::filesystem::path> folders) override;
    std::vector<std::vector<std::filesystem::path>> calls;
    std::optional<Message> failure;
};

class FakeBackup final : public apps::BackupIntentPort {
public:
    std::expected<apps::ChosenFolders, Message> adopt_picked_sources(
        std::vector<std::filesystem::path> folders) override;
    std::vector<std::vector<std::filesystem::path>> calls;
    std::optional<Message> failure;
};

class FakeEditor final : public apps::EditorIntentPort {
public:
    // Opens anything but the paths in `unopenable`, as {session: "s-<name>", payload: {name}}.
    std::expected<json::Value, Message> open_editor_file(const std::filesystem::path& path) override;
    std::set<std::filesystem::path> unopenable;
    std::vector<std::filesystem::path> opened;
};

class FakeMedia final : public apps::MediaIntentPort {
public:
    std::expected<std::optional<std::filesystem::path>, Message> chosen_output_folder() override;
    std::optional<std::filesystem::path> folder;
    std::optional<Message> failure;
};

class FakeLink final : public apps::LinkIntentPort {
public:
    std::vector<apps::ReceivedFile> copy_received_files() override { return received; }
    std::vector<apps::ReceivedFile> received;
};

class FakeHouse final : public apps::HouseIntentPort {
public:
    std::expected<std::vector<apps::MaintenanceLink>, Message> exchange_snapshot() override;
    std::expected<StoreSnapshot, Message> export_house_snapshot(bool leave_private_out) override;
    std::vector<apps::MaintenanceLink> links;
    std::optional<Message> failure;
    std::optional<StoreSnapshot> snapshot;  // answered as it is; else one made from the flag
    std::vector<bool> export_calls;
};

class FakeAgenda final : public apps::AgendaIntentPort {
public:
    std::expected<apps::EventSummary, Message> event_summary(std::string_view event_id) override;
    std::expected<json::Value, Message> receive_links(apps::ReceiveLinksRequest request) override;
    std::expected<StoreSnapshot, Message> export_agenda_snapshot(bool leave_private_out) override;
    std::map<std::string, apps::EventSummary, std::less<>> events;
    std::optional<Message> failure;
    std::vector<apps::ReceiveLinksRequest> received;
};

class FakeFocus final : public apps::FocusIntentPort {
public:
    explicit FakeFocus(std::filesystem::path data_folder) : data_folder_(std::move(data_folder)) {}
    std::expected<json::Value, Message> attach_origin_to_preparation(std::uint64_t expected_revision,
                                                                     std::uint64_t preparation_id,
                                                                     apps::AgendaOrigin origin) override;
    RecordStore record_store() override;

    struct Attached {
        std::uint64_t expected_revision;
        std::uint64_t preparation_id;
        apps::AgendaOrigin origin;
    };
    std::vector<Attached> calls;
    std::uint64_t revision = 1;  // the preparations' revision

private:
    std::filesystem::path data_folder_;
};

// A snapshot of `collections` (name, records, revision) leaving out `excluded`.
[[nodiscard]] StoreSnapshot snapshot_of(std::string app_id,
                                        std::vector<std::tuple<std::string, std::size_t, std::uint64_t>> collections,
                                        std::vector<std::string> excluded);

}  // namespace zelvo::testing
