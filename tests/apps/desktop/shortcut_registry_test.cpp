// The shortcut registry over a real record store and a scripted shortcut adapter.
#include "apps/desktop/shortcut_registry.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/desktop_state.hpp"
#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"

namespace zelvo::desktop {
namespace {

// Registers everything except the ids it is told to refuse; records every call.
class ScriptedShortcuts final : public ShortcutAdapter {
public:
    // Matched by id alone, whatever the combination, so an id listed here is refused again when it
    // is redefined with other keys.
    std::set<std::string> held_elsewhere;
    std::set<std::string> stuck;  // ids whose release fails
    // Each call is entered before its outcome is decided, so refused attempts appear here too.
    std::vector<std::string> calls;

    std::string describe() const override { return "ScriptedShortcuts"; }
    // The refusal carries the label of the combination it was given, which lets a test see which
    // one the registry passed on.
    std::expected<void, ShortcutError> register_shortcut(std::string_view id, const Combination& combination) override {
        calls.push_back("register " + std::string(id));
        if (held_elsewhere.contains(std::string(id)))
            return std::unexpected(ShortcutError{.kind = ShortcutError::Kind::RegisteredElsewhere,
                                                 .label = combination_label(combination)});
        return {};
    }
    std::expected<void, ShortcutError> unregister_shortcut(std::string_view id) override {
        calls.push_back("unregister " + std::string(id));
        // The id stays in the set after a failure, so its release keeps failing however often it
        // is tried.
        if (stuck.contains(std::string(id)))
            return std::unexpected(ShortcutError{.kind = ShortcutError::Kind::InternalState});
        return {};
    }
};

constexpr auto f1 = ShortcutKey::F1;

// The key defaults to F1, so bindings that rely on it need different modifiers to count as
// different combinations.
ShortcutBinding binding(std::string id, std::vector<Modifier> modifiers, ShortcutKey key = f1,
                        ShortcutAction action = RescueWindows{}) {
    return {std::move(id), {std::move(modifiers), key}, std::move(action)};
}

// Twenty-four distinct bindings: Ctrl+Alt with one of the 22 keys, then Ctrl+Shift with two.
std::vector<ShortcutBinding> many(std::size_t count) {
    std::vector<ShortcutBinding> out;
    for (std::size_t at = 0; at < count; ++at) {
        // Relies on the enumerators having the values 0 to 21. At 22 the key starts again from the
        // first one, and the other pair of modifiers keeps the combination distinct: number 0 is
        // s100 with Control and Shift, number 22 is s122 with Alt and Shift on the same key.
        const auto key = static_cast<ShortcutKey>(at % 22);
        const std::vector<Modifier> modifiers =
            at < 22 ? std::vector{Modifier::Control, Modifier::Shift} : std::vector{Modifier::Alt, Modifier::Shift};
        out.push_back(binding("s" + std::to_string(100 + at), modifiers, key));
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so each one begins with its own folder, an
// adapter that refuses nothing and a registry that has loaded nothing.
class ShortcutRegistryTest : public ::testing::Test {
protected:
    void store_records(const std::vector<json::Value>& records) {
        // Saving takes the collection's current revision, which is why it is loaded first. A
        // failed assertion leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(store.save_collection(shortcuts_collection, store.load_collection(shortcuts_collection)->revision,
                                          records));
    }
    // Converts without validating, so a test can store bindings that the registry has to refuse
    // when it loads them.
    void store_bindings(const std::vector<ShortcutBinding>& bindings) {
        std::vector<json::Value> records;
        for (const ShortcutBinding& b : bindings) records.push_back(stored_binding_value(b));
        store_records(records);
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const ShortcutBinding& b : registry.bindings()) out.push_back(b.id);
        return out;
    }
    // Records an unexpected success as a failure and then returns a default error, so the caller's
    // comparison never reads an error that is not there.
    ShortcutError failure(std::expected<void, ShortcutError> result) {
        EXPECT_FALSE(result);
        return result ? ShortcutError{} : result.error();
    }

    // Declared before store, which is opened on this folder's path.
    testing::TempDir folder;
    RecordStore store{folder.path(), app_work::AppId::Desktop,
                      std::vector<std::string>(desktop_collections.begin(), desktop_collections.end()),
                      desktop_store_limits};
    ScriptedShortcuts adapter;
    ShortcutRegistry registry;
};

// A single bad record refuses the whole collection. Each row has its own error, so the count, an
// unreadable record, failed validation, a repeated id and a repeated combination can be told
// apart.
TEST_F(ShortcutRegistryTest, AStoredCollectionLoadsOnlyWhenEveryRecordHolds) {
    // The expected text is looked up through the same translation call in the tests' locale, so it
    // follows the catalogue when the wording there changes.
    auto saved_error = [](std::string_view key) {
        return ShortcutError{.kind = ShortcutError::Kind::StoreFailure, .text = i18n::translate(key)};
    };
    const ShortcutBinding a = binding("a", {Modifier::Control, Modifier::Alt});
    const struct {
        const char* name;
        std::vector<json::Value> records;
        ShortcutError error;
    } refused[] = {
        {"25 records", {}, {.kind = ShortcutError::Kind::TooManyShortcuts, .requested = 25, .maximum = 24}},
        {"a record that does not read",
         {json::Value{{"id", "x"}}},
         saved_error("backend.desktop.shortcuts.savedSettingsHaveInvalid")},
        {"a record without a modifier",
         {stored_binding_value(binding("x", {}))},
         saved_error("backend.desktop.shortcuts.savedSettingsFailedValidation")},
        {"one id twice",
         {stored_binding_value(a), stored_binding_value(binding("a", {Modifier::Shift}))},
         saved_error("backend.desktop.shortcuts.savedSettingsContainDuplicate")},
        {"one combination twice",
         {stored_binding_value(a), stored_binding_value(binding("b", {Modifier::Control, Modifier::Alt}))},
         saved_error("backend.desktop.shortcuts.savedSettingsRepeatCombinations")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // An empty list marks the row for 25 records, which is built here from bindings. The last
        // one has its own id and combination, so the count is the only thing to refuse.
        if (c.records.empty()) {
            auto records = many(24);
            records.push_back(binding("z", {Modifier::Windows}, ShortcutKey::F9));
            store_bindings(records);
        } else {
            store_records(c.records);
        }
        EXPECT_EQ(failure(registry.load(store)), c.error);
        // In the duplicate rows the first record is valid by itself; the empty list shows that it
        // was not kept either.
        EXPECT_TRUE(registry.bindings().empty());
    }

    // The same modifiers in another order are another combination; 24 records are the most.
    auto accepted = many(22);
    // 22 generated bindings and these two make exactly 24, the most that is accepted. Both use F1
    // with Control and Alt, in opposite order.
    accepted.push_back(a);
    accepted.push_back(binding("b", {Modifier::Alt, Modifier::Control}));
    store_bindings(accepted);
    ASSERT_TRUE(registry.load(store));
    EXPECT_EQ(registry.bindings().size(), 24U);
    // Loading only reads the bindings; shortcuts stay off until enable is called.
    EXPECT_FALSE(registry.is_enabled());
}

TEST_F(ShortcutRegistryTest, DefiningKeepsAtMost24BindingsEachWithItsOwnCombination) {
    // The registry is never told to load here: define takes the stored collection into account by
    // itself.
    store_bindings(many(24));
    const ShortcutError too_many =
        failure(registry.define(store, adapter, binding("new", {Modifier::Windows}, ShortcutKey::F9)));
    EXPECT_EQ(too_many.kind, ShortcutError::Kind::TooManyShortcuts);
    EXPECT_EQ(too_many.requested, 25U);
    EXPECT_EQ(too_many.maximum, 24U);

    // Redefined in place, with its own combination or a new one.
    const ShortcutBinding first = many(1).front();
    // Keeping its own combination is no conflict, and a known id does not count as a 25th binding,
    // so a full collection can still be edited.
    ASSERT_TRUE(registry.define(store, adapter, {first.id, first.combination, ReturnToPrevious{}}));
    ASSERT_TRUE(registry.define(store, adapter, binding(first.id, {Modifier::Windows}, ShortcutKey::F9)));
    EXPECT_EQ(registry.bindings().size(), 24U);
    EXPECT_EQ(store.load_collection(shortcuts_collection)->records.size(), 24U);

    // The line above moved s100 to Super + F9, so s101 can no longer have it. The error names the
    // combination in its label.
    const ShortcutError taken =
        failure(registry.define(store, adapter, binding("s101", {Modifier::Windows}, ShortcutKey::F9)));
    EXPECT_EQ(taken.kind, ShortcutError::Kind::CombinationInUse);
    EXPECT_EQ(taken.label, "Super + F9");
    EXPECT_TRUE(adapter.calls.empty());  // shortcuts are off: stored, not registered
}

TEST_F(ShortcutRegistryTest, AnEnabledDefinitionTheSystemRefusesStaysStoredButUnregistered) {
    // Enabling with nothing stored succeeds and registers nothing, so the calls recorded below all
    // come from define.
    ASSERT_TRUE(registry.enable(store, adapter));
    adapter.held_elsewhere.insert("x");
    const ShortcutError refused =
        failure(registry.define(store, adapter, binding("x", {Modifier::Shift}, ShortcutKey::F5)));
    EXPECT_EQ(refused.kind, ShortcutError::Kind::RegisteredElsewhere);
    // A refused registration is followed by a release of the same id, so that nothing is left half
    // registered.
    EXPECT_EQ(adapter.calls, (std::vector<std::string>{"register x", "unregister x"}));
    EXPECT_EQ(ids(), std::vector<std::string>{"x"});
    // The binding is known and shortcuts are on, so the answer is neither UnknownShortcut nor
    // Disabled.
    EXPECT_EQ(registry.resolve_fired("x").error().kind, ShortcutError::Kind::InternalState);  // not registered
    EXPECT_TRUE(registry.is_enabled());

    // When even the release fails, shortcuts are switched off.
    adapter.stuck.insert("x");
    EXPECT_FALSE(registry.define(store, adapter, binding("x", {Modifier::Shift}, ShortcutKey::F6)));
    EXPECT_FALSE(registry.is_enabled());
}

TEST_F(ShortcutRegistryTest, EnablingReportsEachRefusalAndDisablingWhatItCouldRelease) {
    store_bindings({binding("a", {Modifier::Shift}), binding("b", {Modifier::Alt}), binding("c", {Modifier::Control})});
    adapter.held_elsewhere.insert("b");
    // A refused shortcut does not make enable fail: the refusals come back as a list, and the
    // other two are registered.
    const auto refusals = registry.enable(store, adapter);
    ASSERT_TRUE(refusals);
    ASSERT_EQ(refusals->size(), 1U);
    EXPECT_EQ((*refusals)[0], (ShortcutError{.kind = ShortcutError::Kind::RegisteredElsewhere, .label = "Alt + F1"}));
    EXPECT_TRUE(registry.is_enabled());

    // Of the registered a and c only a can be released. The refused b appears in neither list,
    // because it was never held.
    adapter.stuck.insert("c");
    const auto release = registry.disable(store, adapter);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->released, std::vector<std::string>{"a"});
    EXPECT_EQ(release->still_held, std::vector<std::string>{"c"});
    EXPECT_FALSE(registry.is_enabled());
    // Disabling while already off tries the leftover c again, and a is not reported a second time.
    const auto again = registry.disable(store, adapter);
    EXPECT_EQ(again->released, std::vector<std::string>{});
    EXPECT_EQ(again->still_held, std::vector<std::string>{"c"});
}

TEST_F(ShortcutRegistryTest, RemovingChecksTheIdBeforeReadingAndReleasesTheHotkeyFirst) {
    testing::write_text(store.collection_path(shortcuts_collection), "{ damaged");
    // The file cannot be read, yet the 65-byte id gives InvalidDefinition, so the id was checked
    // first. The valid id on the next check gets as far as the file and gives StoreFailure.
    EXPECT_EQ(failure(registry.remove(store, adapter, std::string(65, 'x'))).kind,
              ShortcutError::Kind::InvalidDefinition);
    EXPECT_EQ(failure(registry.remove(store, adapter, "a")).kind, ShortcutError::Kind::StoreFailure);

    store_bindings({binding("a", {Modifier::Shift})});
    ASSERT_TRUE(registry.enable(store, adapter));
    ASSERT_TRUE(registry.remove(store, adapter, "a"));
    // Removal has to release the registered shortcut as well as delete its record; otherwise the
    // system would keep the keys taken for a binding that no longer exists.
    EXPECT_EQ(adapter.calls.back(), "unregister a");
    EXPECT_TRUE(store.load_collection(shortcuts_collection)->records.empty());
    EXPECT_EQ(failure(registry.remove(store, adapter, "a")).kind, ShortcutError::Kind::UnknownShortcut);
}

TEST_F(ShortcutRegistryTest, AFiredToggleAlternatesAndNothingFiresWhileOffOrAfterRemoval) {
    store_bindings({binding("t", {Modifier::Shift}, f1, ToggleProfiles{"work", "home"}),
                    binding("p", {Modifier::Alt}, f1, ApplyProfile{"solo"})});
    ASSERT_TRUE(registry.load(store));
    // The id is known from the load, so the error says that shortcuts are off and not that the
    // shortcut is unknown.
    EXPECT_EQ(registry.resolve_fired("t").error().kind, ShortcutError::Kind::Disabled);

    ASSERT_TRUE(registry.enable(store, adapter));
    // Each call advances the alternation, so their order matters; the elements of a braced list
    // are evaluated from left to right.
    const std::vector<ShortcutAction> presses{*registry.resolve_fired("t"), *registry.resolve_fired("t"),
                                              *registry.resolve_fired("t")};
    EXPECT_EQ(presses, (std::vector<ShortcutAction>{ApplyProfile{"work"}, ApplyProfile{"home"}, ApplyProfile{"work"}}));
    EXPECT_EQ(registry.resolve_fired("p"), ShortcutAction{ApplyProfile{"solo"}});

    // The alternation survives switching off and on; removal forgets the binding.
    ASSERT_TRUE(registry.disable(store, adapter));
    // This press is refused and must not count. Three presses gave work, home, work, so the next
    // is home, and it still is once shortcuts are on again.
    EXPECT_EQ(registry.resolve_fired("t").error().kind, ShortcutError::Kind::Disabled);
    ASSERT_TRUE(registry.enable(store, adapter));
    EXPECT_EQ(registry.resolve_fired("t"), ShortcutAction{ApplyProfile{"home"}});
    ASSERT_TRUE(registry.remove(store, adapter, "t"));
    // Shortcuts are still on, so the removed id is reported as unknown and not as disabled.
    EXPECT_EQ(registry.resolve_fired("t").error().kind, ShortcutError::Kind::UnknownShortcut);
}

}  // namespace
}  // namespace zelvo::desktop
