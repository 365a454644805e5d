#include "apps_shared_support.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelvo::testing {
namespace {

const nlohmann::json& fragment() {
    static const nlohmann::json catalogue = [] {
        std::ifstream file(ZELVO_SOURCE_DIR "/src/catalogue/messages/shared-handles.json");
        return file.is_open() ? nlohmann::json::parse(file) : nlohmann::json::object();
    }();
    return catalogue;
}

std::string render_english(const Message& message) {
    const auto& catalogue = fragment();
    const auto entry = catalogue.find(message.key_or_text());
    if (entry == catalogue.end() || !entry->contains("en-US")) return "missing key: " + message.key_or_text();
    std::string text = (*entry)["en-US"].get<std::string>();
    for (const auto& [name, value] : message.values()) {
        const std::string placeholder = "{" + name + "}";
        if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    }
    return text;
}

// Every test of this program sees the texts a user of the en-US locale sees.
class EnglishTexts : public ::testing::Environment {
public:
    void SetUp() override { install_translator(&render_english); }
    void TearDown() override { install_translator(nullptr); }
};

[[maybe_unused]] const auto* const english_texts = ::testing::AddGlobalTestEnvironment(new EnglishTexts);

}  // namespace

std::string english(const Message& message) { return render(message); }

}  // namespace zelvo::testing
