/*
 * Checks shortcut bindings from definition to storage: which ones validation accepts, which
 * combinations are reserved, how they are labelled, and how they are written to and read from
 * JSON. Most tests walk a table of cases and put the case's name or text in the trace, so that a
 * failure points to its row. Errors are compared whole where possible, including their text, and
 * are then turned into messages in two locales. Modifiers are treated as an ordered list
 * throughout, so the same keys in another order form a different combination.
 */
#include "apps/desktop/shortcut_bindings.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "message_texts.hpp"

namespace zelvo::desktop {
namespace {

using ShortcutKind = ShortcutError::Kind;
using enum Modifier;
using enum ShortcutKey;

// The default action carries no profile id, so a case that leaves it out can fail only on its id
// or its combination.
ShortcutBinding binding(std::string id, std::vector<Modifier> modifiers, ShortcutKey key,
                        ShortcutAction action = RescueWindows{}) {
    return {std::move(id), {std::move(modifiers), key}, std::move(action)};
}

// The error holds a finished English sentence with the limit already filled in, not a key to be
// translated later. The binding id and the profile ids share the limit of 64 but have separate
// sentences.
ShortcutError invalid(std::string_view limit_key) {
    return {.kind = ShortcutKind::InvalidDefinition,
            .text = zelvo::testing::english_key(std::string(limit_key), {{"max", "64"}})};
}

// Two rows hold two faults each and so fix the order of the checks. A 65-byte id without modifiers
// reports the id, and Super + Left with an empty profile id reports the reserved combination.
TEST(ValidateBinding, ChecksTheIdThenAModifierThenReservedThenProfileIds) {
    std::string accented;
    // The character takes two bytes in UTF-8, so 32 of them make exactly 64 bytes and are
    // accepted. One more "a" makes 65 bytes and is refused although that is only 33 characters:
    // the limit counts bytes.
    for (int i = 0; i < 32; ++i) accented += "é";  // 64 bytes
    const ShortcutError id_length = invalid("backend.desktop.shortcuts.idLengthRange");
    const ShortcutError profile_length = invalid("backend.desktop.shortcuts.profileIdLengthRange");
    // Carries no label because rows that expect this kind compare only the kind; the next test
    // checks the label.
    const ShortcutError reserved = {.kind = ShortcutKind::ReservedByWindows};
    const struct {
        std::string_view name;
        ShortcutBinding binding;
        // Empty means that the binding has to be accepted.
        std::optional<ShortcutError> error;
    } cases[] = {
        {"an id of 64 bytes", binding(std::string(64, 'a'), {Control}, F1), std::nullopt},
        {"an id of 65 bytes", binding(std::string(65, 'a'), {Control}, F1), id_length},
        {"an empty id", binding("", {Control}, F1), id_length},
        {"two-byte characters, 64 bytes", binding(accented, {Control}, F1), std::nullopt},
        {"two-byte characters, 65 bytes", binding(accented + "a", {Control}, F1), id_length},
        {"the id before the modifiers", binding(std::string(65, 'a'), {}, F1), id_length},
        {"no modifier", binding("a", {}, F1), ShortcutError{.kind = ShortcutKind::ModifierRequired}},
        {"a repeated modifier", binding("a", {Control, Control}, F5), std::nullopt},
        {"Super + End is free", binding("a", {Windows}, End), std::nullopt},
        {"Alt + Ctrl is not Ctrl + Alt", binding("a", {Alt, Control}, Left), std::nullopt},
        {"Super + Shift + Left", binding("a", {Windows, Shift}, Left), std::nullopt},
        {"Ctrl + Alt + Up", binding("a", {Control, Alt}, Up), std::nullopt},
        {"reserved before the profile id", binding("a", {Windows}, Left, ApplyProfile{""}), reserved},
        {"a profile id of 64 bytes", binding("a", {Shift}, F2, ApplyProfile{std::string(64, 'p')}), std::nullopt},
        {"a profile id of 65 bytes", binding("a", {Shift}, F2, ApplyProfile{std::string(65, 'p')}), profile_length},
        {"a toggle with an empty second id", binding("a", {Shift}, F2, ToggleProfiles{"work", ""}), profile_length},
        {"a toggle with an empty first id", binding("a", {Shift}, F2, ToggleProfiles{"", "home"}), profile_length},
        {"returning to the previous layout", binding("a", {Alt}, Digit4, ReturnToPrevious{}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = validate_binding(c.binding);
        if (!c.error) {
            EXPECT_TRUE(result.has_value());
        } else if (c.error->kind == ShortcutKind::ReservedByWindows) {
            // Stops the test here on an unexpected success, since the next line reads the error.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, ShortcutKind::ReservedByWindows);
        } else {
            // Comparing with std::unexpected fails both when the binding was accepted and when the
            // kind or the text differs.
            EXPECT_EQ(result, std::unexpected(*c.error));
        }
    }
}

// The list is exact in both directions: the seven entries are refused, and four close relatives of
// them are not reserved.
TEST(ReservedCombinations, TheSevenTheSystemKeepsInDeclaredModifierOrder) {
    const struct {
        Combination combination;
        std::string_view label;
    } reserved[] = {
        {{{Windows}, Left}, "Super + Seta esquerda"},
        {{{Windows}, Right}, "Super + Seta direita"},
        {{{Windows}, Up}, "Super + Seta cima"},
        {{{Windows}, Down}, "Super + Seta baixo"},
        {{{Windows}, Home}, "Super + Home"},
        {{{Control, Alt}, Left}, "Ctrl + Alt + Seta esquerda"},
        {{{Control, Alt}, Right}, "Ctrl + Alt + Seta direita"},
    };
    for (const auto& c : reserved) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(is_reserved_combination(c.combination));
        // The id is valid and the action has no profile id, which leaves the reservation as the
        // only thing that can be refused. The whole error is compared, label included.
        const auto result = validate_binding({"id", c.combination, RescueWindows{}});
        EXPECT_EQ(result, std::unexpected(
                              ShortcutError{.kind = ShortcutKind::ReservedByWindows, .label = std::string(c.label)}));
    }
    // Each of these differs from a reserved entry in one respect: reversed modifiers, a doubled
    // modifier, no modifier, or another key. Not reserved does not mean valid: a combination
    // without modifiers is still refused by validate_binding with ModifierRequired.
    for (const Combination& free : {Combination{{Alt, Control}, Left}, Combination{{Windows, Windows}, Left},
                                    Combination{{}, Home}, Combination{{Control, Alt}, Home}}) {
        EXPECT_FALSE(is_reserved_combination(free)) << combination_label(free);
    }
}

TEST(ShortcutLabels, CombinationsKeepTheirOrderAndActionsTheLocale) {
    // Modifiers are written as given, neither sorted nor merged, so a repeated one shows twice.
    EXPECT_EQ(combination_label({{Control, Control}, F5}), "Ctrl + Ctrl + F5");
    EXPECT_EQ(combination_label({{Shift, Windows, Alt}, F12}), "Shift + Super + Alt + F12");
    // Without modifiers the label is the key alone, with no leading plus sign.
    EXPECT_EQ(combination_label({{}, Digit1}), "1");
    EXPECT_EQ(combination_label({{Alt}, End}), "Alt + End");
    // Arrow keys have Portuguese names in a combination label even though the action labels below
    // come out in English.
    EXPECT_EQ(combination_label({{Alt}, Down}), "Alt + Seta baixo");

    EXPECT_EQ(action_label(ApplyProfile{"work"}), "Apply profile «work»");
    EXPECT_EQ(action_label(ToggleProfiles{"work", "home"}), "Alternate between «work» and «home»");
    EXPECT_EQ(action_label(ReturnToPrevious{}), "Return to the previous layout");
    EXPECT_EQ(action_label(RescueWindows{}), "Rescue off-screen windows");  // the page's name for it

    // These are the Windows virtual-key codes. A digit key shares its code with the ASCII
    // character, so Digit3 is 0x33.
    EXPECT_EQ(virtual_key(F1), 0x70u);
    EXPECT_EQ(virtual_key(Digit3), 0x33u);
    EXPECT_EQ(virtual_key(Right), 0x27u);
    EXPECT_EQ(virtual_key(End), 0x23u);
    // The four flags combined fill the lowest four bits, 1 + 2 + 4 + 8 = 15, so no modifier uses a
    // bit outside them and none of the four bits is left unused.
    EXPECT_EQ(hotkey_flag(Control) | hotkey_flag(Alt) | hotkey_flag(Shift) | hotkey_flag(Windows), 15u);
    EXPECT_EQ(hotkey_flag(Alt), 1u);
}

TEST(ShortcutError, MessagesInBothLocales) {
    // The inner text is already English when the message is built, so the Portuguese message below
    // wraps an English ending. Only the sentence around it follows the locale.
    const ShortcutError nested = invalid("backend.desktop.shortcuts.idLengthRange");
    // Label, other and text are inserted untranslated, which is why "disco cheio" also stands in
    // the English sentence. TooManyShortcuts shows the maximum, 32, and not the 33 requested.
    // SessionOffersNone names the desktop when it has a label and uses a general sentence when it
    // has none.
    const struct {
        ShortcutError error;
        std::string_view portuguese;
        std::string_view english;
    } cases[] = {
        {{.kind = ShortcutKind::Disabled}, "Os atalhos globais estão desligados.", "Global shortcuts are turned off."},
        {{.kind = ShortcutKind::CombinationInUse, .label = "Ctrl + F1", .other = "Aplicar o perfil «a»"},
         "Ctrl + F1 já está a ser usado por «Aplicar o perfil «a»».",
         "Ctrl + F1 is already being used by «Aplicar o perfil «a»»."},
        {{.kind = ShortcutKind::ReservedByWindows, .label = "Super + Home"},
         "Super + Home está reservado pelo sistema.",
         "Super + Home is reserved by the system."},
        {{.kind = ShortcutKind::RegisteredElsewhere, .label = "Alt + 1"},
         "Alt + 1 já está registado por outro programa.",
         "Alt + 1 is already registered by another program."},
        {{.kind = ShortcutKind::ModifierRequired},
         "Um atalho global precisa de pelo menos uma tecla modificadora (Ctrl, Alt, Shift ou Super).",
         "Um atalho global precisa de pelo menos uma tecla modificadora (Ctrl, Alt, Shift ou Super)."},
        {{.kind = ShortcutKind::UnknownShortcut, .text = "gone"},
         "Este atalho já não existe. Atualiza a lista.",
         "This shortcut no longer exists. Refresh the list."},
        {{.kind = ShortcutKind::TooManyShortcuts, .requested = 33, .maximum = 32},
         "O Zelvo guarda no máximo 32 atalhos globais.",
         "Zelvo stores at most 32 global shortcuts."},
        {{.kind = ShortcutKind::InternalState},
         "O estado interno dos atalhos do Zelvo ficou indisponível.",
         "Zelvo's internal state for shortcuts became unavailable."},
        {nested, "A definição do atalho não é válida: the shortcut id must have between 1 and 64 bytes",
         "The shortcut definition is invalid: the shortcut id must have between 1 and 64 bytes"},
        {{.kind = ShortcutKind::StoreFailure, .text = "disco cheio"},
         "Não foi possível guardar os atalhos: disco cheio",
         "Could not save the shortcuts: disco cheio"},
        {{.kind = ShortcutKind::SessionOffersNone, .label = "sway"},
         "Na sessão Wayland do sway, os programas não podem ter atalhos globais; define-os nas definições de teclado "
         "do próprio ambiente de trabalho.",
         "On sway's Wayland session programs cannot have global shortcuts; set them in the desktop's own keyboard "
         "settings."},
        {{.kind = ShortcutKind::SessionOffersNone},
         "Esta sessão Wayland não deixa os programas ter atalhos globais; define-os nas definições de teclado do "
         "próprio ambiente de trabalho.",
         "This Wayland session lets programs have no global shortcuts; set them in the desktop's own keyboard "
         "settings."},
        {{.kind = ShortcutKind::Declined, .label = "Ctrl + Alt + F5"},
         "O atalho Ctrl + Alt + F5 não foi confirmado na caixa de diálogo do ambiente de trabalho; o Zelvo não o usa.",
         "The shortcut Ctrl + Alt + F5 was not confirmed in the desktop's dialog; Zelvo does not use it."},
    };
    // Here testing means zelvo::testing, because the enclosing namespace is searched before the
    // global one that holds GoogleTest's. The helper traces the English text, which identifies the
    // row.
    for (const auto& c : cases) testing::expect_texts(c.error.message(), c.portuguese, c.english);
}

// The same action is written in two layouts. In a stored binding the keys are sorted at every
// level, so kind falls between firstProfileId and secondProfileId; converted on its own, the
// action starts with kind.
TEST(ShortcutJson, StoredFormSortsKeysAndTheEventPayloadLeadsWithKind) {
    const ShortcutBinding toggle = binding("t1", {Control, Alt}, F1, ToggleProfiles{"work", "home"});
    EXPECT_EQ(*json::write_compact(stored_binding_value(toggle)),
              R"({"action":{"firstProfileId":"work","kind":"toggleProfiles","secondProfileId":"home"},)"
              R"("combination":{"key":"f1","modifiers":["control","alt"]},"id":"t1"})");
    // Writing does not validate: a binding without modifiers is stored with an empty list,
    // although validate_binding would refuse it.
    EXPECT_EQ(*json::write_compact(stored_binding_value(binding("r", {}, Home))),
              R"({"action":{"kind":"rescueWindows"},"combination":{"key":"home","modifiers":[]},"id":"r"})");
    EXPECT_EQ(*json::write_compact(json::to_value(toggle.action)),
              R"({"kind":"toggleProfiles","firstProfileId":"work","secondProfileId":"home"})");
    // Wrapped in ShortcutAction so that the conversion is the one for the whole variant, which
    // adds kind, as for toggle.action above.
    EXPECT_EQ(*json::write_compact(json::to_value(ShortcutAction(ApplyProfile{"p"}))),
              R"({"kind":"applyProfile","profileId":"p"})");
    // Reading back what was written must give an equal binding, sorted keys or not.
    EXPECT_EQ(json::read<ShortcutBinding>(stored_binding_value(toggle)), toggle);
}

// Objects are accepted with their fields in any order and with unknown fields, but a repeated kind
// is an error. Arrays give the fields by position: id, combination, action. A modifier or key may
// be a string or an object with a single null member, and its name must match in case.
TEST(ShortcutJson, ReadsStoredBindingsInEveryForm) {
    // For an action given as an array, the lengths in the errors leave out the kind.
    // ["toggleProfiles","x","y","z"] is reported as length 3 and ["applyProfile"] as length 0,
    // whereas the outer array with two of its three parts is reported as length 2.
    const struct {
        std::string_view text;
        // Set for a text that must be read; otherwise the error column holds the exact message
        // expected.
        std::optional<ShortcutBinding> binding;
        std::string_view error;
    } cases[] = {
        {R"({"id":"a","combination":{"modifiers":["shift"],"key":"up"},"action":{"kind":"applyProfile","profileId":"p"}})",
         binding("a", {Shift}, Up, ApplyProfile{"p"}), ""},
        {R"({"note":1,"action":{"profileId":"p","x":true,"kind":"applyProfile"},"id":"a","combination":{"key":"up","modifiers":["shift"],"y":2}})",
         binding("a", {Shift}, Up, ApplyProfile{"p"}), ""},
        {R"(["a",[[{"windows":null},"alt"],{"digit1":null}],["toggleProfiles","x","y"]])",
         binding("a", {Windows, Alt}, Digit1, ToggleProfiles{"x", "y"}), ""},
        {R"(["a",[[],"end"],["returnToPrevious"]])", binding("a", {}, End, ReturnToPrevious{}), ""},
        {R"(["a",[[],"end"],["toggleProfiles","x","y","z"]])", std::nullopt,
         "invalid length 3, expected fewer elements in array"},
        {R"(["a",[[],"end"],["applyProfile"]])", std::nullopt,
         "invalid length 0, expected struct ApplyProfile with 1 element"},
        {R"(["a",[[],"end"]])", std::nullopt, "invalid length 2, expected struct ShortcutBinding with 3 elements"},
        {R"({"combination":[[],"end"],"action":{"kind":"rescueWindows"}})", std::nullopt, "missing field `id`"},
        {R"({"id":"a","combination":[[],"end"],"action":{"kind":"rescueWindows","kind":"returnToPrevious"}})",
         std::nullopt, "duplicate field `kind`"},
        {R"({"id":"a","combination":[["control"],"end"],"action":"rescueWindows"})", std::nullopt,
         "invalid type: string \"rescueWindows\", expected internally tagged enum ShortcutAction"},
        {R"({"id":"a","combination":[["control"],"end"],"action":{"kind":"rescue"}})", std::nullopt,
         "unknown variant `rescue`, expected one of `applyProfile`, `toggleProfiles`, `rescueWindows`, "
         "`returnToPrevious`"},
        {R"({"id":"a","combination":[["Control"],"end"],"action":{"kind":"rescueWindows"}})", std::nullopt,
         "unknown variant `Control`, expected one of `control`, `alt`, `shift`, `windows`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = json::read_text<ShortcutBinding>(c.text);
        if (c.binding) {
            // Must stop the test on failure, because the next line dereferences the result. The
            // error text is printed to show why the reading failed.
            ASSERT_TRUE(read.has_value()) << read.error().text();
            EXPECT_EQ(*read, *c.binding);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message, c.error);
        }
    }
}

}  // namespace
}  // namespace zelvo::desktop
