// The offline check as a publisher runs it: the main program with the switch, a descriptor
// and an archive, in a run where no language is chosen (so the catalogue's texts are pt-PT).
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/feature_packs/pack_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::feature_packs {
namespace {

using zelvo::testing::TempDir;
using namespace feature_packs::testing;
namespace fs = std::filesystem;

// The text in extra is placed as it is before the closing brace, so it has to bring its own comma,
// as in ,"note":1. The labels keep the order of the pack, which the check looks at.
std::string descriptor_json(const RemotePack& pack, const std::string& extra = "") {
    std::string caps;
    // The comma goes before every label except the first, when caps is still empty.
    for (const auto& label : pack.capabilities) caps += (caps.empty() ? "" : ",") + json_string(label);
    return "{\"id\":" + json_string(pack.id) + ",\"entryKey\":\"camera\",\"version\":" + json_string(pack.version) +
           ",\"minimumShellVersion\":" + json_string(pack.minimum_shell_version) +
           ",\"archivePath\":" + json_string(pack.archive_path) +
           ",\"archiveSizeBytes\":" + std::to_string(pack.archive_size_bytes) + ",\"archiveSha256\":\"" +
           pack.archive_sha256 + "\",\"expandedSizeBytes\":" + std::to_string(pack.expanded_size_bytes) +
           ",\"fileCount\":" + std::to_string(pack.file_count) + ",\"capabilities\":[" + caps + "]" + extra + "}";
}

struct CheckRun {
    int exit_code;
    std::string standard_error;
};

struct Publisher {
    TempDir dir;
    // Built inside dir, which must therefore be declared before it.
    BuiltPack built = write_camera_pack(dir / "pack.zelvopack");

    // Runs the program once and also checks what holds for success and failure alike: nothing on
    // standard output and no temporary folder left behind.
    CheckRun check(const std::string& descriptor, const fs::path& archive) {
        zelvo::testing::write_text(dir / "pack.json", descriptor);
        // The program's temporary files are sent to a folder of the test's own, so anything left
        // there must come from this run. It has to exist before the program starts.
        fs::create_directories(dir / "tmp");
        const auto result = zelvo::testing::run_program(
            {ZELVO_PATH, "--verify-feature-pack", (dir / "pack.json").string(), archive.string()}, std::nullopt,
            {{"TMPDIR", (dir / "tmp").string()}});
        EXPECT_EQ(result.standard_output, "");
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "a verification folder was left";
        // If the run gave no exit code, -1 stands for it and matches neither 0 nor 1.
        return {result.exit_code.value_or(-1), result.standard_error};
    }
};

TEST(VerifySwitch, ASoundPackPassesSilently) {
    Publisher publisher;
    const CheckRun run = publisher.check(descriptor_json(publisher.built.pack), publisher.built.archive);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
}

TEST(VerifySwitch, EachFailureIsOneLineAndExitCodeOne) {
    struct Case {
        const char* what;
        std::function<std::string(Publisher&)> descriptor;
        std::string error;
        // Most cases use the sound archive and go wrong in the descriptor alone; the missing
        // archive replaces this default.
        std::function<fs::path(Publisher&)> archive = [](Publisher& p) { return p.built.archive; };
    };
    // Changes a copy of the entry, so the archive and the publisher's own entry stay as they were
    // built.
    const auto with_pack = [](std::function<void(RemotePack&)> change) {
        return [change](Publisher& p) {
            RemotePack pack = p.built.pack;
            change(pack);
            return descriptor_json(pack);
        };
    };
    // The cases follow the check from the outside in: reading the descriptor, the pack id, the
    // catalogue rules, the archive's size, then its content. Swapping the first and third labels
    // is enough to be refused, so their order counts and not just the set. For the archive a byte
    // short, the file is untouched and the descriptor claims one byte more. The last case claims 3
    // files where the pack has 2, which only shows once the content is examined.
    const std::vector<Case> cases{
        {"an extra field", [](Publisher& p) { return descriptor_json(p.built.pack, ",\"note\":1"); },
         "invalid descriptor: unknown field `note`, expected one of `id`, `entryKey`, `version`, "
         "`minimumShellVersion`, `archivePath`, `archiveSizeBytes`, `archiveSha256`, `expandedSizeBytes`, "
         "`fileCount`, `capabilities`"},
        {"text after the object", [](Publisher& p) { return descriptor_json(p.built.pack) + "]"; },
         "invalid descriptor: trailing characters"},
        {"a pack outside the table", with_pack([](RemotePack& p) { p.id = "com.zelvo.files"; }),
         "descriptor uses an unsupported pack id"},
        {"labels reordered", with_pack([](RemotePack& p) { std::swap(p.capabilities[0], p.capabilities[2]); }),
         "o catálogo de packs é incompatível: declaração inválida para com.zelvo.cam"},
        {"an archive a byte short", with_pack([](RemotePack& p) { p.archive_size_bytes += 1; }),
         "o pack transferido não corresponde ao hash publicado"},
        {"no archive", [](Publisher& p) { return descriptor_json(p.built.pack); },
         "o conteúdo do pack não é seguro ou não corresponde ao manifesto: No such file or directory",
         [](Publisher& p) { return p.dir / "missing.zelvopack"; }},
        {"content that does not fit", with_pack([](RemotePack& p) { p.file_count = 3; }),
         "o conteúdo do pack não é seguro ou não corresponde ao manifesto: o pacote não corresponde à lista da "
         "ferramenta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Publisher publisher;
        const CheckRun run = publisher.check(c.descriptor(publisher), c.archive(publisher));
        EXPECT_EQ(run.exit_code, 1);
        // Only the start is compared, because the message may go on, for example with the position
        // of a parse error.
        EXPECT_TRUE(run.standard_error.starts_with("feature-pack verification failed: " + c.error))
            << run.standard_error;
        // One newline in all, together with the check that the text ends in one, means that the
        // error is a single complete line.
        EXPECT_EQ(std::ranges::count(run.standard_error, '\n'), 1);
        EXPECT_TRUE(run.standard_error.ends_with("\n"));
    }
}

TEST(VerifySwitch, AnyOtherNumberOfOperandsGivesTheUsage) {
    // Three operands where two are needed. A wrong call ends with 2, which a script can tell from
    // the 1 of a pack that failed its check.
    const auto result = zelvo::testing::run_program({ZELVO_PATH, "--verify-feature-pack", "a", "b", "c"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.standard_error, "usage: Zelvo.exe --verify-feature-pack <descriptor.json> <archive.zelvopack>\n");
}

}  // namespace
}  // namespace zelvo::feature_packs
