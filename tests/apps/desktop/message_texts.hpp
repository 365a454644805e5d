#pragma once
// Messages as users of the reference locale and of en-US read them.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/message.hpp"
#include "services/i18n/i18n.hpp"
#include "support/english_messages.hpp"

namespace zelvo::testing {

inline std::string portuguese(const Message& message) {
    static i18n::Localiser localiser(i18n::embedded_catalogue());  // no locale chosen: "pt-PT" alone
    if (message.is_fixed()) return message.key_or_text();
    if (message.values().empty()) return localiser.translate(message.key_or_text());
    return localiser.translate_with(message.key_or_text(), message.values());
}

// What the page shows of a restore the system refused in both forms.
inline constexpr std::string_view restore_refused_in_english =
    "The system refused to restore the previous configuration and also refused to switch to a single screen. Use the "
    "system's display settings.";

inline void expect_texts(const Message& message, std::string_view in_portuguese, std::string_view in_english) {
    SCOPED_TRACE(in_english);
    EXPECT_EQ(portuguese(message), in_portuguese);
    EXPECT_EQ(english(message), in_english);
}

}  // namespace zelvo::testing
