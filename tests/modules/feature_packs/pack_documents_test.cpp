#include "modules/feature_packs/pack_documents.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelvo::feature_packs {
namespace {

const std::string sha(64, 'a');
const std::string documents_test_caps = R"(["Câmara","Enquadramento","Câmara virtual"])";

std::string pack_json(const std::string& extra = "", const std::string& size = "10") {
    return R"({"id":"com.zelvo.cam","entryKey":"camera","version":"1.2.0","minimumShellVersion":"0.4.0",)"
           R"("archivePath":"v1/packs/com.zelvo.cam/x.zelvopack","archiveSizeBytes":)" +
           size + R"(,"archiveSha256":")" + sha + R"(","expandedSizeBytes":20,"fileCount":2,"capabilities":)" +
           documents_test_caps + extra + "}";
}

// The reader's text, or nothing when the document read.
template <class T>
std::string fault(const std::expected<T, std::string>& read) {
    return read ? std::string() : read.error();
}

std::string catalogue_json(const std::string& packs, const std::string& schema = "1") {
    return R"({"schemaVersion":)" + schema + R"(,"revision":")" + sha +
           R"(","channel":"stable","generatedAt":"2026-01-01T00:00:00Z","expiresAt":"2026-01-02T00:00:00Z","packs":)" +
           packs + "}";
}

TEST(PackDocuments, CataloguesReadInAnyKeyOrderAndInTheArrayForm) {
    const auto catalogue = parse_remote_catalogue(catalogue_json("[" + pack_json() + "]"));
    ASSERT_TRUE(catalogue.has_value()) << catalogue.error();
    EXPECT_EQ(catalogue->packs.at(0).capabilities.at(2), "Câmara virtual");
    const auto reordered = parse_remote_catalogue(
        R"({"packs":[],"expiresAt":"b","generatedAt":"a","channel":"stable","revision":"r","schemaVersion":1})");
    ASSERT_TRUE(reordered.has_value()) << reordered.error();
    EXPECT_TRUE(reordered->packs.empty());
    const auto array = parse_remote_catalogue(R"([1,"r","stable","a","b",[]])"
                                              "\n \t");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(array->channel, "stable");
}

// " at line 1 column N", N being where `marker` ends in `text` (the last occurrence): the
// reader stops just past the key it refuses, the value it cannot take or the character it
// did not expect.
std::string past(const std::string& text, const std::string& marker) {
    return " at line 1 column " + std::to_string(text.rfind(marker) + marker.size());
}

// The reader's message and where it stopped, for the faults a catalogue can hold.
TEST(PackDocuments, ReaderFaultsCarryTheMessageAndThePosition) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;
        std::string marker;  // the position is just past it
    };
    const std::string pack_fields =
        "`id`, `entryKey`, `version`, `minimumShellVersion`, `archivePath`, `archiveSizeBytes`, `archiveSha256`, "
        "`expandedSizeBytes`, `fileCount`, `capabilities`";
    const std::string short_pack =
        R"([{"id":"a","entryKey":"b","version":"c","minimumShellVersion":"d","archivePath":"e",)"
        R"("archiveSizeBytes":1,"archiveSha256":"f","expandedSizeBytes":1)";
    const std::vector<Case> cases{
        {"extra catalogue member", R"({"signature":1})",
         "unknown field `signature`, expected one of `schemaVersion`, `revision`, `channel`, `generatedAt`, "
         "`expiresAt`, `packs`",
         "\"signature\""},
        {"repeated member", R"({"channel":"a","channel":"b"})", "duplicate field `channel`", "\"channel\""},
        {"missing packs", R"({"schemaVersion":1,"revision":"r","channel":"c","generatedAt":"g","expiresAt":"e"})",
         "missing field `packs`", "}"},
        {"schema as a float", catalogue_json("[]", "1.0"), "invalid type: floating point `1.0`, expected u32", "1.0"},
        {"schema as a string", catalogue_json("[]", "\"1\""), "invalid type: string \"1\", expected u32", ":\"1\""},
        {"schema too large", catalogue_json("[]", "4294967296"), "invalid value: integer `4294967296`, expected u32",
         "4294967296"},
        {"short array", R"([1,"r"])", "invalid length 2, expected struct RemoteCatalogue with 6 elements", "]"},
        {"long array", R"([1,"r","s","g","e",[],7])", "trailing characters", ",7"},
        {"not an object", "true", "invalid type: boolean `true`, expected struct RemoteCatalogue", "true"},
        {"second document", catalogue_json("[]") + " {}", "trailing characters", " {"},
        {"packs null", catalogue_json("null"), "invalid type: null, expected a sequence", "null"},
        {"extra pack member", catalogue_json("[" + pack_json(R"(,"note":1)") + "]"),
         "unknown field `note`, expected one of " + pack_fields, "\"note\""},
        {"negative size", catalogue_json("[" + pack_json("", "-1") + "]"), "invalid value: integer `-1`, expected u64",
         "-1"},
        {"capabilities null", catalogue_json(short_pack + R"(,"fileCount":1,"capabilities":null}])"),
         "invalid type: null, expected a sequence", "null"},
        {"pack missing two fields", catalogue_json(short_pack + "}]"), "missing field `fileCount`", ":1}"},
        {"deep nesting", std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded",
         std::string(128, '[')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = parse_remote_catalogue(c.text);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), c.message + past(c.text, c.marker));
    }
}

TEST(PackDocuments, ADescriptorMustBeUtf8AndAloneInItsFile) {
    EXPECT_TRUE(parse_remote_pack(pack_json() + "\r\n").has_value());
    const std::string not_utf8 = "{\"id\":\"com.\xff\"}";
    EXPECT_EQ(parse_remote_pack(not_utf8).error(), "invalid unicode code point" + past(not_utf8, "\xff\""));
    const std::string trailing = pack_json() + "x";
    EXPECT_EQ(parse_remote_pack(trailing).error(), "trailing characters" + past(trailing, "x"));
}

TEST(PackDocuments, ManifestsAndRecordsRefuseWhatTheyDoNotDefine) {
    const std::string record =
        R"({"schemaVersion":2,"packId":"com.zelvo.cam","version":"1.2.0","currentRelease":"1.2.0-0123456789abcdef",)"
        R"("archiveSha256":")" +
        sha + R"(","activatedAtUnix":5)";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
        std::string marker;
        bool manifest = false;
    };
    const std::vector<Case> cases{
        {"record with a note", record + R"(,"note":1})",
         "unknown field `note`, expected one of `schemaVersion`, `packId`, `version`, `currentRelease`, "
         "`previousRelease`, `archiveSha256`, `activatedAtUnix`",
         "\"note\""},
        {"time as a string", record.substr(0, record.size() - 1) + "\"5\"}", "invalid type: string \"5\", expected u64",
         "\"5\""},
        {"record followed by text", record + "}x", "trailing characters", "x"},
        {"schema as a float", R"({"schemaVersion":1.0})", "invalid type: floating point `1.0`, expected u32", "1.0"},
        {"manifest member in capitals", R"({"Files":[]})",
         "unknown field `Files`, expected one of `schemaVersion`, `packId`, `entryKey`, `version`, "
         "`sourceReleaseId`, `sourceReleaseSha256`, `files`",
         "\"Files\"", true},
        {"file entry as a string", R"({"files":["a"]})", "invalid type: string \"a\", expected struct ArchiveFile",
         "\"a\"", true},
        {"negative file size", R"({"files":[{"path":"a","sizeBytes":-1}]})",
         "invalid value: integer `-1`, expected u64", "-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string read =
            c.manifest ? fault(parse_archive_manifest(c.text)) : fault(parse_activation_state(c.text));
        EXPECT_EQ(read, c.message + past(c.text, c.marker));
    }
    const auto without_previous = parse_activation_state(record + "}\n");
    ASSERT_TRUE(without_previous.has_value()) << without_previous.error();
    EXPECT_EQ(without_previous->previous_release, std::nullopt);
    EXPECT_EQ(parse_activation_state(record + R"(,"previousRelease":null})"), without_previous);
}

TEST(PackDocuments, TheActivationRecordIsWrittenByteForByte) {
    ActivationState state{2, "com.zelvo.cam", "1.3.0", "1.3.0-0123456789abcdef", std::nullopt, sha, 1767225600};
    EXPECT_EQ(activation_state_json(state),
              "{\n"
              "  \"schemaVersion\": 2,\n"
              "  \"packId\": \"com.zelvo.cam\",\n"
              "  \"version\": \"1.3.0\",\n"
              "  \"currentRelease\": \"1.3.0-0123456789abcdef\",\n"
              "  \"previousRelease\": null,\n"
              "  \"archiveSha256\": \"" +
                  sha +
                  "\",\n"
                  "  \"activatedAtUnix\": 1767225600\n"
                  "}");
    state.previous_release = "1.2.0-\"q\"";
    const std::string written = activation_state_json(state);
    EXPECT_TRUE(written.contains("  \"previousRelease\": \"1.2.0-\\\"q\\\"\",\n")) << written;
    EXPECT_EQ(parse_activation_state(written), state);
}

}  // namespace
}  // namespace zelvo::feature_packs
