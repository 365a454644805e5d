/*
 * Exercises the module settings store against real temporary folders: what it accepts, how it
 * numbers and prunes revision files, and which error each failure answers. The helpers build
 * envelopes, file names and trees at exact sizes, and StoreFixture gives a test an empty folder
 * with a store on it. A typical test saves or plants files, then compares the store's answer with
 * the names and bytes left in the folder. Saves build on one another, because each must pass the
 * revision that the module currently holds. Later tests plant system call failures, poison the
 * shared lock and race several stores for one revision.
 */
#include "services/settings/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/faults.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"

namespace zelvo {

void PrintTo(const settings::SettingsError& error, std::ostream* out) { *out << error.text(); }

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::HasValue;
using testing::HoldsError;
using ::testing::IsEmpty;
using testing::names_in;
using Code = settings::SettingsError::Code;
using json::Value;

// The highest revision, 18446744073709551615, has exactly 20 digits, so the 20-digit names below
// have room for every revision.
constexpr std::uint64_t max_revision = std::numeric_limits<std::uint64_t>::max();

// What the two numbers mean depends on the code: expected and actual revision for a conflict, the
// taken revision for RevisionExists, the limit for the size and depth errors. Codes without
// numbers leave both at 0, and the detail text stays empty.
settings::SettingsError error_of(Code code, std::uint64_t first = 0, std::uint64_t second = 0) {
    return settings::SettingsError{code, first, second, {}};
}

// Key files and revision 1 give files-00000000000000000001.json. With a fixed width, sorting the
// names as text also sorts them by revision, which the ElementsAre checks on folder listings rely
// on.
std::string file_name(std::string_view key, std::uint64_t revision) {
    return fmt::format("{}-{:020}.json", key, revision);
}

// The doubled braces are fmt's escapes for single ones. The arguments are pasted in unescaped, so
// settings must already be JSON text, and compact with sorted names wherever the result is
// compared with a stored file.
std::string envelope(std::string_view module_id, std::uint64_t revision, std::string_view settings = "{}") {
    return fmt::format(R"({{"schemaVersion":1,"moduleId":"{}","revision":{},"settings":{}}})", module_id, revision,
                       settings);
}

// A root array nesting `further` arrays, the innermost holding a number.
Value nested_arrays(std::size_t further) {
    // The loop runs further + 1 times. With further = 15 the number sits inside 16 arrays, at
    // depth 16 when the root counts as 0; with 16 it sits at depth 17.
    Value value = 1;
    for (std::size_t i = 0; i <= further; ++i) value = Value::array({std::move(value)});
    return value;
}

Value array_of(std::size_t count) { return Value(std::vector<int>(count, 0)); }

// The numbered names k0000, k0001 and so on are distinct, so the object really has count members
// and only its size can be refused.
Value object_of(std::size_t count) {
    Value object = Value::object();
    for (std::size_t i = 0; i < count; ++i) object[fmt::format("k{:04}", i)] = 0;
    return object;
}

Value with_key(std::string key) { return Value::object({{std::move(key), true}}); }

// Settings whose stored file (module com.zelvo.files, revision 1) is exactly `bytes` long.
Value tree_for_file_size(std::size_t bytes) {
    // The overhead is measured with both strings empty and comes to 88 bytes. For 65536 bytes that
    // leaves 65448: 32768 go into a, the longest string allowed, and 32680 into b. One string
    // could not reach the file limit without breaking the string limit first. bytes must be at
    // least the overhead, or the unsigned subtraction wraps.
    const std::size_t overhead = envelope("com.zelvo.files", 1, R"({"a":"","b":""})").size();
    const std::size_t first = std::min<std::size_t>(bytes - overhead, settings::SettingsLimits{}.max_string_bytes);
    return Value::object({{"a", std::string(first, 'x')}, {"b", std::string(bytes - overhead - first, 'y')}});
}

// The store's table in these tests: two modules whose keys share a prefix, and one whose
// settings only its own commands change.
std::vector<hub::SettingsFile> test_files() {
    // The key camera followed by a dash also begins every camera-safe file name, which is what
    // makes this pair a useful test. The third text is what own_commands_only answers for its
    // module.
    return {{"com.zelvo.files", "files"},
            {"com.zelvo.cam", "camera"},
            {"com.zelvo.camera-safe", "camera-safe", "Only through its own command."}};
}

// Members are initialised in declaration order, and each uses the one before it: root needs data,
// and store needs root. They are destroyed in reverse, so the store goes before its folder does.
struct StoreFixture {
    testing::TempDir data;
    fs::path root = data / "settings" / "modules";
    settings::ModuleSettingsStore store{root, test_files()};

    // Plants a file without going through the store, so it can hold content that save would
    // refuse. The folder is made here because building the fixture does not create it.
    void write(std::string_view name, const std::string& text) const {
        fs::create_directories(root);
        testing::write_text(root / name, text);
    }
};

// Each limit is tried at its last accepted value and one past it, then pairs of broken limits show
// which error wins. A refused tree must leave no file, and an accepted one must load back equal to
// what save returned.
TEST(SettingsLimits, AreCheckedOnSaveAtTheirBoundaries) {
    const struct {
        std::string_view name;
        // A function instead of a value, so that a large tree exists only while its own case runs.
        std::function<Value()> tree;
        std::optional<settings::SettingsError> refused;  // nothing: accepted
    } cases[] = {
        {"a string of 32768 bytes",
         [] {
             return Value::object({{"s", std::string(32768, 's')}});
         },
         {}},
        {"a string of 32769 bytes",
         [] {
             return Value::object({{"s", std::string(32769, 's')}});
         },
         error_of(Code::StringTooLarge, 32768)},
        {"a string of 16384 two-byte characters",
         [] {
             // 16384 characters of two bytes make exactly 32768 bytes. The case also needs them
             // stored as plain UTF-8: written as six-byte escapes they would take 98304 bytes and
             // pass the file limit.
             std::string text;
             for (int i = 0; i < 16384; ++i) text += "é";
             return Value(text);
         },
         {}},
        {"a string of 32769 bytes as the tree", [] { return Value(std::string(32769, 's')); },
         error_of(Code::StringTooLarge, 32768)},
        {"an array of 512 elements", [] { return array_of(512); }, {}},
        {"an array of 513 elements", [] { return array_of(513); }, error_of(Code::ArrayTooLarge, 512)},
        {"an object of 512 members", [] { return object_of(512); }, {}},
        {"an object of 513 members", [] { return object_of(513); }, error_of(Code::ObjectTooLarge, 512)},
        {"a value at depth 16", [] { return nested_arrays(15); }, {}},
        {"a value at depth 17", [] { return nested_arrays(16); }, error_of(Code::TooDeep, 16)},
        {"a name of 128 bytes", [] { return with_key(std::string(128, 'k')); }, {}},
        {"a name of 64 two-byte characters",
         [] {
             // 64 characters of two bytes make 128 bytes, exactly the longest name allowed.
             std::string name;
             for (int i = 0; i < 64; ++i) name += "é";
             return with_key(name);
         },
         {}},
        {"a name of 129 bytes", [] { return with_key(std::string(129, 'k')); }, error_of(Code::InvalidKey)},
        {"an empty name", [] { return with_key(""); }, error_of(Code::InvalidKey)},
        {"a name with a tab", [] { return with_key("a\tb"); }, error_of(Code::InvalidKey)},
        {"a name with DEL", [] { return with_key("a\x7f"); }, error_of(Code::InvalidKey)},
        {"a name with a C1 control", [] { return with_key("a\u0085"); }, error_of(Code::InvalidKey)},
        {"a name with NO-BREAK SPACE", [] { return with_key("a\u00a0b"); }, {}},
        // The order of the checks: depth before length, members by ascending name.
        {"too deep and too long",
         [] {
             // The string ends up inside 17 arrays and is also one byte too long. Depth 17 is
             // reported, so the length is not looked at first.
             Value tree = std::string(32769, 's');
             for (int i = 0; i < 17; ++i) tree = Value::array({std::move(tree)});
             return tree;
         },
         error_of(Code::TooDeep, 16)},
        {"the first name in ascending order",
         [] {
             // The member b comes first in the code but a comes first by name, so the answer is
             // the string error of a, not the array error of b.
             return Value::object({{"b", array_of(513)}, {"a", std::string(32769, 's')}});
         },
         error_of(Code::StringTooLarge, 32768)},
        {"a name before its value",
         [] {
             // The empty name sorts before a, so it is refused before the oversized array under a
             // is reached.
             return Value::object({{"a", array_of(513)}, {"", 1}});
         },
         error_of(Code::InvalidKey)},
        {"an array's count before its elements",
         [] {
             // Both the array and its first element break a limit. The array's own count is
             // reported, so it is checked before the walk goes into the elements.
             Value array = array_of(513);
             array[0] = std::string(32769, 's');
             return array;
         },
         error_of(Code::ArrayTooLarge, 512)},
        {"a file of 65536 bytes", [] { return tree_for_file_size(65536); }, {}},
        {"a file of 65537 bytes", [] { return tree_for_file_size(65537); }, error_of(Code::PayloadTooLarge, 65536)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for every case keeps the expected revision at 0, whatever the cases before
        // it stored.
        StoreFixture f;
        const auto saved = f.store.save("com.zelvo.files", 0, c.tree());
        if (c.refused) {
            EXPECT_THAT(saved, HoldsError(*c.refused));
            EXPECT_THAT(names_in(f.root), IsEmpty());
        } else {
            ASSERT_THAT(saved, HasValue());
            EXPECT_EQ(saved->revision, 1U);
            EXPECT_THAT(f.store.load("com.zelvo.files"), testing::HoldsValue(*saved));
        }
    }
}

TEST(SettingsLimits, AreCheckedOnLoad) {
    // A file of exactly 65536 bytes (padded with white space) is read; one more is not.
    for (const std::size_t size : {std::size_t{65536}, std::size_t{65537}}) {
        SCOPED_TRACE(size);
        StoreFixture f;
        std::string text = envelope("com.zelvo.files", 1, R"({"a":1})");
        // White space after the closing brace is valid JSON, so the padding changes the file's
        // size and not its meaning. That leaves the size as the only reason to refuse the longer
        // file.
        text.resize(size, ' ');
        f.write(file_name("files", 1), text);
        const auto loaded = f.store.load("com.zelvo.files");
        if (size == 65536) {
            ASSERT_THAT(loaded, HasValue());
            EXPECT_EQ(loaded->settings, Value::object({{"a", 1}}));
        } else {
            EXPECT_THAT(loaded, HoldsError(error_of(Code::PayloadTooLarge, 65536)));
        }
    }
}

TEST(SettingsLimits, AStoreOfItsOwnKeepsItsOwnByteLimits) {
    testing::TempDir data;
    const settings::ModuleSettingsStore store(data / "own", test_files(),
                                              {.max_file_bytes = 200, .max_string_bytes = 40});
    // The refused saves do not use up a revision, which is why all three saves on this store can
    // expect revision 0.
    EXPECT_THAT(store.save("com.zelvo.files", 0, Value::object({{"s", std::string(41, 's')}})),
                HoldsError(error_of(Code::StringTooLarge, 40)));
    // Each string is at its limit of 40, so only the total can fail: 73 bytes of envelope and 142
    // of settings make 215, over 200. With one string, as in the next save, the file is 121 bytes
    // and fits.
    EXPECT_THAT(
        store.save(
            "com.zelvo.files", 0,
            Value::object({{"s", std::string(40, 's')}, {"t", std::string(40, 't')}, {"u", std::string(40, 'u')}})),
        HoldsError(error_of(Code::PayloadTooLarge, 200)));
    ASSERT_THAT(store.save("com.zelvo.files", 0, Value::object({{"s", std::string(40, 's')}})), HasValue());
    // The hub's own limits are untouched: the same 40-byte string is far within them, and a
    // file that passes 200 bytes is still read by a store with the defaults.
    StoreFixture f;
    ASSERT_THAT(f.store.save("com.zelvo.files", 0, Value::object({{"s", std::string(1000, 's')}})), HasValue());
    // A second store on the same folder with smaller limits. They apply on load too, so a file
    // written under the defaults is refused here while the first store still reads it.
    const settings::ModuleSettingsStore small(f.root, test_files(), {.max_file_bytes = 200, .max_string_bytes = 40});
    EXPECT_THAT(small.load("com.zelvo.files"), HoldsError(error_of(Code::PayloadTooLarge, 200)));
    EXPECT_THAT(f.store.load("com.zelvo.files"), HasValue());
}

// A missing folder counts as a module with no settings, not as an error, and revision 0 is what
// the first save must then expect.
TEST(SettingsStore, ANeverSavedModuleIsEmptyAtRevisionZero) {
    StoreFixture f;
    const auto loaded = f.store.load("com.zelvo.files");
    ASSERT_THAT(loaded, HasValue());
    EXPECT_EQ(json::to_value(*loaded).dump(),
              R"({"schemaVersion":1,"moduleId":"com.zelvo.files","revision":0,"settings":{}})");
    EXPECT_FALSE(fs::exists(f.root));  // nothing is created by reading
}

TEST(SettingsStore, EachSaveWritesTheNextRevisionAndKeepsTheNewestTwo) {
    StoreFixture f;
    for (std::uint64_t revision = 1; revision <= 3; ++revision) {
        // The members are given out of order at every level, including inside the array, so the
        // checks below can show that sorting reaches nested objects.
        const Value settings =
            Value::object({{"zeta", revision}, {"alpha", {{"y", 1}, {"x", Value::array({{{"b", 1}, {"a", 2}}})}}}});
        const auto saved = f.store.save("com.zelvo.files", revision - 1, settings);
        ASSERT_THAT(saved, HasValue());
        EXPECT_EQ(saved->revision, revision);
    }
    // Saving revision 3 removed the file of revision 1, so the newest file and the one before it
    // remain.
    EXPECT_THAT(names_in(f.root), ElementsAre(file_name("files", 2), file_name("files", 3)));
    // Compact, the envelope in its order, every object's members in ascending order.
    EXPECT_EQ(testing::read_text(f.root / file_name("files", 3)),
              envelope("com.zelvo.files", 3, R"({"alpha":{"x":[{"a":2,"b":1}],"y":1},"zeta":3})"));
    const auto loaded = f.store.load("com.zelvo.files");
    ASSERT_THAT(loaded, HasValue());
    EXPECT_EQ(loaded->revision, 3U);
    EXPECT_EQ(loaded->settings.dump(), R"({"alpha":{"x":[{"a":2,"b":1}],"y":1},"zeta":3})");
}

TEST(SettingsStore, AStaleExpectedRevisionIsAConflict) {
    StoreFixture f;
    ASSERT_THAT(f.store.save("com.zelvo.files", 0, Value::object()), HasValue());
    const auto refused = f.store.save("com.zelvo.files", 0, Value::object({{"a", 1}}));
    EXPECT_THAT(refused, HoldsError(error_of(Code::RevisionConflict, 0, 1)));
    EXPECT_EQ(refused.error().text(), "settings changed in another workspace revision (expected 0, actual 1)");
    // A revision ahead of the stored one is refused just like one behind it: the expected number
    // must equal the current one.
    EXPECT_THAT(f.store.save("com.zelvo.files", 7, Value::object()),
                HoldsError(error_of(Code::RevisionConflict, 7, 1)));
    EXPECT_THAT(names_in(f.root), ElementsAre(file_name("files", 1)));
}

// Ids are matched whole and by exact case. A file key is not an id: both camera and
// com.zelvo.camera are unknown, although camera is the key of com.zelvo.cam.
TEST(SettingsStore, KnowsItsModulesExactly) {
    StoreFixture f;
    const std::pair<std::string_view, std::optional<std::string_view>> keys[] = {
        {"com.zelvo.files", "files"},
        {"com.zelvo.cam", "camera"},
        {"com.zelvo.camera-safe", "camera-safe"},
        {"com.zelvo.camera", std::nullopt},
        {"com.zelvo.Files", std::nullopt}};
    for (const auto& [id, key] : keys) EXPECT_EQ(f.store.file_key(id), key) << id;
    EXPECT_EQ(f.store.own_commands_only("com.zelvo.camera-safe"), "Only through its own command.");
    EXPECT_EQ(f.store.own_commands_only("com.zelvo.cam"), std::nullopt);
    // An unknown module gets the same empty answer as an ordinary one, so this call cannot be used
    // to tell whether a module exists.
    EXPECT_EQ(f.store.own_commands_only("com.zelvo.nothing"), std::nullopt);

    for (const std::string_view unknown : {"COM.zelvo.files", "com.zelvo.nothing", "", "com.zelvo.files ", "camera"}) {
        SCOPED_TRACE(unknown);
        EXPECT_THAT(f.store.load(unknown), HoldsError(error_of(Code::UnknownModule)));
        EXPECT_THAT(f.store.save(unknown, 0, Value::object()), HoldsError(error_of(Code::UnknownModule)));
    }
    EXPECT_EQ(error_of(Code::UnknownModule).text(), "unknown Zelvo module");
}

TEST(SettingsStore, KeepsModulesWithPrefixedKeysApart) {
    StoreFixture f;
    ASSERT_THAT(f.store.save("com.zelvo.cam", 0, Value::object({{"cam", 1}})), HasValue());
    ASSERT_THAT(f.store.save("com.zelvo.cam", 1, Value::object({{"cam", 2}})), HasValue());
    // The store itself accepts this save although own_commands_only has a text for the module.
    // Acting on that text is left to the caller.
    ASSERT_THAT(f.store.save("com.zelvo.camera-safe", 0, Value::object({{"safe", true}})), HasValue());
    // The third save prunes camera revision 1. Matching files by the prefix camera alone would
    // also count the camera-safe file and could prune it or take it for a revision of this module.
    ASSERT_THAT(f.store.save("com.zelvo.cam", 2, Value::object({{"cam", 3}})), HasValue());
    EXPECT_THAT(names_in(f.root),
                ElementsAre(file_name("camera", 2), file_name("camera", 3), file_name("camera-safe", 1)));
    EXPECT_EQ(f.store.load("com.zelvo.camera-safe")->settings, Value::object({{"safe", true}}));
    EXPECT_EQ(f.store.load("com.zelvo.cam")->revision, 3U);
}

TEST(SettingsStore, IgnoresNamesThatAreNoRevisionFile) {
    StoreFixture f;
    // Each name misses the pattern in one way: too few digits, a letter, a number above the 64-bit
    // maximum, 21 digits, a further suffix, a capital letter, a temporary file's name, and a
    // longer key. The content is not JSON, so reading any of them as the newest file would make
    // the load fail.
    for (const std::string_view name :
         {"files-1.json", "files-0000000000000000000x.json", "files-99999999999999999999.json",
          "files-000000000000000000001.json", "files-00000000000000000001.json.bak", "Files-00000000000000000001.json",
          ".files-00000000000000000001-77-1.tmp", "xfiles-00000000000000000001.json"})
        f.write(name, "not even JSON");
    // The byte 0xff is no digit and never occurs in UTF-8, so the scan has to pass over such a
    // name without failing on it.
    f.write("files-\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff.json", "x");
    const auto loaded = f.store.load("com.zelvo.files");
    ASSERT_THAT(loaded, HasValue());
    EXPECT_EQ(loaded->revision, 0U);
    ASSERT_THAT(f.store.save("com.zelvo.files", 0, Value::object()), HasValue());
    EXPECT_TRUE(fs::exists(f.root / "files-1.json"));  // pruning leaves what is not a revision file
}

TEST(SettingsStore, TheLastRevisionCannotBeFollowed) {
    StoreFixture f;
    // Planted directly, since reaching this revision by saving is not practical. Loading still
    // works; only saving is refused, because adding 1 to the maximum would wrap round to 0.
    f.write(file_name("files", max_revision), envelope("com.zelvo.files", max_revision));
    EXPECT_EQ(f.store.load("com.zelvo.files")->revision, max_revision);
    EXPECT_THAT(f.store.save("com.zelvo.files", max_revision, Value::object()),
                HoldsError(error_of(Code::RevisionExhausted)));
}

// Loading com.zelvo.files, and saving it after revision 1 (the older file's) or 2 (the newest
// file's name), all answer `error`; the folder still holds just those two files.
void expect_files_module_refused(const StoreFixture& f, std::string_view error) {
    // ASSERT macros need a function that returns void. A failed one leaves only this helper, and
    // the calling test carries on.
    const auto loaded = f.store.load("com.zelvo.files");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), error);
    // Revision 1 would be accepted if the store fell back to the older file, and revision 2 if it
    // trusted the newest file's name. Both must get the same error as the load.
    for (const std::uint64_t expected : {1U, 2U}) {
        const auto saved = f.store.save("com.zelvo.files", expected, Value::object({{"next", 1}}));
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().text(), error);
    }
    EXPECT_THAT(names_in(f.root), ElementsAre(file_name("files", 1), file_name("files", 2)));
}

// A newest file that cannot be accepted: every load and save of the module answers its
// error, the older file is never read in its place, and nothing is moved, repaired or written.
TEST(SettingsStore, ADamagedNewestFileBlocksTheModuleUntilRemoved) {
    // The columns in the decode errors point to where decoding stopped. In the repeated member
    // case the first member and its comma take 19 characters and the second quoted name 15 more,
    // which gives column 34.
    const struct {
        std::string_view name;
        std::string text;  // of the newest file, revision 2
        std::string_view error;
    } cases[] = {
        {"another module", envelope("com.zelvo.media", 2), "the settings file envelope is invalid"},
        {"schema version 2", R"({"schemaVersion":2,"moduleId":"com.zelvo.files","revision":2,"settings":{}})",
         "the settings file envelope is invalid"},
        {"schema version 0", R"({"schemaVersion":0,"moduleId":"com.zelvo.files","revision":2,"settings":{}})",
         "the settings file envelope is invalid"},
        {"revision 0", envelope("com.zelvo.files", 0), "the settings file envelope is invalid"},
        {"an extra member", R"({"schemaVersion":1,"moduleId":"com.zelvo.files","revision":2,"settings":{},"extra":1})",
         "could not decode settings: unknown field `extra`, expected one of `schemaVersion`, `moduleId`, "
         "`revision`, `settings` at line 1 column 82"},
        {"a member twice",
         R"({"schemaVersion":1,"schemaVersion":1,"moduleId":"com.zelvo.files","revision":2,"settings":{}})",
         "could not decode settings: duplicate field `schemaVersion` at line 1 column 34"},
        {"a missing member", R"({"schemaVersion":1,"moduleId":"com.zelvo.files","revision":2})",
         "could not decode settings: missing field `settings` at line 1 column 61"},
        {"not JSON", "{\"schemaVersion\":", "could not decode settings: EOF while parsing a value at line 1 column 17"},
        {"an empty file", "", "could not decode settings: EOF while parsing a value at line 1 column 0"},
        {"a broken limit", envelope("com.zelvo.files", 2, R"({"":1})"),
         "a settings key is empty, too long, or contains a control character"},
        {"too large", envelope("com.zelvo.files", 2) + std::string(65536, ' '),
         "the settings payload exceeds 65536 bytes"},
    };
    // The older file is valid and has content of its own, so a fallback to it would show up as a
    // successful load.
    const std::string older = envelope("com.zelvo.files", 1, R"({"kept":true})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        f.write(file_name("files", 1), older);
        f.write(file_name("files", 2), c.text);

        expect_files_module_refused(f, c.error);
        EXPECT_EQ(testing::read_text(f.root / file_name("files", 1)), older);
        EXPECT_EQ(testing::read_text(f.root / file_name("files", 2)), c.text);

        // Removed by hand, the newest file no longer stands in the way.
        fs::remove(f.root / file_name("files", 2));
        EXPECT_THAT(f.store.load("com.zelvo.files"), testing::HoldsValue(settings::ModuleSettingsSnapshot{
                                                         1, "com.zelvo.files", 1, Value::object({{"kept", true}})}));
        // With the damaged file gone the module is at revision 1 again, so the next save takes
        // number 2 and reuses the removed file's name.
        EXPECT_EQ(f.store.save("com.zelvo.files", 1, Value::object())->revision, 2U);
    }
}

// Both files are sound here and only the system call fails. A read failure must block the module
// just as damaged content does, without falling back to revision 1.
TEST(SettingsStore, ANewestFileThatCannotBeReadIsAnswered) {
    const struct {
        faults::FsOp op;
        int error_number;
        std::string_view error;
    } cases[] = {
        {faults::FsOp::Open, EACCES, "could not access settings: Permission denied"},
        {faults::FsOp::Read, EIO, "could not access settings: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        StoreFixture f;
        f.write(file_name("files", 1), envelope("com.zelvo.files", 1));
        f.write(file_name("files", 2), envelope("com.zelvo.files", 2));
        faults::Scope planted;
        // The helper reads the newest file three times, once for its load and once for each of its
        // two saves. The failures are planted after the files are written, so that writing them
        // does not use one up.
        for (int call = 0; call < 3; ++call) faults::fail_next(c.op, c.error_number);  // one per read
        expect_files_module_refused(f, c.error);
    }
}

// The revision a file holds is the module's revision; the one in its name only orders files.
TEST(SettingsStore, TheRevisionInsideTheNewestFileCounts) {
    StoreFixture f;
    f.write(file_name("files", 1), envelope("com.zelvo.files", 1));
    // The name says 2 and the content says 1. The name makes this the newest file, and the content
    // makes the module's revision 1.
    f.write(file_name("files", 2), envelope("com.zelvo.files", 1, R"({"copied":true})"));
    const auto loaded = f.store.load("com.zelvo.files");
    ASSERT_THAT(loaded, HasValue());
    EXPECT_EQ(loaded->revision, 1U);
    EXPECT_EQ(loaded->settings, Value::object({{"copied", true}}));
    // The next revision's name is taken by that very file.
    const auto refused = f.store.save("com.zelvo.files", 1, Value::object());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "settings revision 2 already exists");
    // The 2 in the file's name does not count as the current revision, so expecting it is a
    // conflict with the 1 inside.
    EXPECT_THAT(f.store.save("com.zelvo.files", 2, Value::object()),
                HoldsError(error_of(Code::RevisionConflict, 2, 1)));

    // A file ahead of its name: saving goes on from the revision it holds.
    f.write(file_name("files", 3), envelope("com.zelvo.files", 7));
    EXPECT_EQ(f.store.load("com.zelvo.files")->revision, 7U);
    // The file named 3 holds revision 7, so the save expects 7 and writes 8. Pruning goes by name
    // and keeps the two highest, 3 and 8.
    ASSERT_EQ(f.store.save("com.zelvo.files", 7, Value::object())->revision, 8U);
    EXPECT_THAT(names_in(f.root), ElementsAre(file_name("files", 3), file_name("files", 8)));
}

TEST(SettingsStore, ErrorTextsNameTheirValues) {
    const struct {
        settings::SettingsError error;
        std::string_view text;
    } cases[] = {
        {error_of(Code::StoreUnavailable), "the Zelvo settings store is unavailable"},
        {error_of(Code::RevisionConflict, 4, 5),
         "settings changed in another workspace revision (expected 4, actual 5)"},
        {error_of(Code::RevisionExhausted), "the settings revision counter is exhausted"},
        {error_of(Code::RevisionExists, 9), "settings revision 9 already exists"},
        {error_of(Code::PayloadTooLarge, 65536), "the settings payload exceeds 65536 bytes"},
        {error_of(Code::TooDeep, 16), "the settings tree exceeds 16 levels"},
        {error_of(Code::ObjectTooLarge, 512), "a settings object exceeds 512 entries"},
        {error_of(Code::ArrayTooLarge, 512), "a settings array exceeds 512 entries"},
        {error_of(Code::StringTooLarge, 32768), "a settings string exceeds 32768 bytes"},
        {error_of(Code::InvalidKey), "a settings key is empty, too long, or contains a control character"},
        {error_of(Code::InvalidEnvelope), "the settings file envelope is invalid"},
        {{Code::Encode, 0, 0, "bad"}, "could not encode settings: bad"},
        {{Code::Decode, 0, 0, "bad"}, "could not decode settings: bad"},
        {{Code::Io, 0, 0, "bad"}, "could not access settings: bad"},
    };
    // Both forms of an error are compared with the same text, so text() and message() cannot drift
    // apart.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.message(), Message::fixed(std::string(c.text)));
    }
}

// Each case breaks one step of publishing revision 2: writing the data, flushing it, or renaming
// it into place. Whichever step fails, revision 1 must still load and the folder must hold its
// file alone.
TEST(SettingsStore, AFailedWriteLeavesTheEarlierFilesAndNoTemporaryFile) {
    const struct {
        faults::FsOp op;
        int error_number;
        settings::SettingsError error;
    } cases[] = {
        {faults::FsOp::Write, EIO, {Code::Io, 0, 0, "Input/output error"}},
        {faults::FsOp::Fsync, ENOSPC, {Code::Io, 0, 0, "No space left on device"}},
        {faults::FsOp::Rename, EACCES, {Code::Io, 0, 0, "Permission denied"}},
        // Another writer published this revision between the check and the rename.
        {faults::FsOp::Rename, EEXIST, error_of(Code::RevisionExists, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.text());
        StoreFixture f;
        ASSERT_THAT(f.store.save("com.zelvo.files", 0, Value::object({{"v", 1}})), HasValue());
        faults::Scope planted;
        // Planted only after the first save has succeeded, since the failure hits the next
        // matching call and would otherwise spoil revision 1.
        faults::fail_next(c.op, c.error_number);
        const auto saved = f.store.save("com.zelvo.files", 1, Value::object({{"v", 2}}));
        // The error number decides between the two rename cases: EEXIST means the revision is
        // taken and becomes RevisionExists with its number, while EACCES stays an Io error with
        // the system's text.
        EXPECT_THAT(saved, HoldsError(c.error));
        EXPECT_THAT(names_in(f.root), ElementsAre(file_name("files", 1)));
        EXPECT_EQ(f.store.load("com.zelvo.files")->settings, Value::object({{"v", 1}}));
    }
}

TEST(SettingsStore, AnUnreachableFolderIsAnIoError) {
    testing::TempDir data;
    // A plain file stands where the store's folder should be. Unlike a missing folder, which loads
    // as revision 0, this must be reported, or a module with unreachable settings would look like
    // one never saved.
    testing::write_text(data / "modules", "a file, not a folder");
    const settings::ModuleSettingsStore store(data / "modules", test_files());
    EXPECT_THAT(store.load("com.zelvo.files"), HoldsError(settings::SettingsError{Code::Io, 0, 0, "Not a directory"}));
    const auto saved = store.save("com.zelvo.files", 0, Value::object());
    ASSERT_FALSE(saved.has_value());
    // Only the code is compared for the save, so its text is left open.
    EXPECT_EQ(saved.error().code, Code::Io);
}

// A FIFO at a settings file's name would hold the store's lock, and the main thread, until a
// writer came.
TEST(SettingsStore, ASpecialFileAtASettingsNameIsRefusedAtOnce) {
    StoreFixture f;
    fs::create_directories(f.root);
    const fs::path fifo = f.root / file_name("files", 1);
    testing::make_fifo(fifo);
    // Opening a FIFO for reading normally blocks until something opens it for writing, so the load
    // has to come back with an error without waiting for that.
    EXPECT_THAT(testing::answered_without_waiting_on(fifo, [&] { return f.store.load("com.zelvo.files"); }),
                HoldsError(settings::SettingsError{Code::Io, 0, 0, "Invalid argument"}));
}

TEST(SettingsStore, AnUnencodableTreeIsAnEncodeError) {
    StoreFixture f;
    // A lone 0xff byte is not valid UTF-8, so the tree passes the limits but cannot be written as
    // JSON.
    const auto saved = f.store.save("com.zelvo.files", 0, Value::object({{"s", "\xff"}}));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code, Code::Encode);
    // Only the fixed beginning is checked, because the rest is detail that varies with the cause.
    EXPECT_THAT(saved.error().text(), ::testing::StartsWith("could not encode settings: "));
    EXPECT_THAT(names_in(f.root), IsEmpty());
}

TEST(SettingsStore, APoisonedLockRefusesEveryCopy) {
    StoreFixture f;
    // A copy shares the lock of the store it was made from, so poisoning one must disable both,
    // for loading and saving alike.
    const settings::ModuleSettingsStore copy = f.store;
    ASSERT_THAT(copy.save("com.zelvo.files", 0, Value::object()), HasValue());
    f.store.poison_for_test();
    // as_const makes both pointers the same type, which the braced list needs in order to be
    // deduced.
    for (const settings::ModuleSettingsStore* store : {&std::as_const(f.store), &copy}) {
        EXPECT_THAT(store->load("com.zelvo.files"), HoldsError(error_of(Code::StoreUnavailable)));
        EXPECT_THAT(store->save("com.zelvo.files", 1, Value::object()), HoldsError(error_of(Code::StoreUnavailable)));
    }
    // Other stores, like other processes, have locks of their own.
    EXPECT_EQ(settings::ModuleSettingsStore(f.root, test_files()).load("com.zelvo.files")->revision, 1U);
}

// Eight stores on one folder all try to create revision 1. They share no lock, so only the way
// files are published can keep two from succeeding. The race is repeated 20 times because one
// round may happen to run its writers one after another.
TEST(SettingsStore, OfWritersRacingForOneRevisionExactlyOneWins) {
    constexpr int writers = 8;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        testing::TempDir data;
        // Holds every thread until all eight have built their stores, so that the saves start as
        // close together as possible.
        std::latch start(writers);
        // Every slot starts as an Io error, which the check on the losers does not allow, so a
        // writer that never stored its outcome fails the test.
        std::vector<std::expected<settings::ModuleSettingsSnapshot, settings::SettingsError>> outcomes(
            writers, std::unexpected(error_of(Code::Io)));
        {
            // The inner block ends the threads' lifetime: the jthread destructors join them, so
            // all outcomes are complete before they are read below.
            std::vector<std::jthread> threads;
            for (int i = 0; i < writers; ++i) {
                // The index is captured by value because the loop variable changes while the
                // threads run. Each thread writes only its own slot and the vector never grows, so
                // outcomes needs no lock.
                threads.emplace_back([&, i] {
                    // A store of its own: as if each writer were another process.
                    const settings::ModuleSettingsStore store(data.path(), test_files());
                    start.arrive_and_wait();
                    outcomes[static_cast<std::size_t>(i)] =
                        store.save("com.zelvo.files", 0, Value::object({{"writer", i}}));
                });
            }
        }
        const auto winner = std::ranges::find_if(outcomes, [](const auto& o) { return o.has_value(); });
        ASSERT_NE(winner, outcomes.end());
        for (const auto& outcome : outcomes) {
            // The winner is skipped by address, so a second success is not skipped with it and
            // fails the next check.
            if (&outcome == &*winner) continue;
            ASSERT_FALSE(outcome.has_value());
            // A loser that saw the folder still empty finds the name taken when it publishes and
            // gets RevisionExists for 1. One that looked after the winner had published sees
            // revision 1 and gets the conflict of 0 against 1.
            EXPECT_THAT(outcome.error(),
                        ::testing::AnyOf(error_of(Code::RevisionExists, 1), error_of(Code::RevisionConflict, 0, 1)));
        }
        // The stored file must match what the winner was told, so no loser replaced it. The first
        // star gives the winning outcome and the second its snapshot.
        EXPECT_THAT(settings::ModuleSettingsStore(data.path(), test_files()).load("com.zelvo.files"),
                    testing::HoldsValue(**winner));
    }
}

}  // namespace
}  // namespace zelvo
