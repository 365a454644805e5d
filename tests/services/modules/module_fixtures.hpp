#pragma once
// Small catalogues, shared by the tests of the module catalogue, the shell snapshot and the
// quick actions.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "hub/app_handle.hpp"
#include "hub/module.hpp"
#include "hub/runtime.hpp"
#include "hub/shell_entry.hpp"
#include "services/modules/module_catalogue.hpp"
#include "support/no_events.hpp"

namespace zelvo::shell {

inline void PrintTo(const hub::ShellActionResult& result, std::ostream* out) {
    *out << "{ok " << (result.ok ? "true" : "false") << ", \"" << result.message << "\"}";
}

}  // namespace zelvo::shell

namespace zelvo::testing {

// The compiled-in catalogue; a test that reaches it fails loudly when it does not load.
inline const modules::Catalogue& embedded_catalogue() {
    const auto& catalogue = modules::load_module_registry();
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
inline modules::Catalogue parsed(const json::Value& document) {
    auto catalogue = modules::parse_module_registry(catalogue_text(document));
    if (!catalogue) throw std::runtime_error("fixture catalogue refused: " + catalogue.error().text());
    return std::move(*catalogue);
}

// An application handle with its own runtime, for the work that moves to the blocking pool,
// and `modules` as its roster.
struct TestHub {
    hub::StateRegistry states;
    hub::Runtime runtime{1, 2};
    NoEvents events;
    hub::AppHandle app{states, runtime, events};

    explicit TestHub(std::span<const hub::ModuleDescriptor* const> modules = {}) {
        states.manage(std::make_shared<hub::ModuleRoster>(hub::ModuleRoster{modules}));
    }
};

}  // namespace zelvo::testing
