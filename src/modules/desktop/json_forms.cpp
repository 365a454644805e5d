/*
 * Rebuilds a JSON value recursively with its object keys sorted, keeping arrays in their element
 * order and returning other values unchanged.
 */
#include "modules/desktop/json_forms.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvo::desktop {

json::Value with_keys_in_byte_order(const json::Value& value) {
    if (value.is_array()) {
        json::Value out = json::Value::array();
        for (const json::Value& element : value) out.push_back(with_keys_in_byte_order(element));
        return out;
    }
    if (!value.is_object()) return value;
    // Pointers are sorted because the source is const and its keys cannot be moved; they stay
    // valid while `value` is left unmodified.
    std::vector<const std::pair<const std::string, json::Value>*> members;
    members.reserve(value.size());
    for (const auto& member : value.get_ref<const json::Value::object_t&>()) members.push_back(&member);
    // std::string compares its bytes as unsigned char.
    std::ranges::sort(members, {}, [](const auto* member) { return std::string_view(member->first); });
    // The keys are distinct already, so they are appended without a search.
    json::Value out = json::Value::object();
    // Appending to the underlying container keeps the sorted sequence: {"b":1,"a":2} comes out as
    // {"a":2,"b":1}.
    auto& out_members = out.get_ref<json::Value::object_t&>();
    out_members.reserve(members.size());
    for (const auto* member : members) out_members.emplace_back(member->first, with_keys_in_byte_order(member->second));
    return out;
}

}  // namespace zelvo::desktop
