#include "core/message.hpp"

#include <atomic>

namespace zelvo {
namespace {

std::string render_untranslated(const Message& message) { return message.key_or_text(); }

std::atomic<Translator> active_translator{&render_untranslated};

}  // namespace

void install_translator(Translator translator) {
    active_translator.store(translator != nullptr ? translator : &render_untranslated);
}

std::string render(const Message& message) {
    if (message.is_fixed()) return message.key_or_text();
    return active_translator.load()(message);
}

}  // namespace zelvo
