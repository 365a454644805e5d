#include "core/message.hpp"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

std::string shouting_translator(const Message& message) { return "T:" + message.key_or_text(); }

TEST(Message, FixedTextsPassUnchangedAndKeysGoThroughTheTranslator) {
    const Message fixed = Message::fixed("The settings lock was poisoned.");
    const Message keyed = Message::key("backend.shared.plan.thisPlanIsNo", {{"maximum", "5000"}});
    EXPECT_EQ(render(keyed), "backend.shared.plan.thisPlanIsNo");
    install_translator(&shouting_translator);
    EXPECT_EQ(render(fixed), "The settings lock was poisoned.");
    EXPECT_EQ(render(keyed), "T:backend.shared.plan.thisPlanIsNo");
    install_translator(nullptr);
    EXPECT_EQ(render(keyed), "backend.shared.plan.thisPlanIsNo");
    EXPECT_EQ(keyed.values().at(0).second, "5000");
}

}  // namespace
}  // namespace zelvo
