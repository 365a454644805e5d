#pragma once
// What this build trusts on the hub: the release keys that sign its documents, the
// Authenticode subjects its installers must carry, the hub's address and the User-Agent of
// its requests. All of it is fixed when the program is built (CMake cache values, empty in
// the reference build); nothing a user can edit at run time decides what an update may be.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::updates {

struct TrustedKey {
    std::string key_id{};
    std::vector<std::uint8_t> public_key{};  // 32 bytes
    friend bool operator==(const TrustedKey&, const TrustedKey&) = default;
};

struct KeySlot {
    std::string_view key_id;
    std::optional<std::string> key_text{};  // standard base64 of the raw public key
};

struct TrustSlots {
    std::array<KeySlot, 2> keys{KeySlot{"zelvo-app-updates-v1", std::nullopt},
                                KeySlot{"zelvo-app-updates-v2", std::nullopt}};
    std::array<std::optional<std::string>, 2> subjects{};
};

// The slots as this build fills them. In the test tree the variables
// ZELVO_TEST_UPDATE_KEY_V1, ZELVO_TEST_UPDATE_KEY_V2, ZELVO_TEST_UPDATE_SUBJECT_1 and
// ZELVO_TEST_UPDATE_SUBJECT_2 take the place of the build's values when set.
[[nodiscard]] TrustSlots build_trust_slots();

// The usable key slots in slot order: a key text that is blank, or that does not decode
// as stored to 32 bytes, leaves its slot out without a word.
[[nodiscard]] std::vector<TrustedKey> trusted_update_keys(const TrustSlots& slots = build_trust_slots());
// The subject slots, trimmed, blank ones left out.
[[nodiscard]] std::vector<std::string> expected_authenticode_subjects(const TrustSlots& slots = build_trust_slots());
// At least one key and at least one subject: without both the updater stays inert.
[[nodiscard]] bool hub_verification_configured(const TrustSlots& slots = build_trust_slots());

// The hub's base address without a final "/" (ZELVO_TEST_UPDATES_HUB_URL replaces it in the
// test tree); empty in the reference build.
[[nodiscard]] std::string hub_base_url();
// The address as the status view names the server: without its leading "https://" (each
// repetition of it).
[[nodiscard]] std::string hub_server_name(std::string_view base_url);

inline constexpr std::string_view program_version = "0.4.0";
[[nodiscard]] constexpr std::string_view hub_user_agent() { return "Zelvo/0.4.0 hub-update/1"; }

}  // namespace zelvo::updates
