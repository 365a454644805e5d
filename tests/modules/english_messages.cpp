// The module tests read the texts users see in English: the hub's translator, en-US chosen.
#include <gtest/gtest.h>

#include "backend_i18n.hpp"

namespace zelvo {
namespace {

class EnglishMessages final : public ::testing::Environment {
public:
    void SetUp() override {
        install_backend_translator();
        ASSERT_TRUE(set_locale("en-US"));
    }
};

[[maybe_unused]] ::testing::Environment* const english = ::testing::AddGlobalTestEnvironment(new EnglishMessages);

}  // namespace
}  // namespace zelvo
