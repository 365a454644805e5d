#pragma once
// Two read-only commands on the current selection: starting the comparison of two chosen
// folders side by side, and preparing the handing over of selected files to another module, which
// confirms and carries out the operation itself. Neither changes files, plans or records.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apps/files/compare.hpp"
#include "apps/files/files_requests.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps {
class HandleStore;
}  // namespace zelvo::apps

namespace zelvo::apps::files {

class FilesState;
struct OperationStatus;

// Both folders after the selection check, each reached again inside `roots`, compared as an
// operation of `files`: its first status.
[[nodiscard]] std::expected<OperationStatus, std::string> compare_selected_folders(
    FilesState& files, const HandleStore& handles, std::span<const std::filesystem::path> roots,
    const CompareRequest& request);

struct HandoffPreparation {
    HandoffTarget target = HandoffTarget::Editor;
    std::string target_module_id{};
    std::string label{};
    std::vector<std::string> item_labels{};  // display names, in request order
    std::uint64_t item_count = 0;
    bool delivered = false;  // always: the target module delivers
    std::string notice{};
    friend bool operator==(const HandoffPreparation&, const HandoffPreparation&) = default;
};
constexpr auto json_record(json::For<HandoffPreparation>) {
    using json::field;
    using H = HandoffPreparation;
    return json::record("HandoffPreparation", field("target", &H::target),
                        field("targetModuleId", &H::target_module_id), field("label", &H::label),
                        field("itemLabels", &H::item_labels), field("itemCount", &H::item_count),
                        field("delivered", &H::delivered), field("notice", &H::notice));
}

// The target's module id and fixed label; the link's label ends with the link module's
// name in the module catalogue.
struct HandoffDestination {
    std::string module_id;
    std::string label;
};
[[nodiscard]] HandoffDestination handoff_destination(HandoffTarget target);

// What the interface shows before handing the selected files over; hands nothing over.
[[nodiscard]] std::expected<HandoffPreparation, std::string> prepare_handoff(
    const HandleStore& handles, std::span<const std::filesystem::path> roots, const HandoffRequest& request);

}  // namespace zelvo::apps::files
