#pragma once
// Small catalogues and stand-ins for the modules the shell asks, shared by the module tests.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "services/modules/module_catalogue.hpp"
#include "services/modules/module_shortcuts.hpp"

namespace zelvo {

inline void PrintTo(const ShellActionResult& result, std::ostream* out) {
    *out << "{ok " << (result.ok ? "true" : "false") << ", \"" << result.message << "\"}";
}

}  // namespace zelvo

namespace zelvo::testing {

// The compiled-in catalogue; a test that reaches it fails loudly when it does not load.
inline const Catalogue& embedded_catalogue() {
    const auto& catalogue = load_module_registry();
    if (!catalogue) throw std::runtime_error(catalogue.error().text());
    return *catalogue;
}

// A tool row that passes every check: built in, in migration with an exact blocker.
inline json::Value tool_row(std::string id, std::string entry_key, std::uint32_t sort_order) {
    json::Value row = json::Value::object();
    row["schemaVersion"] = 2;
    row["id"] = std::move(id);
    row["entryKey"] = std::move(entry_key);
    row["name"] = "Zelvo Ficheiros";
    row["shortName"] = "Ficheiros";
    row["summary"] = "Explorar pastas.";
    row["version"] = "0.1.0";
    row["category"] = "utility";
    row["accent"] = "blue";
    row["icon"] = "folders";
    row["sortOrder"] = sort_order;
    row["integrationStatus"] = "migration";
    row["delivery"] = "built_in";
    row["runtimeKind"] = "native_in_process";
    row["loadPolicy"] = "on_demand";
    row["resourceClass"] = "balanced";
    row["defaultSelected"] = true;
    row["workspaceAvailable"] = true;
    row["engineIntegrated"] = false;
    row["capabilities"] = {"Explorar pastas"};
    row["blocker"] = "Falta provar a vigilância de pastas.";
    row["releaseStatus"] = "released";
    return row;
}

// A game row that passes every check: a standalone launch entry.
inline json::Value game_row(std::string id, std::string entry_key, std::uint32_t sort_order) {
    json::Value row = tool_row(std::move(id), std::move(entry_key), sort_order);
    row["name"] = "Xadrez";
    row["shortName"] = "Xadrez";
    row["category"] = "game";
    row["icon"] = "game";
    row["delivery"] = "standalone";
    row["runtimeKind"] = "standalone_game";
    row["defaultSelected"] = false;
    row["blocker"] = "O jogo instala-se fora do Zelvo.";
    return row;
}

inline json::Value catalogue_document(std::vector<json::Value> modules) {
    json::Value document = json::Value::object();
    document["schemaVersion"] = 2;
    document["generatedAt"] = "2026-08-30T02:43:12.145Z";
    document["channel"] = "development";
    document["modules"] = json::Value::array();
    for (auto& module : modules) document["modules"].push_back(std::move(module));
    return document;
}

inline std::string catalogue_text(const json::Value& document) {
    auto text = json::write_pretty(document, 2);
    if (!text) throw std::runtime_error(text.error());
    return *text;
}

// A catalogue the test needs to be valid; a fault in the fixture fails the test.
inline Catalogue parsed(const json::Value& document) {
    auto catalogue = parse_module_registry(catalogue_text(document));
    if (!catalogue) throw std::runtime_error("fixture catalogue refused: " + catalogue.error().text());
    return std::move(*catalogue);
}

// ---- stand-ins for the modules ----

struct ActionCall {
    std::string action_id;
    std::uint64_t expected_revision = 0;
    friend bool operator==(const ActionCall&, const ActionCall&) = default;
};

class FakePacks final : public InstalledPacks {
public:
    std::map<std::string, std::string, std::less<>> installed;
    [[nodiscard]] std::optional<std::string> installed_pack_version(std::string_view module_id) const override {
        const auto found = installed.find(module_id);
        if (found == installed.end()) return std::nullopt;
        return found->second;
    }
};

class FakeCamera final : public CameraShortcuts {
public:
    CameraShortcutStatus status;
    std::expected<std::string, std::string> answer = "Started.";
    bool throws = false;
    std::vector<ActionCall> calls;
    [[nodiscard]] CameraShortcutStatus shortcut_status() const override { return status; }
    [[nodiscard]] std::expected<std::string, std::string> run_quick_action(std::string_view action_id,
                                                                           std::uint64_t expected_revision) override {
        calls.push_back({std::string(action_id), expected_revision});
        if (throws) throw std::runtime_error("camera worker crashed");
        return answer;
    }
};

class FakeIndicator final : public CameraIndicator {
public:
    int refreshes = 0;
    bool fails = false;
    [[nodiscard]] std::expected<void, std::string> refresh_indicator() override {
        ++refreshes;
        if (fails) return std::unexpected(std::string("no indicator window"));
        return {};
    }
};

class FakeAudio final : public AudioShortcuts {
public:
    std::optional<AudioShortcutStatus> status;
    ShellActionResult answer{true, "Recording."};
    std::vector<ActionCall> calls;
    [[nodiscard]] std::optional<AudioShortcutStatus> shortcut_status() const override { return status; }
    [[nodiscard]] ShellActionResult run_shortcut(std::string_view action_id, std::uint64_t expected_revision) override {
        calls.push_back({std::string(action_id), expected_revision});
        return answer;
    }
};

class FakeReconciliation final : public ReconciliationShortcuts {
public:
    std::optional<ReconciliationPhase> phase;
    std::expected<ReconciliationState, std::string> answer = ReconciliationState{};
    bool throws = false;
    int stops = 0;
    [[nodiscard]] std::optional<ReconciliationPhase> shortcut_status() const override { return phase; }
    [[nodiscard]] std::expected<ReconciliationState, std::string> stop_for_shortcut(const shell::AppHandle&) override {
        ++stops;
        if (throws) throw std::runtime_error("monitor crashed");
        return answer;
    }
};

class FakeDuplicates final : public DuplicatesShortcuts {
public:
    std::expected<DuplicatesActivity, std::string> current = DuplicatesActivity{};
    std::expected<ShellActionResult, std::string> answer = ShellActionResult{true, "Stopping."};
    std::vector<ActionCall> calls;
    [[nodiscard]] std::expected<DuplicatesActivity, std::string> activity() const override { return current; }
    [[nodiscard]] std::expected<ShellActionResult, std::string> run_quick_action(
        std::string_view action_id, std::uint64_t expected_revision) override {
        calls.push_back({std::string(action_id), expected_revision});
        return answer;
    }
};

class FakeVoice final : public VoiceShortcuts {
public:
    VoiceShortcutStatus status;
    ShellActionResult answer{true, "Stopped."};
    bool throws = false;
    std::vector<ActionCall> calls;
    [[nodiscard]] VoiceShortcutStatus shortcut_status() const override { return status; }
    [[nodiscard]] ShellActionResult run_quick_action(std::string_view action_id,
                                                     std::uint64_t expected_revision) override {
        calls.push_back({std::string(action_id), expected_revision});
        if (throws) throw std::runtime_error("voice worker crashed");
        return answer;
    }
};

class FakeBrowser final : public BrowserActivity {
public:
    bool running = false;
    std::uint64_t counter = 0;
    [[nodiscard]] bool has_running_entries() const override { return running; }
    [[nodiscard]] std::uint64_t status_counter() const override { return counter; }
};

}  // namespace zelvo::testing
