#pragma once
// The contracts of every module in the roster (zelvo_module), each added from a unit of its
// own that the build writes (cmake/roster.cmake).
#include "tools/contract/contract_writer.hpp"

namespace zelvo::contract {

// Adds every declared module's contract to the writer, in the roster's order.
void add_every_contract(ContractWriter& writer);

}  // namespace zelvo::contract
