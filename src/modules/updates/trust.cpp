/*
 * Turns build values into the keys, subjects and hub address that the updater works with. Slots
 * are filled first, then filtered into usable keys and subjects, and the updater counts as
 * configured only when both lists have an entry. Nothing is cached, so each call with default
 * arguments builds the slots again.
 */
#include "modules/updates/trust.hpp"

#include <cstdlib>

#include "core/encoding.hpp"
#include "core/text.hpp"

namespace zelvo::updates {
namespace {

// An empty build value means an unfilled slot, so it becomes nullopt.
std::optional<std::string> build_value(std::string_view value) {
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

// The test tree's replacement for a build value, when the variable is set.
std::optional<std::string> replaced([[maybe_unused]] const char* variable, std::optional<std::string> value) {
#ifdef ZELVO_UPDATES_TEST_TRUST
    // A variable that is set but empty yields nullopt, so a test can clear a built-in value as
    // well as replace it.
    if (const char* given = std::getenv(variable)) return build_value(given);
#endif
    return value;
}

}  // namespace

TrustSlots build_trust_slots() {
    TrustSlots slots;
    // The index ties the text to the key id preset in TrustSlots: the first slot is
    // "zelvo-app-updates-v1", the second "zelvo-app-updates-v2".
    slots.keys[0].key_text = replaced("ZELVO_TEST_UPDATE_KEY_V1", build_value(ZELVO_UPDATE_KEY_V1));
    slots.keys[1].key_text = replaced("ZELVO_TEST_UPDATE_KEY_V2", build_value(ZELVO_UPDATE_KEY_V2));
    slots.subjects[0] = replaced("ZELVO_TEST_UPDATE_SUBJECT_1", build_value(ZELVO_UPDATE_SUBJECT_1));
    slots.subjects[1] = replaced("ZELVO_TEST_UPDATE_SUBJECT_2", build_value(ZELVO_UPDATE_SUBJECT_2));
    return slots;
}

std::vector<TrustedKey> trusted_update_keys(const TrustSlots& slots) {
    std::vector<TrustedKey> keys;
    for (const KeySlot& slot : slots.keys) {
        if (!slot.key_text || trim_unicode_whitespace(*slot.key_text).empty()) continue;
        auto decoded = decode_base64(*slot.key_text);
        // The length is checked after decoding, so every TrustedKey returned holds exactly 32
        // bytes.
        if (!decoded || decoded->size() != 32) continue;
        keys.push_back({std::string(slot.key_id), std::move(*decoded)});
    }
    return keys;
}

std::vector<std::string> expected_authenticode_subjects(const TrustSlots& slots) {
    std::vector<std::string> subjects;
    for (const auto& slot : slots.subjects) {
        if (!slot) continue;
        const std::string_view trimmed = trim_unicode_whitespace(*slot);
        if (!trimmed.empty()) subjects.emplace_back(trimmed);
    }
    return subjects;
}

bool hub_verification_configured(const TrustSlots& slots) {
    return !trusted_update_keys(slots).empty() && !expected_authenticode_subjects(slots).empty();
}

std::string hub_base_url() {
    std::string url = replaced("ZELVO_TEST_UPDATES_HUB_URL", build_value(ZELVO_UPDATES_HUB_URL)).value_or("");
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string hub_server_name(std::string_view base_url) {
    constexpr std::string_view scheme = "https://";
    while (base_url.starts_with(scheme)) base_url.remove_prefix(scheme.size());
    return std::string(base_url);
}

}  // namespace zelvo::updates
