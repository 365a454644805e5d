#pragma once
// Messages as a user of the reference locale reads them, beside the test program's English.
#include <string>

#include "core/message.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::testing {

inline std::string portuguese(const Message& message) {
    static Localiser localiser(embedded_catalogue());  // no locale chosen: "pt-PT" alone
    if (message.is_fixed()) return message.key_or_text();
    if (message.values().empty()) return localiser.translate(message.key_or_text());
    return localiser.translate_with(message.key_or_text(), message.values());
}

}  // namespace zelvo::testing
