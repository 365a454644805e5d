#pragma once
// The batch commands, attached with the editor's others, and the editor's exit step that
// cancels every planned and running batch.
#include <string>
#include <vector>

#include "hub/app_handle.hpp"
#include "hub/dispatcher.hpp"

namespace zelvo::editor {

void attach_batch_commands(hub::CommandRegistry::Module& module);
void cancel_batches_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures);

}  // namespace zelvo::editor
