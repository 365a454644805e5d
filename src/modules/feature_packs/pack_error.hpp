#pragma once
// The feature packs' one failure type and the table of the packs this build knows. A
// failure's display text is what the pack commands answer and what the offline check
// prints: four kinds are fixed Portuguese texts, the others a catalogue text with the
// detail in place of {detail}, in the locale chosen when it is displayed.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvo::feature_packs {

struct FeaturePackError {
    enum class Kind {
        NoServer,
        NotConfigured,
        InvalidEnvelope,
        InvalidSignature,
        InvalidCatalogue,
        UnknownPack,
        Download,
        HashMismatch,
        InvalidArchive,
        Activation,
        Busy,
    };
    Kind kind;
    std::string detail{};  // empty for the four fixed kinds

    [[nodiscard]] std::string message() const;
    friend bool operator==(const FeaturePackError&, const FeaturePackError&) = default;
};

// An error whose detail is the translation of `detail_key`.
[[nodiscard]] FeaturePackError pack_error_keyed(FeaturePackError::Kind kind, std::string_view detail_key);
// translate_with of `key` with the one pair ("detail", detail).
[[nodiscard]] std::string translate_with_detail(std::string_view key, std::string_view detail);

struct BuiltInPack {
    std::string_view module_id;
    std::string_view entry_key;  // the pack's folder under packs/
    std::span<const std::string_view> capabilities;
    std::string_view display_name;
};

// The pack of a module id, compared byte for byte; nothing for any other id.
[[nodiscard]] std::optional<BuiltInPack> built_in_pack(std::string_view module_id);
// The pack's name in the active locale, or the translated "The pack" for an id outside the table.
[[nodiscard]] std::string pack_display_name(std::string_view module_id);
// Every text equals the label at its place; the caller has compared the lengths.
[[nodiscard]] bool capabilities_equal(std::span<const std::string> texts, std::span<const std::string_view> labels);

}  // namespace zelvo::feature_packs
