#pragma once
// The widgets command's arguments and answer, as the interface's contract is written from them
// (hub/command_contract.hpp).
#include <string>
#include <tuple>

#include "core/json_table.hpp"
#include "hub/command_contract.hpp"
#include "modules/widgets/widget_service.hpp"

namespace zelvo::widgets {

namespace contract {
// The kind of data and its parameter record as JSON text.
struct WidgetDataArgs {
    std::string kind{};
    std::string params_json{};
};
constexpr auto json_record(json::For<WidgetDataArgs>) {
    return json::record("WidgetDataArgs", json::field("kind", &WidgetDataArgs::kind),
                        json::field("paramsJson", &WidgetDataArgs::params_json));
}

inline constexpr auto widgets_contract = std::tuple{
    hub::command<WidgetDataArgs, WidgetDataReply>("get_widget_data"),
};
}  // namespace contract

using contract::widgets_contract;

}  // namespace zelvo::widgets
