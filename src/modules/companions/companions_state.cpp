/*
 * Loads the three companions files on the first lock and writes each back on request. lock() hands
 * out the guarded data after load() has run once; the save functions take that same data, first
 * move aside a file that had failed to load, then write the replacement. Callers must therefore
 * hold the guard while they save.
 */
#include "modules/companions/companions_state.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/documents.hpp"
#include "modules/companions/store_files.hpp"

namespace zelvo::companions {
namespace {

// Reads one file into `target`, or records its failure: the notice, and the file to move
// aside before it is replaced. Answers whether it read.
template <class Record>
bool load_into(Record& target, std::expected<Record, Message> read, std::string_view file, CompanionsData& data) {
    // The target is assigned only on success, so a failed read leaves its defaults. If the store
    // and the bridge file both fail, both names are recorded but the bridge's message is the one
    // kept.
    if (read) {
        target = std::move(*read);
        return true;
    }
    data.store_notice = std::move(read).error();
    data.failed_files.emplace_back(file);
    return false;
}

void load(const CompanionsState& state, CompanionsData& data) {
    // Set before the reads, so a file that fails is not read again on every later lock.
    data.loaded = true;
    const auto& folder = state.folder();
    if (load_into(data.store, read_store_file<StoreDocument>(folder / store_file_name), store_file_name, data))
        prune_selection(data.store);
    // Later means asking again after the next start. Only the memory changes here; the file keeps
    // "later" until the consents are next saved.
    if (load_into(data.consents, read_store_file<ConsentRecord>(folder / consents_file_name), consents_file_name,
                  data) &&
        data.consents.invitation == InvitationState::Later)
        data.consents.invitation = InvitationState::NotAnswered;
    load_into(data.bridge, read_bridge_file(folder / bridge_file_name, state.protection()), bridge_file_name, data);
}

// A file that failed to load goes to the quarantine before its first replacement, so the
// save does not destroy what the person may still want back.
void move_aside_if_failed(const CompanionsState& state, CompanionsData& data, std::string_view file) {
    const auto failed = std::ranges::find(data.failed_files, file);
    if (failed == data.failed_files.end()) return;
    (void)quarantine_file(state.folder(), state.folder() / file, "the companion file could not be read");
    // Forgetting the name makes this a one-time step: the second save must not quarantine the good
    // file the first one wrote.
    data.failed_files.erase(failed);
}

// Where the platform gives no data protection.
class NoDataProtection final : public platform::DataProtection {
public:
    std::expected<std::vector<std::uint8_t>, std::string> seal(std::span<const std::uint8_t>) override {
        return std::unexpected(std::string("no data protection on this system"));
    }
    std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t>) override { return std::nullopt; }
};

}  // namespace

// A null protection is replaced by NoDataProtection, so protection() can dereference the pointer
// without a test.
CompanionsState::CompanionsState(std::filesystem::path folder, std::shared_ptr<platform::DataProtection> protection)
    : folder_(std::move(folder)),
      protection_(protection ? std::move(protection) : std::make_shared<NoDataProtection>()) {}

// The loaded flag is tested and the files are read while the guard is held, so two threads locking
// for the first time cause one load.
std::expected<CompanionsState::Guard, Message> CompanionsState::lock() {
    auto guard = data_.lock();
    if (!guard) return std::unexpected(Message::key("backend.companions.main.companionRegistryDidNot"));
    if (!(*guard)->loaded) load(*this, **guard);
    return std::move(*guard);
}

// Touches neither the companions data nor its files, so it does not trigger the first load.
std::expected<CompanionsState::BridgeGuard, Message> CompanionsState::lock_bridge() {
    auto guard = bridge_.lock();
    if (!guard) return std::unexpected(Message::key("backend.companions.main.companionRegistryDidNot"));
    return std::move(*guard);
}

// The data is not const because moving the file aside also edits failed_files. The move has to
// come before the write, or the unreadable content would already be gone.
std::expected<void, Message> save_store_document(const CompanionsState& state, CompanionsData& data) {
    move_aside_if_failed(state, data, store_file_name);
    return write_store_file(state.folder() / store_file_name, data.store);
}

std::expected<void, Message> save_consents(const CompanionsState& state, CompanionsData& data) {
    move_aside_if_failed(state, data, consents_file_name);
    return write_store_file(state.folder() / consents_file_name, data.consents);
}

// Unlike the other two files, this one is read and written with the data protection.
std::expected<void, Message> save_bridge_record(const CompanionsState& state, CompanionsData& data) {
    move_aside_if_failed(state, data, bridge_file_name);
    return write_bridge_file(state.folder() / bridge_file_name, data.bridge, state.protection());
}

}  // namespace zelvo::companions
