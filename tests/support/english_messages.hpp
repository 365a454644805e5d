#pragma once
// Tests that link the object library zelvo_test_english see every message as a user of
// the en-US locale sees it: the hub's own catalogue and translator, en-US chosen.
#include <string>

#include "core/message.hpp"

namespace zelvo::testing {

[[nodiscard]] std::string english(const Message& message);
[[nodiscard]] std::string english_key(const std::string& key, const Message::Values& values = {});

}  // namespace zelvo::testing
