#pragma once
// The companions' managed state: the creature store, the consents, the pairing record and the
// bridge's status behind one lock, loaded from the companions folder by the first lock, and
// written back file by file after each change. A file that fails to load leaves its defaults
// and its message as the store notice; it is moved aside, into the folder's quarantine, just
// before the first save that would replace it.
//
// The bridge slot (the connection to the game) has a lock of its own, which a bridge command
// holds for its whole exchange and takes before the companions lock, never while holding it.
// The companions lock is taken only briefly around the network, so every other command
// answers while the game is slow.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "modules/companions/bridge_client.hpp"
#include "modules/companions/bridge_records.hpp"
#include "modules/companions/consent_record.hpp"
#include "modules/companions/projection_import.hpp"
#include "modules/companions/store_document.hpp"
#include "platform/data_protection.hpp"

namespace zelvo::companions {

inline constexpr std::string_view store_file_name = "projections.json";
inline constexpr std::string_view consents_file_name = "consents.json";
inline constexpr std::string_view bridge_file_name = "bridge.json";

// What the lock guards.
struct CompanionsData {
    bool loaded = false;
    StoreDocument store;
    BridgeRecord bridge;
    BridgeStatus bridge_status;
    ConsentRecord consents;
    std::optional<ImportOutcome> last_import;
    // The message of the last file that failed to load; kept until the program ends.
    std::optional<Message> store_notice;
    // Files that failed to load and have not been moved aside yet.
    std::vector<std::string> failed_files;
};

class CompanionsState {
public:
    using Guard = Poisonable<CompanionsData>::Guard;
    using BridgeGuard = Poisonable<BridgeClient>::Guard;

    // Without a data protection every seal fails and nothing unseals.
    CompanionsState(std::filesystem::path folder, std::shared_ptr<platform::DataProtection> protection);

    // Read without the lock: fixed at start-up.
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    [[nodiscard]] platform::DataProtection& protection() const { return *protection_; }

    // The lock; the first one loads the three files. An unusable lock is the registry's
    // did-not-respond message.
    [[nodiscard]] std::expected<Guard, Message> lock();
    // The bridge slot, for one whole exchange; an unusable lock is the same message.
    [[nodiscard]] std::expected<BridgeGuard, Message> lock_bridge();

private:
    std::filesystem::path folder_;
    std::shared_ptr<platform::DataProtection> protection_;
    Poisonable<CompanionsData> data_;
    Poisonable<BridgeClient> bridge_;
};

[[nodiscard]] inline std::expected<CompanionsState::Guard, Message> lock_companions(CompanionsState& state) {
    return state.lock();
}

// Each writes its one file from the guarded state.
[[nodiscard]] std::expected<void, Message> save_store_document(const CompanionsState& state, CompanionsData& data);
[[nodiscard]] std::expected<void, Message> save_consents(const CompanionsState& state, CompanionsData& data);
[[nodiscard]] std::expected<void, Message> save_bridge_record(const CompanionsState& state, CompanionsData& data);

}  // namespace zelvo::companions
