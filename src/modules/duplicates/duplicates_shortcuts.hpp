#pragma once
// What the duplicates finder reports on its entry of the shell snapshot and how it runs the
// entry's quick action. The scanner is registered also under this small interface, which is
// how the descriptor (and a test) reaches it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "hub/module.hpp"

namespace zelvo::duplicates {

inline constexpr std::string_view cancel_scan_action = "duplicates.cancel_scan";

struct DuplicatesActivity {
    std::uint64_t ledger_revision = 0;
    bool has_ledger_entry = false;  // a scan or a deletion of this module is in the ledger
    bool running = false;           // a scan walks or hashes
    friend bool operator==(const DuplicatesActivity&, const DuplicatesActivity&) = default;
};

class DuplicatesShortcuts {
public:
    virtual ~DuplicatesShortcuts() = default;
    // The ledger's text when it is unavailable.
    [[nodiscard]] virtual std::expected<DuplicatesActivity, std::string> activity() const = 0;
    // "duplicates.cancel_scan" against the expected ledger revision; a text only when the
    // ledger is unavailable.
    [[nodiscard]] virtual std::expected<hub::ShellActionResult, std::string> run_quick_action(
        std::string_view action_id, std::uint64_t expected_revision) = 0;
};

// The entry's live part from the activity: the engine flag, the ledger's revision, and the
// cancel action while a scan of this module runs (the previous actions replaced).
void apply_duplicates_quick_actions(const DuplicatesActivity& activity, hub::ModuleActivity& entry);

// The entry from the scanner's activity; an unavailable ledger leaves the entry as it was.
void describe_duplicates(const hub::AppHandle& app, hub::ModuleActivity& entry);

[[nodiscard]] hub::QuickActionAnswer run_duplicates_quick_action(const hub::AppHandle& app, std::string_view action_id,
                                                                 std::uint64_t expected_revision);

}  // namespace zelvo::duplicates
