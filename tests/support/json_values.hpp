#pragma once
// JSON values for the tests of readers: a text parsed as the hub parses a call, and the failure
// text of a reading.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace zelvo::testing {

// The value of a JSON text; null, with a failed expectation, when it does not parse.
inline json::Value parsed(std::string_view text) {
    auto document = json::parse(text);
    EXPECT_TRUE(document.has_value()) << text;
    if (!document) return json::Value();
    return std::move(*document).take_value();
}

// The failure text of an outcome, or "(read)".
template <class T>
std::string refusal_of(const std::expected<T, std::string>& outcome) {
    return outcome ? "(read)" : outcome.error();
}

}  // namespace zelvo::testing
