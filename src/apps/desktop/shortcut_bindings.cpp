/*
 * Turns shortcut bindings into JSON, labels and error messages, and checks whether a binding may
 * be used. Keys, modifiers and action kinds are looked up by position in constant tables, so the
 * order of those tables is tied to the enums and to the ShortcutAction variant. Reading an action
 * accepts a tagged object or an array, while writing gives the tagged object. validate_binding
 * joins the separate checks, and their failures come back as ShortcutError values whose fields
 * message() later fills into the text.
 */
#include "apps/desktop/shortcut_bindings.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/desktop/json_forms.hpp"
#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {

// The order of the fields is also the order of the array form, so moving one changes how arrays
// are read.
constexpr auto json_record(json::For<ApplyProfile>) {
    return json::record("ApplyProfile", json::field("profileId", &ApplyProfile::profile_id))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<ToggleProfiles>) {
    using json::field;
    return json::record("ToggleProfiles", field("firstProfileId", &ToggleProfiles::first_profile_id),
                        field("secondProfileId", &ToggleProfiles::second_profile_id))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}
// With no field to deduce the type from, the record type is given explicitly.
constexpr auto json_record(json::For<RescueWindows>) {
    return json::record<RescueWindows>("RescueWindows").with(json::ArrayForm::Accept).with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<ReturnToPrevious>) {
    return json::record<ReturnToPrevious>("ReturnToPrevious")
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

namespace {

// Shared by keys and modifiers; for a modifier, virtual_key holds its hotkey flag instead of a key
// code.
struct KeyFacts {
    std::string_view label;
    std::uint32_t virtual_key;
};
// In the order of ShortcutKey.
constexpr std::array<KeyFacts, 22> key_facts{{
    {"F1", 0x70},
    {"F2", 0x71},
    {"F3", 0x72},
    {"F4", 0x73},
    {"F5", 0x74},
    {"F6", 0x75},
    {"F7", 0x76},
    {"F8", 0x77},
    {"F9", 0x78},
    {"F10", 0x79},
    {"F11", 0x7A},
    {"F12", 0x7B},
    {"1", 0x31},
    {"2", 0x32},
    {"3", 0x33},
    {"4", 0x34},
    {"Seta esquerda", 0x25},
    {"Seta direita", 0x27},
    {"Seta cima", 0x26},
    {"Seta baixo", 0x28},
    {"Home", 0x24},
    {"End", 0x23},
}};
// In the order of Modifier.
constexpr std::array<KeyFacts, 4> modifier_facts{{{"Ctrl", 2}, {"Alt", 1}, {"Shift", 4}, {"Super", 8}}};

// In the order of the ShortcutAction alternatives: the index found here is what selects the case
// to read. A new action needs its name at the matching place.
constexpr std::array<std::string_view, 4> action_kinds{"applyProfile", "toggleProfiles", "rescueWindows",
                                                       "returnToPrevious"};
constexpr std::string_view action_type = "internally tagged enum ShortcutAction";

// [kind, values...]: the case reads the values after the kind as its positional form.
std::expected<ShortcutAction, json::ReadError> read_action_array(const json::Node& node) {
    const std::vector<json::Node> elements = node.elements();
    // Without a first element there is no kind to read, so the error reports a length of 0.
    if (elements.empty()) return std::unexpected(node.invalid_length(0, action_type));
    auto index = json::read_variant(elements.front(), action_kinds);
    if (!index) return std::unexpected(std::move(index).error());
    // For ["toggleProfiles", "a", "b"] the index is 1 and the values become ["a", "b"], read as
    // first and second profile id. ["returnToPrevious"] leaves an empty array, which fits a record
    // without fields.
    json::Value values = json::Value::array();
    for (std::size_t i = 1; i < elements.size(); ++i) values.push_back(elements[i].value());
    return read_alternative<ShortcutAction>(*index, json::Node(values));
}

// The limit message of an identifier, translated now: it nests inside the error's message.
std::expected<void, ShortcutError> check_length(std::string_view id, std::string_view limit_key) {
    constexpr std::size_t max_id_bytes = 64;
    // size() counts bytes, not characters: 32 two-byte letters make 64 and pass, 33 make 66 and
    // fail. An empty id gets the same message as one that is too long.
    if (!id.empty() && id.size() <= max_id_bytes) return {};
    return std::unexpected(
        ShortcutError{.kind = ShortcutError::Kind::InvalidDefinition,
                      .text = i18n::translate_with(limit_key, {{"max", std::to_string(max_id_bytes)}})});
}

// Each of the keys is reserved together with the whole modifier list, not with a part of it.
struct ReservedRow {
    std::vector<Modifier> modifiers;  // in declared order
    std::vector<ShortcutKey> keys;
};

const std::array<ReservedRow, 2>& reserved_rows() {
    // Built on the first call and shared afterwards, since the rows hold vectors that allocate.
    static const std::array<ReservedRow, 2> rows{{
        {{Modifier::Windows},
         {ShortcutKey::Left, ShortcutKey::Right, ShortcutKey::Up, ShortcutKey::Down, ShortcutKey::Home}},
        {{Modifier::Control, Modifier::Alt}, {ShortcutKey::Left, ShortcutKey::Right}},
    }};
    return rows;
}

}  // namespace

// The enum value is the index: Left is 16 and finds "Seta esquerda" with 0x25. at() throws for a
// value past the table's end instead of reading beyond it.
std::string_view key_label(ShortcutKey key) { return key_facts.at(static_cast<std::size_t>(key)).label; }
std::uint32_t virtual_key(ShortcutKey key) { return key_facts.at(static_cast<std::size_t>(key)).virtual_key; }
std::string_view modifier_label(Modifier modifier) {
    return modifier_facts.at(static_cast<std::size_t>(modifier)).label;
}
// The flags are separate bits and can be combined, for example Control 2 and Alt 1 to 3.
std::uint32_t hotkey_flag(Modifier modifier) {
    return modifier_facts.at(static_cast<std::size_t>(modifier)).virtual_key;
}

std::expected<ShortcutAction, json::ReadError> json_read(json::For<ShortcutAction>, const json::Node& node) {
    // Arrays must be split off first, as the tagged reader looks for a member named kind.
    if (node.kind() == json::Kind::Array) return read_action_array(node);
    return read_tagged<ShortcutAction>(node, action_kinds, "kind", action_type);
}

json::Value json_write(json::For<ShortcutAction>, const ShortcutAction& action) {
    return tagged_value(action, action_kinds);
}

json::Value stored_binding_value(const ShortcutBinding& binding) {
    // Stored with the keys of every object in ascending byte order.
    json::Value value = json::to_value(binding);
    // The members id, combination, action become action, combination, id, and in a toggle action
    // kind moves between firstProfileId and secondProfileId. Sorting happens here alone, so
    // json_write can keep kind first for the event payload.
    json::sort_object_members(value);
    return value;
}

Message ShortcutError::message() const {
    switch (kind) {
        case Kind::Disabled: return Message::key("backend.desktop.shortcuts.globalShortcutsAreTurned");
        case Kind::CombinationInUse:
            return Message::key("backend.desktop.shortcuts.isAlreadyBeingUsed", {{"label", label}, {"other", other}});
        case Kind::ReservedByWindows:
            return Message::key("backend.desktop.shortcuts.isReservedByWindows", {{"label", label}});
        case Kind::RegisteredElsewhere:
            return Message::key("backend.desktop.shortcuts.isAlreadyRegisteredBy", {{"label", label}});
        case Kind::ModifierRequired:
            return Message::fixed(
                "Um atalho global precisa de pelo menos uma tecla modificadora (Ctrl, Alt, Shift ou Super).");
        case Kind::UnknownShortcut: return Message::key("backend.desktop.shortcuts.thisShortcutNoLonger");
        case Kind::TooManyShortcuts:
            return Message::key("backend.desktop.shortcuts.zelvoStoresMaximumOf",
                                {{"maximum", std::to_string(maximum)}});
        case Kind::InternalState: return Message::key("backend.desktop.shortcuts.zelvoInternalStateBecame");
        case Kind::InvalidDefinition:
            // The reason arrives as finished text and is placed inside the outer message as it is.
            return Message::key("backend.desktop.shortcuts.shortcutDefinitionIsInvalid", {{"reason", text}});
        case Kind::StoreFailure:
            return Message::key("backend.desktop.shortcuts.couldNotSaveShortcuts", {{"reason", text}});
        case Kind::SessionOffersNone:
            // An empty label means the session's name is not known, so a message without a name is
            // chosen.
            return label.empty()
                       ? Message::key("backend.desktop.shortcuts.waylandOffersNoShortcuts")
                       : Message::key("backend.desktop.shortcuts.sessionOffersNoShortcuts", {{"session", label}});
        case Kind::Declined:
            return Message::key("backend.desktop.shortcuts.desktopDeclinedTheShortcut", {{"label", label}});
    }
    // Reached when kind holds a value outside the enumerators. The switch has no default, which
    // lets a compiler warn about a new kind without a case.
    return Message::key("backend.desktop.shortcuts.zelvoInternalStateBecame");
}

std::string combination_label(const Combination& combination) {
    std::string out;
    // Control and Shift with F5 give "Ctrl + Shift + F5"; without modifiers the key stands alone,
    // and a repeated modifier is printed again.
    for (const Modifier modifier : combination.modifiers) {
        out += modifier_label(modifier);
        out += " + ";
    }
    out += key_label(combination.key);
    return out;
}

std::string action_label(const ShortcutAction& action) {
    // One overload for each alternative: std::visit does not compile if a new action is left
    // without a label.
    struct Label {
        std::string operator()(const ApplyProfile& apply) const {
            return i18n::translate_with("backend.desktop.shortcuts.applyProfileLabel",
                                        {{"profileId", apply.profile_id}});
        }
        std::string operator()(const ToggleProfiles& toggle) const {
            return i18n::translate_with("backend.desktop.shortcuts.toggleProfilesLabel",
                                        {{"first", toggle.first_profile_id}, {"second", toggle.second_profile_id}});
        }
        std::string operator()(const RescueWindows&) const { return i18n::translate(rescue_windows_label); }
        std::string operator()(const ReturnToPrevious&) const {
            return i18n::translate("backend.desktop.shortcuts.revertToPreviousLayout");
        }
    };
    return std::visit(Label{}, action);
}

bool is_reserved_combination(const Combination& combination) {
    return std::ranges::any_of(reserved_rows(), [&](const ReservedRow& row) {
        // Windows with Up matches the first row. Control and Alt with Up match neither: the first
        // row has other modifiers, the second lacks the key. An added Shift also prevents a match,
        // because the lists must be equal.
        return std::ranges::find(row.keys, combination.key) != row.keys.end() && row.modifiers == combination.modifiers;
    });
}

std::expected<void, ShortcutError> check_shortcut_id(std::string_view id) {
    return check_length(id, "backend.desktop.shortcuts.idLengthRange");
}

std::expected<void, ShortcutError> check_profile_id(std::string_view id) {
    return check_length(id, "backend.desktop.shortcuts.profileIdLengthRange");
}

std::expected<void, ShortcutError> validate_binding(const ShortcutBinding& binding) {
    TRY_VOID(check_shortcut_id(binding.id));
    // Comes before the reserved check, so a lone key is reported as lacking a modifier.
    if (binding.combination.modifiers.empty())
        return std::unexpected(ShortcutError{.kind = ShortcutError::Kind::ModifierRequired});
    if (is_reserved_combination(binding.combination)) {
        return std::unexpected(ShortcutError{.kind = ShortcutError::Kind::ReservedByWindows,
                                             .label = combination_label(binding.combination)});
    }
    // Only these two actions carry profile ids; the remaining ones have nothing more to check and
    // pass at the end.
    if (const auto* apply = std::get_if<ApplyProfile>(&binding.action)) return check_profile_id(apply->profile_id);
    if (const auto* toggle = std::get_if<ToggleProfiles>(&binding.action)) {
        TRY_VOID(check_profile_id(toggle->first_profile_id));
        return check_profile_id(toggle->second_profile_id);
    }
    return {};
}

}  // namespace zelvo::desktop
