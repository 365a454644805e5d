#pragma once
// The interface's contract (tools/contract) types a command's records from their json_record
// and json_enum tables. A type whose form no table describes (its own json_read or
// json_write hook) states its form beside its hooks instead, and the types that form names:
//
//   constexpr json::TypeScript json_typescript(json::For<Swatch>) { return {"Swatch", "[Shade, number]"}; }
//   constexpr auto json_typescript_uses(json::For<Swatch>) { return std::tuple<json::For<Shade>>{}; }
#include <string_view>

#include "core/json_table.hpp"

namespace zelvo::json {

// The TypeScript name of a type and its form, declared as `export type <name> = <type>;`.
struct TypeScript {
    std::string_view name;
    std::string_view type;
};

}  // namespace zelvo::json
