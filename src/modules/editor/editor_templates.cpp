/*
 * Keeps the user's templates as one member of the editor's settings document and decides what may
 * be stored there. Each store operation loads that document anew, and a change goes one way:
 * validate the input, load, alter the list in memory, write the whole document back with the
 * revision it was loaded at. Loading applies the same validation to the stored templates, so a
 * single bad one makes every operation that loads fail. Each template also has its own version,
 * which refuses edits made from an outdated copy.
 */
#include "modules/editor/editor_templates.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/encoding.hpp"
#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "modules/editor/native_container.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::editor {
namespace {

using namespace std::string_view_literals;
using TemplateCode = EditorTemplateError::Code;

constexpr std::string_view module_id = "com.zelvo.editor";
constexpr hub::SettingsFile template_file{module_id, "editor"};
// The templates own only this member of the settings root; write() replaces it and returns the
// other members as they were loaded.
constexpr std::string_view members_key = "userTemplates";
// Stored ids must begin with "uet_", so this prefix cannot belong to a user's template.
constexpr std::string_view builtin_prefix = "builtin:";

// These limits count bytes, not characters: "ã" takes two in UTF-8, so a name of such letters ends
// at 60.
constexpr std::size_t max_name_bytes = 120;
constexpr std::size_t max_description_bytes = 500;
constexpr std::size_t max_template_content_bytes = 524288;
constexpr std::size_t max_title_bytes = 4096;
constexpr std::size_t max_template_assets = 256;
// Measured on the base64 text together with ids and types, not on the decoded images. Base64
// spends 4 characters on 3 bytes, so 2097152 leaves room for about 1.5 MiB of image data.
constexpr std::size_t max_asset_total_bytes = 2097152;
constexpr std::size_t max_asset_field_bytes = 128;
constexpr double max_aspect_side = 10000;

// The Portuguese texts, in the order of the codes; the keyed ones have none. Each is a catalogue
// text, said in the active locale.
constexpr std::array fixed_texts{
    "O nome do modelo é obrigatório e tem um limite de 120 bytes."sv,
    "A descrição do modelo ultrapassa o limite de 500 bytes."sv,
    "Só são suportados Documento, Folha e Apresentação."sv,
    "O conteúdo do modelo não é um modelo Zelvo válido."sv,
    "O conteúdo do modelo ultrapassa o limite de 512 KiB."sv,
    "Os recursos incorporados ultrapassam o limite deste armazenamento."sv,
    "O modelo não existe ou foi removido."sv,
    "O modelo incorporado não pode ser alterado."sv,
    "A versão do modelo mudou. Volta a carregar a lista antes de guardar."sv,
    ""sv,
    ""sv,
    ""sv,
    "Atingiste o limite de modelos pessoais."sv,
};

EditorTemplateError fail(TemplateCode code, std::string detail = {}) {
    return EditorTemplateError{code, std::move(detail)};
}
EditorTemplateError invalid_store(std::string_view detail) {
    return fail(TemplateCode::InvalidStore, std::string(detail));
}
// The settings error is already put into words, so message() later shows this detail as it is.
EditorTemplateError settings_failure(const settings::SettingsError& error) {
    return fail(TemplateCode::Settings, error.text());
}

// Must give the same words that a template's content carries in its own "kind" member, since
// header_is_valid compares the two.
std::string_view kind_name(EditorKind kind) {
    switch (kind) {
        case EditorKind::Document: return "document";
        case EditorKind::Sheet: return "sheet";
        case EditorKind::Slides: return "slides";
        case EditorKind::Pdf: return "pdf";
    }
    return "pdf";
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

bool is_string(const json::Value& object, std::string_view name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string();
}
// Compares the exact JSON type. That suits arrays and objects; a number may be held as signed,
// unsigned or floating, which is why aspect_side_is_valid asks is_number() instead.
bool is_kind(const json::Value& object, std::string_view name, json::Value::value_t type) {
    const auto found = object.find(name);
    return found != object.end() && found->type() == type;
}
bool is_array(const json::Value& object, std::string_view name) {
    return is_kind(object, name, json::Value::value_t::array);
}
bool is_object(const json::Value& object, std::string_view name) {
    return is_kind(object, name, json::Value::value_t::object);
}

// The header: schemaVersion the plain integer 1, the template's kind, a title of at most
// 4096 bytes; and none of the members that would tie a template to a file or a session.
bool header_is_valid(const json::Value& content, EditorKind kind) {
    const auto version = content.find("schemaVersion");
    // Only an unsigned integer passes: 1.0 is a floating value and "1" a string, so both are
    // refused.
    if (version == content.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1) return false;
    // The is_string test comes first because operator[] on a constant JSON object requires the
    // member to exist.
    if (!is_string(content, "kind") || content["kind"].get_ref<const std::string&>() != kind_name(kind)) return false;
    return is_string(content, "title") && content["title"].get_ref<const std::string&>().size() <= max_title_bytes;
}

// Looks at the top level of the content only; a member named "path" inside a block does not count.
bool has_forbidden_member(const json::Value& content) {
    return std::ranges::any_of(std::array{"path"sv, "filePath"sv, "sessionToken"sv, "documentId"sv},
                               [&](std::string_view name) { return content.contains(name); });
}

// Every fault of an asset is the one refusal of the embedded images.
bool asset_is_valid(const EditorTemplateAsset& asset) {
    const auto sized = [](std::string_view text) { return !text.empty() && text.size() <= max_asset_field_bytes; };
    if (!sized(asset.id) || !sized(asset.mime)) return false;
    // A line break is a control character, so base64 wrapped over several lines is refused.
    if (asset.base64.empty() || contains_control_character(asset.base64)) return false;
    const auto bytes = decode_base64(asset.base64);
    if (!bytes) return false;
    const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // An asset's id is the SHA-256 of its decoded bytes in hex, so changed bytes no longer fit the
    // id. The bytes must also match the type the asset declares.
    return sha256_hex(view) == asset.id && asset_signature_matches(asset.mime, view).has_value();
}

std::expected<void, EditorTemplateError> check_assets(const std::vector<EditorTemplateAsset>& assets) {
    std::size_t total = 0;
    // The sizes are summed before anything is decoded, so a list over the limits is turned away
    // without the cost of decoding and hashing it.
    for (const EditorTemplateAsset& asset : assets) total += asset.id.size() + asset.mime.size() + asset.base64.size();
    if (total > max_asset_total_bytes || assets.size() > max_template_assets)
        return std::unexpected(fail(TemplateCode::AssetsTooLarge));
    if (!std::ranges::all_of(assets, asset_is_valid)) return std::unexpected(fail(TemplateCode::AssetsTooLarge));
    return {};
}

// The content's assets list names only images of the template, each of which is there once.
bool references_are_valid(const json::Value& content, const std::vector<EditorTemplateAsset>& assets) {
    if (!is_array(content, "assets")) return false;
    // The set holds views into the assets' own ids, so the assets must outlive it. Identical
    // images have the same hash and thus the same id, so they count as a repeat.
    std::unordered_set<std::string_view> ids;
    for (const EditorTemplateAsset& asset : assets)
        if (!ids.insert(asset.id).second) return false;
    // Checks one direction only: a reference without an asset fails, but an asset that nothing
    // refers to passes. An empty list of references is accepted.
    return std::ranges::all_of(content["assets"], [&](const json::Value& reference) {
        return reference.is_object() && is_string(reference, "id") &&
               ids.contains(reference["id"].get_ref<const std::string&>());
    });
}

// Zero is excluded and the maximum included: 16 and 10000 pass, 0 and 10001 do not.
bool aspect_side_is_valid(const json::Value& aspect, std::string_view side) {
    const auto found = aspect.find(side);
    if (found == aspect.end() || !found->is_number()) return false;
    const double value = found->get<double>();
    return value > 0 && value <= max_aspect_side;
}

// Checks only the outline of each kind's content; what the blocks, cells and elements hold is not
// examined.
bool structure_is_valid(const json::Value& content, EditorKind kind) {
    switch (kind) {
        case EditorKind::Document: return is_array(content, "blocks") && is_object(content, "page");
        case EditorKind::Sheet: {
            // A sheet template needs at least one sheet, because activeSheetId has to name one;
            // blocks and slides may be empty lists.
            if (!is_array(content, "sheets") || content["sheets"].empty() || !is_string(content, "activeSheetId"))
                return false;
            const json::Value& sheets = content["sheets"];
            const bool well_formed = std::ranges::all_of(sheets, [](const json::Value& sheet) {
                return sheet.is_object() && is_object(sheet, "cells") && is_string(sheet, "id");
            });
            // well_formed must be tested first, since the search reads each sheet's "id" without
            // asking whether it is there. With sheets "a" and "b", an active id of "b" passes and
            // "c" fails.
            return well_formed && std::ranges::any_of(sheets, [&](const json::Value& sheet) {
                       return sheet["id"] == content["activeSheetId"];
                   });
        }
        case EditorKind::Slides: {
            if (!is_array(content, "slides") || !is_object(content, "theme") || !is_object(content, "aspect"))
                return false;
            const bool slides = std::ranges::all_of(content["slides"], [](const json::Value& slide) {
                return slide.is_object() && is_array(slide, "elements");
            });
            const json::Value& aspect = content["aspect"];
            return slides && aspect_side_is_valid(aspect, "width") && aspect_side_is_valid(aspect, "height");
        }
        // validate_template refuses this kind earlier with UnsupportedKind; the case keeps the
        // switch complete.
        case EditorKind::Pdf: return false;
    }
    return false;
}

std::expected<void, EditorTemplateError> check_identity(const std::vector<EditorTemplate>& templates) {
    std::unordered_set<std::string_view> seen;
    for (const EditorTemplate& stored : templates) {
        // A fault found here returns with its own code, such as InvalidName, and not as
        // InvalidStore.
        TRY_VOID(validate_template({stored.name, stored.description, stored.kind, stored.content, stored.assets}));
        // Versions start at 1, so 0 marks a damaged record. The insert also catches a second
        // template with the same id, which would make lookups by id ambiguous.
        const bool bad = stored.id.size() < 4 || !stored.id.starts_with("uet_") || stored.version == 0 ||
                         stored.created_at_ms == 0 || !seen.insert(stored.id).second;
        if (bad) return std::unexpected(invalid_store("a stored template has invalid identity or version"));
    }
    return {};
}

// The iterator points into the caller's list and is no longer usable once that list is moved or
// has an element added.
std::vector<EditorTemplate>::iterator find_in(std::vector<EditorTemplate>& templates, std::string_view id) {
    return std::ranges::find(templates, id, &EditorTemplate::id);
}

// Runs before the store is read, so a built-in id gets its own refusal; left to the lookup it
// would end as NotFound.
std::expected<void, EditorTemplateError> refuse_builtin(std::string_view id) {
    if (id.starts_with(builtin_prefix)) return std::unexpected(fail(TemplateCode::BuiltInReadOnly));
    return {};
}

// The template of `id` in the list, at the version the caller saw.
std::expected<std::vector<EditorTemplate>::iterator, EditorTemplateError> find_version(
    std::vector<EditorTemplate>& templates, std::string_view id, std::uint64_t expected_version) {
    const auto found = find_in(templates, id);
    if (found == templates.end()) return std::unexpected(fail(TemplateCode::NotFound));
    // If the caller saw version 3 and another save has made it 4, the change is refused and the
    // newer text is kept.
    if (found->version != expected_version) return std::unexpected(fail(TemplateCode::VersionChanged));
    return found;
}

// Copies what a caller may set and leaves id, version and times alone. Absent assets become an
// empty list, so an update sent without them drops the images stored before.
void take_input(EditorTemplate& stored, const EditorTemplateInput& input) {
    stored.name = input.name;
    stored.description = input.description;
    stored.kind = input.kind;
    stored.content = input.content;
    stored.assets = input.assets.value_or(std::vector<EditorTemplateAsset>{});
}

std::expected<void, EditorTemplateError> validate_input(const EditorTemplateInput& input) {
    // A named constant list makes both arms of the conditional the same kind of expression, so
    // choosing between them copies no vector.
    static const std::vector<EditorTemplateAsset> none;
    return validate_template(
        {input.name, input.description, input.kind, input.content, input.assets ? *input.assets : none});
}

}  // namespace

Message EditorTemplateError::message() const {
    // The three codes named here use the error's own detail; the others find their sentence in
    // fixed_texts by their position.
    switch (code) {
        case TemplateCode::InvalidStore:
            return Message::key("backend.editorTemplates.invalidStore", {{"detail", detail}});
        case TemplateCode::SessionNotCreated:
            return Message::key("backend.editorTemplates.sessionNotCreated", {{"detail", detail}});
        case TemplateCode::Settings: return Message::fixed(detail);
        default: return Message::fixed(i18n::translate_source_text(fixed_texts[static_cast<std::size_t>(code)]));
    }
}

// Used for new input and for stored templates alike, so a tighter rule here also makes existing
// templates fail to load. Cheap tests come first: content is parsed only once its size is within
// the limit, and images are decoded only once the header is accepted. The first fault decides the
// error.
std::expected<void, EditorTemplateError> validate_template(const TemplateFields& fields) {
    if (fields.name.size() > max_name_bytes || is_blank(fields.name) || contains_control_character(fields.name))
        return std::unexpected(fail(TemplateCode::InvalidName));
    // A control character, such as a line break, is answered with the same code as excess length.
    if (fields.description.size() > max_description_bytes || contains_control_character(fields.description))
        return std::unexpected(fail(TemplateCode::DescriptionTooLong));
    if (fields.kind == EditorKind::Pdf) return std::unexpected(fail(TemplateCode::UnsupportedKind));
    if (fields.content.size() > max_template_content_bytes) return std::unexpected(fail(TemplateCode::ContentTooLarge));
    const auto document = json::parse(fields.content);
    if (!document || !document->value().is_object()) return std::unexpected(fail(TemplateCode::InvalidContent));
    // Refers into the parsed document, which therefore has to live until the last check.
    const json::Value& content = document->value();
    if (!header_is_valid(content, fields.kind) || has_forbidden_member(content))
        return std::unexpected(fail(TemplateCode::InvalidContent));
    TRY_VOID(check_assets(fields.assets));
    // Both checks index into the content without testing its type, relying on the object test made
    // after parsing.
    if (!references_are_valid(content, fields.assets) || !structure_is_valid(content, fields.kind))
        return std::unexpected(fail(TemplateCode::InvalidContent));
    return {};
}

EditorTemplateStore::EditorTemplateStore(std::filesystem::path root, Now now)
    : store_(std::move(root), {template_file}, template_store_limits), now_(std::move(now)) {}

std::uint64_t EditorTemplateStore::now_ms() const {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into an enormous
    // time: -1 would become 18446744073709551615.
    return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

std::expected<LoadedTemplates, EditorTemplateError> EditorTemplateStore::load() const {
    auto snapshot = store_.load(module_id);
    if (!snapshot) return std::unexpected(settings_failure(snapshot.error()));
    // Keeps the whole root beside the revision, because write() needs both to put the document
    // back.
    LoadedTemplates loaded{{}, snapshot->revision, std::move(snapshot->settings)};
    if (!loaded.root.is_object()) return std::unexpected(invalid_store("the Editor settings root is not an object"));
    const auto member = loaded.root.find(members_key);
    // A root without the member means that no template has been saved yet, which is not an error.
    if (member == loaded.root.end()) return loaded;
    auto settings = json::read<TemplateSettings>(*member);
    if (!settings) return std::unexpected(invalid_store("the user template record is malformed"));
    if (settings->schema_version != 1 || settings->templates.size() > max_user_templates)
        return std::unexpected(invalid_store("the stored version or count is unsupported"));
    // The check holds views into these templates, so they are moved into the result only after it
    // has finished.
    TRY_VOID(check_identity(settings->templates));
    loaded.settings = std::move(*settings);
    return loaded;
}

// Takes the loaded state by value because it gives the root away; callers move theirs in and must
// not use it afterwards.
std::expected<void, EditorTemplateError> EditorTemplateStore::write(LoadedTemplates loaded) const {
    loaded.root[std::string(members_key)] = json::to_value(loaded.settings);
    auto saved = store_.save(module_id, loaded.revision, std::move(loaded.root));
    if (!saved) return std::unexpected(settings_failure(saved.error()));
    return {};
}

std::expected<TemplateList, EditorTemplateError> EditorTemplateStore::list() const {
    LoadedTemplates loaded = TRY(load());
    // The limit is sent with the list, so the caller can tell how many more templates fit.
    return TemplateList{1, loaded.revision, std::move(loaded.settings.templates), max_user_templates};
}

std::expected<EditorTemplate, EditorTemplateError> EditorTemplateStore::save(const EditorTemplateInput& input) {
    // Validation precedes the load, so refused input costs no read of the settings.
    TRY_VOID(validate_input(input));
    LoadedTemplates loaded = TRY(load());
    std::vector<EditorTemplate>& templates = loaded.settings.templates;
    if (templates.size() >= max_user_templates) return std::unexpected(fail(TemplateCode::LimitReached));
    const std::uint64_t now = now_ms();
    std::string id;
    // Time and counter form the id: at 1700000000000 with the counter at 5 it is
    // "uet_1700000000000_5". If that is taken, the next turn tries 6, as every attempt advances
    // the counter.
    do id = fmt::format("uet_{}_{}", now, next_id_.fetch_add(1));
    while (find_in(templates, id) != templates.end());
    EditorTemplate created{.id = std::move(id), .version = 1, .created_at_ms = now, .updated_at_ms = now};
    take_input(created, input);
    // A copy goes into the list, because the list is moved into write() and the new template is
    // still needed for the answer.
    templates.push_back(created);
    TRY_VOID(write(std::move(loaded)));
    return created;
}

std::expected<EditorTemplate, EditorTemplateError> EditorTemplateStore::update(std::string_view id,
                                                                               std::uint64_t expected_version,
                                                                               const EditorTemplateInput& input) {
    TRY_VOID(refuse_builtin(id));
    TRY_VOID(validate_input(input));
    LoadedTemplates loaded = TRY(load());
    const auto found = TRY(find_version(loaded.settings.templates, id, expected_version));
    // One more would wrap the version to 0, which check_identity treats as damage on the next
    // load.
    if (found->version == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(fail(TemplateCode::VersionChanged));
    take_input(*found, input);
    found->version += 1;
    found->updated_at_ms = now_ms();
    // Copied before the write, since `found` points into the list that is about to be moved away.
    EditorTemplate updated = *found;
    TRY_VOID(write(std::move(loaded)));
    return updated;
}

std::expected<void, EditorTemplateError> EditorTemplateStore::remove(std::string_view id,
                                                                     std::uint64_t expected_version) {
    TRY_VOID(refuse_builtin(id));
    LoadedTemplates loaded = TRY(load());
    const auto found = TRY(find_version(loaded.settings.templates, id, expected_version));
    // Erasing keeps the order of the remaining templates.
    loaded.settings.templates.erase(found);
    return write(std::move(loaded));
}

// Built-in ids are not refused here; they simply match no stored template and answer NotFound.
std::expected<EditorTemplate, EditorTemplateError> EditorTemplateStore::find(std::string_view id) const {
    LoadedTemplates loaded = TRY(load());
    const auto found = find_in(loaded.settings.templates, id);
    if (found == loaded.settings.templates.end()) return std::unexpected(fail(TemplateCode::NotFound));
    // The list is a local copy about to be discarded, so the template is moved out of it, sparing
    // a copy of its content and images.
    return std::move(*found);
}

}  // namespace zelvo::editor
