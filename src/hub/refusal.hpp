#pragma once
// Why a call was refused, as it travels from where it arose to the dispatcher: a message,
// put into words in the active language only when the call is settled, and the stable code
// a page tells this refusal apart by whatever the language (empty for most refusals).
#include <string>
#include <string_view>
#include <utility>

#include "core/message.hpp"

namespace zelvo::hub {

class Refusal {
public:
    // A text already in the user's words (or one that reads the same in every language),
    // without a code.
    Refusal(std::string text) : message_(Message::fixed(std::move(text))) {}
    Refusal(const char* text) : Refusal(std::string(text)) {}
    // A message, without a code.
    Refusal(Message message) : message_(std::move(message)) {}

    // A message with the code a page acts on; `code` names static text (a literal).
    [[nodiscard]] static Refusal coded(std::string_view code, Message message) {
        Refusal refusal(std::move(message));
        refusal.code_ = code;
        return refusal;
    }

    [[nodiscard]] const Message& message() const { return message_; }
    [[nodiscard]] std::string_view code() const { return code_; }
    // The message in the active language.
    [[nodiscard]] std::string text() const { return render(message_); }
    // A handler that still answers a finished text takes the refusal's, without the code.
    operator std::string() const { return text(); }

private:
    Message message_;
    std::string_view code_;
};

}  // namespace zelvo::hub
