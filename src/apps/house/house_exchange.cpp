/*
 * Turns a HouseTransfer into indented JSON text through its json_record description, passing on
 * the writer's error text unchanged.
 */
#include "apps/house/house_exchange.hpp"

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"

namespace zelvo::apps::house {

std::expected<std::string, std::string> exchange_document_text(const HouseTransfer& transfer) {
    constexpr int indent = 2;
    return json::write_pretty(json::to_value(transfer), indent);
}

}  // namespace zelvo::apps::house
