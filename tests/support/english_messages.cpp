#include "support/english_messages.hpp"

#include <gtest/gtest.h>

#include "services/i18n/i18n.hpp"

namespace zelvo::testing {
namespace {

class EnglishMessages final : public ::testing::Environment {
public:
    void SetUp() override {
        i18n::install_backend_translator();
        ASSERT_TRUE(i18n::set_locale("en-US"));
    }
};

[[maybe_unused]] ::testing::Environment* const english_messages =
    ::testing::AddGlobalTestEnvironment(new EnglishMessages);

}  // namespace

std::string english(const Message& message) { return render(message); }

std::string english_key(const std::string& key, const Message::Values& values) {
    return render(Message::key(key, values));
}

}  // namespace zelvo::testing
