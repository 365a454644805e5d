/*
 * Ties each batch command name to the type it takes and the type it answers, in one compile-time
 * tuple that the handlers are attached through.
 */
#pragma once
// The batch commands' arguments and answers (hub/command_contract.hpp).
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/editor/editor_batch.hpp"

namespace zelvo::editor {

namespace contract {

// Shared by run and cancel, whose handlers read the argument by its JSON key operationId; a
// changed key must change there too.
struct OperationArgs {
    std::string operation_id;
};
constexpr auto json_record(json::For<OperationArgs>) {
    return json::record("EditorBatchOperationArgs", json::field("operationId", &OperationArgs::operation_id));
}

inline constexpr auto editor_batch_contract = std::tuple{
    hub::command<void, std::optional<PickedBatchFolder>>("editor_pick_batch_folder"),
    hub::command<hub::InRequest<BeginBatchRequest>, BatchPlan>("editor_begin_batch_write"),
    hub::command<OperationArgs, BatchWriteResult>("editor_run_batch_write"),
    hub::command<OperationArgs, std::nullptr_t>("editor_cancel_batch"),
};

}  // namespace contract

using contract::editor_batch_contract;

}  // namespace zelvo::editor
