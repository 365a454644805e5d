#pragma once
// The user's own templates: named copies of an editor document's content with the images it
// embeds, at most 24, kept in one settings document of the editor ("userTemplates" of the
// module com.zelvo.editor) in a settings store of their own under editor/templates, with
// larger byte limits than the hub's store. Nothing is held in memory: every call reads the
// newest revision and every change writes a new one, guarded by the revision it read. A
// stored document that does not check refuses every call that reads it until it is
// repaired or removed outside the editor.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>  // LoadedTemplates holds the settings root by value

#include "core/json_table.hpp"
#include "core/message.hpp"
#include "modules/editor/editor_kinds.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::editor {

inline constexpr std::size_t max_user_templates = 24;
inline constexpr settings::SettingsLimits template_store_limits{.max_file_bytes = 16777216,
                                                                .max_string_bytes = 2097152};

struct EditorTemplateError {
    enum class Code : std::uint8_t {
        InvalidName,
        DescriptionTooLong,
        UnsupportedKind,
        InvalidContent,
        ContentTooLarge,
        AssetsTooLarge,
        NotFound,
        BuiltInReadOnly,
        VersionChanged,
        InvalidStore,       // detail: what is wrong, in English
        Settings,           // detail: the settings store's text
        SessionNotCreated,  // detail: the session refusal's text
        LimitReached,       // only a new template meets it
    };
    Code code = Code::InvalidContent;
    std::string detail{};

    [[nodiscard]] Message message() const;
    friend bool operator==(const EditorTemplateError&, const EditorTemplateError&) = default;
};

struct EditorTemplateAsset {
    std::string id;  // the lower-case SHA-256 digest of the image
    std::string mime;
    std::string base64;
    friend bool operator==(const EditorTemplateAsset&, const EditorTemplateAsset&) = default;
};
constexpr auto json_record(json::For<EditorTemplateAsset>) {
    using json::field;
    using A = EditorTemplateAsset;
    return json::record("EditorTemplateAsset", field("id", &A::id), field("mime", &A::mime),
                        field("base64", &A::base64));
}

struct EditorTemplate {
    std::string id;
    std::string name{};
    std::string description{};
    EditorKind kind = EditorKind::Document;
    std::string content{};  // JSON text, kept as received
    std::vector<EditorTemplateAsset> assets{};
    std::uint64_t version = 0;
    std::uint64_t created_at_ms = 0;
    std::uint64_t updated_at_ms = 0;
    friend bool operator==(const EditorTemplate&, const EditorTemplate&) = default;
};
constexpr auto json_record(json::For<EditorTemplate>) {
    using json::field;
    using T = EditorTemplate;
    return json::record("EditorTemplate", field("id", &T::id), field("name", &T::name),
                        field("description", &T::description), field("kind", &T::kind), field("content", &T::content),
                        field("assets", &T::assets), field("version", &T::version),
                        field("createdAtMs", &T::created_at_ms), field("updatedAtMs", &T::updated_at_ms));
}

struct TemplateSettings {
    std::uint32_t schema_version = 1;
    std::vector<EditorTemplate> templates;
    friend bool operator==(const TemplateSettings&, const TemplateSettings&) = default;
};
constexpr auto json_record(json::For<TemplateSettings>) {
    return json::record("TemplateSettings", json::field("schemaVersion", &TemplateSettings::schema_version),
                        json::field("templates", &TemplateSettings::templates));
}

// What the interface sends to save or update a template.
struct EditorTemplateInput {
    std::string name;
    std::string description;
    EditorKind kind = EditorKind::Document;
    std::string content;
    std::optional<std::vector<EditorTemplateAsset>> assets;  // absent: none
    friend bool operator==(const EditorTemplateInput&, const EditorTemplateInput&) = default;
};
constexpr auto json_record(json::For<EditorTemplateInput>) {
    using json::field;
    using I = EditorTemplateInput;
    return json::record("EditorTemplateInput", field("name", &I::name), field("description", &I::description),
                        field("kind", &I::kind), field("content", &I::content), field("assets", &I::assets));
}

struct TemplateList {
    std::uint32_t schema_version = 1;
    std::uint64_t settings_revision = 0;
    std::vector<EditorTemplate> templates;
    std::uint64_t maximum = max_user_templates;
};
constexpr auto json_record(json::For<TemplateList>) {
    using json::field;
    using L = TemplateList;
    return json::record("EditorTemplateList", field("schemaVersion", &L::schema_version),
                        field("settingsRevision", &L::settings_revision), field("templates", &L::templates),
                        field("maximum", &L::maximum));
}

// A template's five checked members, as given or as stored.
struct TemplateFields {
    std::string_view name;
    std::string_view description;
    EditorKind kind;
    std::string_view content;
    const std::vector<EditorTemplateAsset>& assets;
};

// The checks of a template in their fixed order; the first that fails is answered.
[[nodiscard]] std::expected<void, EditorTemplateError> validate_template(const TemplateFields& fields);

struct LoadedTemplates {
    TemplateSettings settings;
    std::uint64_t revision = 0;  // 0 before the first save
    json::Value root = json::Value::object();
};

class EditorTemplateStore {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    // `root`: the folder templates inside the editor folder; nothing is created before the
    // first save. Tests give their own clock.
    explicit EditorTemplateStore(std::filesystem::path root, Now now = std::chrono::system_clock::now);

    [[nodiscard]] std::expected<LoadedTemplates, EditorTemplateError> load() const;
    [[nodiscard]] std::expected<TemplateList, EditorTemplateError> list() const;
    [[nodiscard]] std::expected<EditorTemplate, EditorTemplateError> save(const EditorTemplateInput& input);
    [[nodiscard]] std::expected<EditorTemplate, EditorTemplateError> update(std::string_view id,
                                                                            std::uint64_t expected_version,
                                                                            const EditorTemplateInput& input);
    [[nodiscard]] std::expected<void, EditorTemplateError> remove(std::string_view id, std::uint64_t expected_version);
    // The stored template of that identifier.
    [[nodiscard]] std::expected<EditorTemplate, EditorTemplateError> find(std::string_view id) const;

    // Test hook: the store's lock poisoned, as by a holder that failed.
    void poison_for_test() { store_.poison_for_test(); }

private:
    // Writes `settings` as the root's userTemplates over the revision `loaded` was read at.
    [[nodiscard]] std::expected<void, EditorTemplateError> write(LoadedTemplates loaded) const;
    [[nodiscard]] std::uint64_t now_ms() const;

    settings::ModuleSettingsStore store_;
    Now now_;
    std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace zelvo::editor
