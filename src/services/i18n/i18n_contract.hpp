#pragma once
// The locale commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp).
#include <string>
#include <tuple>

#include "core/json_table.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::i18n {

namespace contract {
// The tag of the locale to speak in.
struct LocaleArgs {
    std::string tag;
};
constexpr auto json_record(json::For<LocaleArgs>) {
    return json::record("LocaleArgs", json::field("tag", &LocaleArgs::tag));
}

// set_backend_locale answers whether the tag named a locale of the catalogue.
inline constexpr auto i18n_contract = std::tuple{
    hub::command<LocaleArgs, bool>("set_backend_locale"),
    hub::command<void, std::string>("get_system_locale"),
};
}  // namespace contract

using contract::i18n_contract;

}  // namespace zelvo::i18n
