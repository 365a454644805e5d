#pragma once
// What a failure says before it reaches the interface: a catalogue key with named values,
// or a fixed text that passes unchanged in every locale.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

class Message {
public:
    using Values = std::vector<std::pair<std::string, std::string>>;

    [[nodiscard]] static Message key(std::string key, Values values = {}) {
        return Message(std::move(key), std::move(values), Kind::Key);
    }
    [[nodiscard]] static Message fixed(std::string text) { return Message(std::move(text), {}, Kind::Fixed); }

    [[nodiscard]] bool is_fixed() const { return kind_ == Kind::Fixed; }
    // The catalogue key, or the fixed text itself.
    [[nodiscard]] const std::string& key_or_text() const { return text_; }
    [[nodiscard]] const Values& values() const { return values_; }

    friend bool operator==(const Message&, const Message&) = default;

private:
    enum class Kind { Key, Fixed };
    Message(std::string text, Values values, Kind kind)
        : text_(std::move(text)), values_(std::move(values)), kind_(kind) {}
    std::string text_;
    Values values_;
    Kind kind_;
};

// Turns a message into text in the user's language. The message catalogue installs the real
// translator at start-up; before that, a key renders as itself.
using Translator = std::string (*)(const Message&);
void install_translator(Translator translator);
[[nodiscard]] std::string render(const Message& message);

}  // namespace zelvo
