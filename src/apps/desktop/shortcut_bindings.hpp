#pragma once
// Global shortcuts: the binding record with its keys, modifiers, combination and action,
// their JSON forms (stored records, requests and the event payload share them), their
// labels, the checks a binding must pass, and the errors of the shortcut feature.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::desktop {

enum class ShortcutKey : std::uint8_t {
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
};

// The declared order matters: the reserved combinations list modifiers in it.
enum class Modifier : std::uint8_t { Control, Alt, Shift, Windows };

// The fixed label of a key ("F5", "1", "Seta esquerda", ...) and its virtual-key code.
[[nodiscard]] std::string_view key_label(ShortcutKey key);
[[nodiscard]] std::uint32_t virtual_key(ShortcutKey key);
// "Ctrl", "Alt", "Shift", "Super" and the hotkey flag (never the no-repeat flag).
[[nodiscard]] std::string_view modifier_label(Modifier modifier);
[[nodiscard]] std::uint32_t hotkey_flag(Modifier modifier);

// Modifiers as received: order kept, repeats left in. Two combinations are the same when
// both lists are equal element by element and the keys are equal.
struct Combination {
    std::vector<Modifier> modifiers;
    ShortcutKey key = ShortcutKey::F1;
    friend bool operator==(const Combination&, const Combination&) = default;
};

struct ApplyProfile {
    std::string profile_id;
    friend bool operator==(const ApplyProfile&, const ApplyProfile&) = default;
};
// Alternates between two profiles, the first one first.
struct ToggleProfiles {
    std::string first_profile_id;
    std::string second_profile_id;
    friend bool operator==(const ToggleProfiles&, const ToggleProfiles&) = default;
};
// The action's one name, for its shortcut and its plan alike.
inline constexpr std::string_view rescue_windows_label = "backend.desktop.shortcuts.rescueWindowsLabel";
struct RescueWindows {
    friend bool operator==(const RescueWindows&, const RescueWindows&) = default;
};
struct ReturnToPrevious {
    friend bool operator==(const ReturnToPrevious&, const ReturnToPrevious&) = default;
};
// Written as an object tagged by `kind`, `kind` first (the event payload's form).
using ShortcutAction = std::variant<ApplyProfile, ToggleProfiles, RescueWindows, ReturnToPrevious>;

struct ShortcutBinding {
    std::string id;  // chosen by the interface
    Combination combination;
    ShortcutAction action;
    friend bool operator==(const ShortcutBinding&, const ShortcutBinding&) = default;
};

constexpr auto json_enum(json::For<ShortcutKey>) {
    using K = ShortcutKey;
    return json::enum_names<K>(
        {{K::F1, "f1"},         {K::F2, "f2"},     {K::F3, "f3"},         {K::F4, "f4"},         {K::F5, "f5"},
         {K::F6, "f6"},         {K::F7, "f7"},     {K::F8, "f8"},         {K::F9, "f9"},         {K::F10, "f10"},
         {K::F11, "f11"},       {K::F12, "f12"},   {K::Digit1, "digit1"}, {K::Digit2, "digit2"}, {K::Digit3, "digit3"},
         {K::Digit4, "digit4"}, {K::Left, "left"}, {K::Right, "right"},   {K::Up, "up"},         {K::Down, "down"},
         {K::Home, "home"},     {K::End, "end"}});
}
constexpr auto json_enum(json::For<Modifier>) {
    return json::enum_names<Modifier>({{Modifier::Control, "control"},
                                       {Modifier::Alt, "alt"},
                                       {Modifier::Shift, "shift"},
                                       {Modifier::Windows, "windows"}});
}
// Object or [modifiers, key]; keys it does not know are skipped.
constexpr auto json_record(json::For<Combination>) {
    using json::field;
    return json::record("Combination", field("modifiers", &Combination::modifiers), field("key", &Combination::key))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}
// The stored record: object or [id, combination, action]; keys it does not know are skipped.
constexpr auto json_record(json::For<ShortcutBinding>) {
    using json::field;
    return json::record("ShortcutBinding", field("id", &ShortcutBinding::id),
                        field("combination", &ShortcutBinding::combination), field("action", &ShortcutBinding::action))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}
// An action is an object whose `kind` may stand anywhere (other unknown keys skipped), or
// [kind, the case's values in order].
[[nodiscard]] std::expected<ShortcutAction, json::ReadError> json_read(json::For<ShortcutAction>,
                                                                       const json::Node& node);
[[nodiscard]] json::Value json_write(json::For<ShortcutAction>, const ShortcutAction& action);

// The form the shortcuts collection stores: every object's keys in ascending byte order.
[[nodiscard]] json::Value stored_binding_value(const ShortcutBinding& binding);

struct ShortcutError {
    // The order is the error's number.
    enum class Kind : std::uint8_t {
        Disabled,
        CombinationInUse,     // label; other: the action label of the binding that has it
        ReservedByWindows,    // label
        RegisteredElsewhere,  // label
        ModifierRequired,
        UnknownShortcut,   // text: the id, not shown
        TooManyShortcuts,  // requested (not shown), maximum
        InternalState,
        InvalidDefinition,  // text: the reason, already translated
        StoreFailure,       // text: the reason
        SessionOffersNone,  // label: the session's name, empty when unknown
        Declined,           // label: refused in the desktop's own binding dialog
    };
    Kind kind = Kind::InternalState;
    std::string label{};
    std::string other{};
    std::string text{};
    std::size_t requested = 0;
    std::size_t maximum = 0;

    [[nodiscard]] Message message() const;
    friend bool operator==(const ShortcutError&, const ShortcutError&) = default;
};

// The modifiers' labels in list order, then the key's, joined by " + ".
[[nodiscard]] std::string combination_label(const Combination& combination);
// The action's label in the active locale.
[[nodiscard]] std::string action_label(const ShortcutAction& action);
// One of the combinations the system keeps for itself; the combination's modifiers are
// compared in their own order, never sorted.
[[nodiscard]] bool is_reserved_combination(const Combination& combination);

// 1 to 64 bytes of UTF-8; else InvalidDefinition with the translated limit as reason.
[[nodiscard]] std::expected<void, ShortcutError> check_shortcut_id(std::string_view id);
[[nodiscard]] std::expected<void, ShortcutError> check_profile_id(std::string_view id);
// The id, a modifier at all, the reserved combinations, then the action's profile ids;
// the first failure wins.
[[nodiscard]] std::expected<void, ShortcutError> validate_binding(const ShortcutBinding& binding);

}  // namespace zelvo::desktop
