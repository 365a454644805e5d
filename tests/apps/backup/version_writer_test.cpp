// Writing versions: the walks, numbering, exclusions, the per-file proof and its outcomes,
// the manifest and the pending mark, on real temporary folders and through a scripted
// environment for what a disk does not do on cue.
#include "apps/backup/version_writer.hpp"

#include <array>
#include <cerrno>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "core/json_read.hpp"
#include "core/result.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;
using zelvo::testing::HoldsError;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

constexpr std::string_view link_text =
    "It is a symbolic link. Zelvo records it and does not follow it, so as not to copy the same folder without end.";
constexpr std::string_view changed_text =
    "This file was being changed while Zelvo was reading it, so it was left out of this version. The previous "
    "version stays intact.";
constexpr std::string_view differs_text =
    "The copy of this file at the destination does not match the original, so it is not part of this version.";
constexpr std::string_view disk_full_text =
    "The destination disk ran out of space. This version is incomplete and the previous one stays intact.";
constexpr std::string_view too_large_text = "This file exceeds the 8 GB limit that Zelvo copies in one go.";
constexpr std::string_view cloud_text =
    "This file exists only in the cloud. Zelvo does not download it and did not copy it.";

// The real file system, with per-file scripts on top.
class ScriptedEnvironment final : public CopyEnvironment {
public:
    // The defaults script nothing, so a file without a script behaves as it does on the real disk.
    struct Script {
        std::optional<std::uint64_t> size{};  // reported instead of the real one
        bool cloud_only = false;
        int changing_reads = 0;  // reads after which the file is appended to
        std::optional<int> read_error{};
        bool corrupt_writes = false;      // the copy gets one byte changed
        std::function<void()> on_read{};  // before each read
    };

    std::expected<FileFacts, std::error_code> facts(const fs::path& file) const override {
        auto facts = TRY(real_.facts(file));
        // Indexing the map adds a default script for a name it has not met, so there is no need to
        // register ordinary files.
        const Script& script = scripts[file.filename().string()];
        if (script.size) facts.size = *script.size;
        facts.cloud_only = script.cloud_only;
        return facts;
    }
    std::expected<void, std::error_code> read(const fs::path& file, const BlockSink& take) const override {
        // Counted before anything can fail, so an attempt that ends in a scripted error is counted
        // as well.
        ++reads[file.filename().string()];
        Script& script = scripts[file.filename().string()];
        // Runs before the scripted error is returned, so a hook sees the state even for a read
        // that is going to fail.
        if (script.on_read) script.on_read();
        if (script.read_error) return std::unexpected(std::error_code(*script.read_error, std::generic_category()));
        auto read = real_.read(file, take);
        // The change comes after the real read, so the reader has the old content while the file
        // on disk has grown. With changing_reads at 1 the first read is spoilt and the second
        // finds a file that stays still.
        if (script.changing_reads > 0) {
            --script.changing_reads;
            write_text(file, read_text(file) + "+");
            // The modification time may not move within one clock tick; the size does.
        }
        return read;
    }
    std::expected<std::unique_ptr<FileWriter>, std::error_code> create(const fs::path& file,
                                                                       mode_t permissions) const override {
        auto writer = TRY(real_.create(file, permissions));
        // The writer is given the destination path, and the copy has the same file name as its
        // source, so one script governs both reading and writing.
        if (!scripts[file.filename().string()].corrupt_writes) return writer;
        return std::make_unique<Corrupting>(std::move(writer));
    }

    // Mutable because the environment's methods are const. Two files of the same name in different
    // folders would share one script and one count, so tests give scripted files distinct names.
    mutable std::map<std::string, Script> scripts;  // by file name
    mutable std::map<std::string, int> reads;

private:
    class Corrupting final : public FileWriter {
    public:
        explicit Corrupting(std::unique_ptr<FileWriter> inner) : inner_(std::move(inner)) {}
        std::expected<void, std::error_code> write(std::span<const char> block) override {
            std::string changed(block.data(), block.size());
            // Flips the lowest bit of the block's first byte. The length stays the same, so the
            // size cannot reveal the change and the content has to be compared. It expects a block
            // that is not empty.
            changed[0] ^= 1;
            return inner_->write(std::span<const char>(changed.data(), changed.size()));
        }
        std::expected<void, std::error_code> finish() override { return inner_->finish(); }

    private:
        std::unique_ptr<FileWriter> inner_;
    };
    RealEnvironment real_;
};

class VersionWriterTest : public ::testing::Test {
protected:
    // A plan of the sources (label = folder name) into the destination.
    ResolvedPlan plan_of(std::vector<std::string> sources, std::vector<std::string> exclusions = {}) const {
        // Roots and labels are filled side by side in the loop below, so an index means the same
        // source in both lists. Whether a source exists is not checked, which lets a test name one
        // that is missing.
        ResolvedPlan plan{.plan = {.id = "plano", .destination_label = "Disco", .exclusions = std::move(exclusions)},
                          .destination_root = destination.path()};
        for (const auto& source : sources) {
            plan.source_roots.push_back(sources_dir / source);
            plan.plan.source_labels.push_back(source);
        }
        return plan;
    }
    // Each run gets the fixture's shared stop flag and the fixed time 1234, which shows up again
    // in the manifest and in the pending mark.
    std::expected<CopyReport, BackupError> write(const ResolvedPlan& plan, const CopyEnvironment& environment) {
        return write_version(plan, environment, stop, 1234);
    }
    VersionManifest manifest(const ResolvedPlan& plan, const std::string& id) const {
        auto read = parse_version_manifest(read_text(plan.versions_dir() / id / "manifest.json"));
        EXPECT_TRUE(read.has_value());
        // A manifest that cannot be parsed is noted as a failure and replaced by an empty one, so
        // the test goes on without touching a missing value.
        return read.value_or(VersionManifest{});
    }
    static std::vector<std::string> paths_of(const std::vector<ManifestEntry>& entries) {
        std::vector<std::string> paths;
        for (const auto& entry : entries) paths.push_back(entry.relative_path);
        return paths;
    }

    TempDir sources_dir;
    TempDir destination;
    // Shared with the writer, so a hook that runs in the middle of a copy can set it.
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    RealEnvironment real;
    faults::Scope faults;
};

TEST_F(VersionWriterTest, CopiesEverySourceInPathOrderWithDigestsOfTheSources) {
    write_text(sources_dir / "Fotos" / "b.txt", "bravo");
    write_text(sources_dir / "Fotos" / "a" / "z.txt", "zulu");
    write_text(sources_dir / "Fotos" / "Cache" / "big.bin", "cached");
    // The name merely contains "cache", and the exclusion still applies: a plain exclusion matches
    // a part of a name as well as a whole folder.
    write_text(sources_dir / "Fotos" / "precached.txt", "cached too");
    write_text(sources_dir / "Fotos" / "notas.TMP", "temporary");
    // Three full blocks and seven bytes, so the digest has to be carried over several blocks and a
    // short last one.
    write_text(sources_dir / "Fotos!" / "c.txt", std::string(3 * copy_block_size + 7, 'c'));
    fs::create_directories(sources_dir / "Fotos" / "vazia");
    fs::create_directories(sources_dir / "fora" / "segredo");
    write_text(sources_dir / "fora" / "segredo" / "s.txt", "never copied");
    // The link points to a folder outside both sources. Following it would bring s.txt into the
    // version.
    fs::create_directory_symlink(sources_dir / "fora", sources_dir / "Fotos" / "a" / "atalho");
    // The padding around "cache" is trimmed and case is ignored. The blank exclusion must count
    // for nothing, because as an empty text it would be found in every path.
    const ResolvedPlan plan = plan_of({"Fotos", "Fotos!"}, {"  cache ", "*.tmp", "   "});

    const auto report = write(plan, real);
    ASSERT_TRUE(report.has_value()) << render(report.error().message());

    EXPECT_EQ(report->version_id, "v000001");
    EXPECT_TRUE(report->complete);
    EXPECT_FALSE(report->cancelled);
    EXPECT_EQ(report->copied, 3u);
    EXPECT_EQ(report->total_bytes, 5u + 4u + 3 * copy_block_size + 7);
    // A link is recorded relative to its source, without the 00-Fotos prefix that stored files
    // carry.
    const std::vector<SkippedEntry> links = {{"a/atalho", FileOutcome::Link, std::string(link_text)}};
    EXPECT_EQ(report->entries, links);
    EXPECT_EQ(report->skipped, 1u);

    const fs::path version = plan.versions_dir() / "v000001";
    const VersionManifest written = manifest(plan, "v000001");
    // b.txt was written first, yet a/z.txt comes before it: the order is that of the paths. The
    // empty folder vazia adds no file entry.
    EXPECT_EQ(paths_of(written.entries),
              (std::vector<std::string>{"00-Fotos/a/z.txt", "00-Fotos/b.txt", "01-Fotos_/c.txt"}));
    EXPECT_EQ(written.skipped, links);
    // A link that was recorded and not followed does not make the version incomplete.
    EXPECT_TRUE(written.complete);
    EXPECT_EQ(written.created_at_ms, 1234u);
    EXPECT_EQ(written.not_preserved_metadata.size(), 5u);
    for (const ManifestEntry& entry : written.entries) {
        const fs::path stored = version / "files" / entry.relative_path;
        // An outside program computes the digest, so the writer's own hashing is not checked
        // against itself. Its output starts with the 64 hexadecimal digits.
        const auto sum = zelvo::testing::run_program({"/usr/bin/sha256sum", stored.string()});
        EXPECT_EQ(sum.standard_output.substr(0, 64), entry.sha256) << entry.relative_path;
        EXPECT_EQ(fs::file_size(stored), entry.bytes);
    }
    EXPECT_EQ(read_text(version / "files" / "00-Fotos" / "b.txt"), "bravo");
    EXPECT_FALSE(fs::exists(version / "files" / "00-Fotos" / "a" / "atalho"));
    // The pending mark is removed once the version is complete, and no half-written manifest stays
    // beside the final one.
    EXPECT_FALSE(fs::exists(version / "pending.json"));
    EXPECT_FALSE(fs::exists(version / "manifest.json.partial"));
    const std::string text = read_text(version / "manifest.json");
    EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 2,\n  \"versionId\": \"v000001\",")) << text;
    EXPECT_EQ(text.back(), '}');
}

// The progress knows every source's files and bytes before the first file is read, and counts
// each file it is done with, a failed one too; an excluded file is no part of it.
TEST_F(VersionWriterTest, TheProgressKnowsTheWholeRunBeforeTheFirstFileAndCountsEachFileDealtWith) {
    write_text(sources_dir / "Fotos" / "a.txt", "alfa");
    write_text(sources_dir / "Fotos" / "b.txt", "bravo");
    write_text(sources_dir / "Fotos" / "x.tmp", "excluded");
    write_text(sources_dir / "Notas" / "c.txt", "charlie");
    write_text(sources_dir / "Notas" / "d.txt", "delta");
    CopyProgress progress;
    using Seen = std::array<std::uint64_t, 4>;  // files done and total, bytes done and total
    const auto seen_now = [&] {
        return Seen{progress.files_done.load(), progress.files_total.load(), progress.bytes_done.load(),
                    progress.bytes_total.load()};
    };
    std::map<std::string, Seen> at_first_read;
    ScriptedEnvironment scripted;
    // The hook runs on every attempt, and try_emplace keeps what the first one saw. The name is
    // captured by value because the loop variable is gone by the time the hook is called.
    for (const std::string name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        scripted.scripts[name].on_read = [&, name] { at_first_read.try_emplace(name, seen_now()); };
    // c.txt fails while other files are still to come, so the numbers seen by d.txt show how a
    // failed file is counted.
    scripted.scripts["c.txt"].read_error = EIO;

    const auto report = write_version(plan_of({"Fotos", "Notas"}, {"*.tmp"}), scripted, stop, 1234, &progress);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->copied, 3u) << "c.txt is left out";
    // The sizes are 4, 5, 7 and 5, together 21. Before d.txt the bytes done are 4 + 5 + 7 = 16, so
    // the failed c.txt counts with its full size. x.tmp is in neither total.
    EXPECT_EQ(
        at_first_read,
        (std::map<std::string, Seen>{
            {"a.txt", {0, 4, 0, 21}}, {"b.txt", {1, 4, 4, 21}}, {"c.txt", {2, 4, 9, 21}}, {"d.txt", {3, 4, 16, 21}}}));
    EXPECT_EQ(seen_now(), (Seen{4, 4, 21, 21}));
}

// "v+7" reads as 7 and gives 8, and the plain file v9 takes up a number just as a folder does.
// Names such as v12a, v-3 or a bare v are passed over, and so is 18446744073709551616, which is
// 2^64 and does not fit in 64 bits. Six digits are the least width, so v1234567 is followed by
// v1234568.
TEST_F(VersionWriterTest, NumbersAboveTheHighestNameAndKeepsThePendingMarkOfAnUnfinishedRun) {
    const struct {
        std::vector<std::string> folders;
        std::vector<std::string> files;
        std::string next;
    } cases[] = {
        {{}, {}, "v000001"},
        {{"v000042"}, {}, "v000043"},
        {{"v+7", "v12a", "vx"}, {"notes.txt"}, "v000008"},
        {{"v000003", "v7"}, {"v9"}, "v000010"},
        {{"v1234567"}, {}, "v1234568"},
        {{"v18446744073709551616", "v-3", "v"}, {}, "v000001"},
    };
    for (const auto& c : cases) {
        TempDir versions;
        for (const auto& folder : c.folders) fs::create_directories(versions / folder);
        for (const auto& file : c.files) write_text(versions / file, "x");
        EXPECT_EQ(version_id_of(next_version_number(versions.path())), c.next) << c.next;
    }

    write_text(sources_dir / "a" / "1.txt", "1");
    // "sumiu" is never created. It comes second, so the run fails after files of the first source
    // have already been copied.
    const ResolvedPlan plan = plan_of({"a", "sumiu"});
    EXPECT_THAT(write(plan, real), HoldsError(BackupError::of(Code::CannotRead, "sumiu")));
    const fs::path first = plan.versions_dir() / "v000001";
    // The mark keeps the plan, the start time and the version id in the folder of the run that did
    // not finish, beside the files copied so far.
    EXPECT_EQ(read_text(first / "pending.json"), R"({"planId":"plano","startedAtMs":1234,"versionId":"v000001"})");
    EXPECT_EQ(read_text(first / "files" / "00-a" / "1.txt"), "1");
    EXPECT_FALSE(fs::exists(first / "manifest.json"));
    EXPECT_EQ(render(BackupError::of(Code::CannotRead, "sumiu").message()),
              "Could not read «sumiu». Check if it still exists and if you have access.");

    // The unfinished folder keeps its number, so the next run takes v000002 and does not write
    // into it.
    const auto next = write(plan_of({"a"}), real);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->version_id, "v000002");
}

TEST_F(VersionWriterTest, EachFileEndsWithItsScriptedOutcome) {
    const std::uint64_t eight_gib = max_copied_file_bytes;
    const struct {
        std::string name;
        ScriptedEnvironment::Script script;
        std::optional<FileOutcome> outcome;  // none: copied
        std::string message;
        // At most three attempts. A file that changes, is busy or is refused uses all of them; a
        // copy that differs is not tried again; a cloud file or one over the limit is turned away
        // from its facts alone, with no read.
        int reads;
    } cases[] = {
        {"changes-once.txt", {.changing_reads = 1}, std::nullopt, "", 2},
        {"changes-always.txt", {.changing_reads = 3}, FileOutcome::ChangedWhileReading, std::string(changed_text), 3},
        {"copy-differs.txt", {.corrupt_writes = true}, FileOutcome::Failed, std::string(differs_text), 1},
        {"cloud.txt", {.cloud_only = true}, FileOutcome::CloudPlaceholder, std::string(cloud_text), 0},
        // Not refused by the ceiling: only its content (shorter than said) keeps it out.
        {"eight-gib.bin", {.size = eight_gib}, FileOutcome::ChangedWhileReading, std::string(changed_text), 3},
        {"over-eight-gib.bin", {.size = eight_gib + 1}, FileOutcome::Failed, std::string(too_large_text), 0},
        {"busy.txt",
         {.read_error = EBUSY},
         FileOutcome::Locked,
         "This file was being used by another program and was excluded.",
         3},
        {"private.txt",
         {.read_error = EACCES},
         FileOutcome::Refused,
         "The system refused access to this file. It was excluded from this version.",
         3},
    };
    ScriptedEnvironment environment;
    for (const auto& c : cases) {
        write_text(sources_dir / "s" / c.name, "content of " + c.name);
        // Copied into the environment, so the countdown of changing_reads does not alter the
        // table.
        environment.scripts[c.name] = c.script;
    }
    const ResolvedPlan plan = plan_of({"s"});
    const auto report = write(plan, environment);
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->complete);
    // A manifest has been written, as the next line reads it, and the mark still stays because the
    // version is not complete.
    EXPECT_TRUE(fs::exists(plan.versions_dir() / "v000001" / "pending.json"));
    const VersionManifest written = manifest(plan, "v000001");
    for (const auto& c : cases) {
        const std::string relative = "00-s/" + c.name;
        // Indexing gives 0 for a file that was never read, which is what the cloud and oversized
        // rows expect.
        EXPECT_EQ(environment.reads[c.name], c.reads) << c.name;
        const auto skipped = std::ranges::find(written.skipped, relative, &SkippedEntry::relative_path);
        const fs::path stored = plan.versions_dir() / "v000001" / "files" / relative;
        if (!c.outcome) {
            EXPECT_EQ(skipped, written.skipped.end()) << c.name;
            // The source now ends in the "+" added after the first read. Equality shows that the
            // second, undisturbed read is the one stored.
            EXPECT_EQ(read_text(stored), read_text(sources_dir / "s" / c.name));
            continue;
        }
        // Has to stop the test on failure, because the lines below dereference the iterator.
        ASSERT_NE(skipped, written.skipped.end()) << c.name;
        EXPECT_EQ(skipped->outcome, *c.outcome) << c.name;
        EXPECT_EQ(skipped->message, c.message) << c.name;
        // A file left out of the manifest leaves no partial copy behind.
        EXPECT_FALSE(fs::exists(stored)) << c.name;
    }
    EXPECT_EQ(paths_of(written.entries), std::vector<std::string>{"00-s/changes-once.txt"});
    // Only the Failed outcome is counted here: copy-differs.txt and over-eight-gib.bin. Locked,
    // refused, changed and cloud files have outcomes of their own.
    EXPECT_EQ(report->failed, 2u);
}

TEST_F(VersionWriterTest, AFullDiskFailsOneFileAndTheCopyGoesOn) {
    write_text(sources_dir / "s" / "1.txt", "one");
    write_text(sources_dir / "s" / "2.txt", "two");
    faults::pass_next(faults::FsOp::Write);  // the pending mark
    // The second write is the first file's content. The full disk is charged to that file alone,
    // and 2.txt is still tried and stored.
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    const ResolvedPlan plan = plan_of({"s"});
    const auto report = write(plan, real);
    ASSERT_TRUE(report.has_value());
    const std::vector<SkippedEntry> full = {{"00-s/1.txt", FileOutcome::Failed, std::string(disk_full_text)}};
    EXPECT_EQ(report->entries, full);
    EXPECT_EQ(report->failed, 1u);
    EXPECT_FALSE(report->complete);
    EXPECT_EQ(paths_of(manifest(plan, "v000001").entries), std::vector<std::string>{"00-s/2.txt"});
}

TEST_F(VersionWriterTest, AManifestThatCannotBeWrittenLeavesTheVersionUnrecorded) {
    write_text(sources_dir / "s" / "1.txt", "one");
    // The manifest reaches its final name through a rename, so when that fails there is no
    // manifest.json at all, rather than a damaged one.
    faults::fail_next(faults::FsOp::Rename, EIO);
    const ResolvedPlan plan = plan_of({"s"});
    EXPECT_THAT(write(plan, real), HoldsError(BackupError::of(Code::ManifestNotRecorded)));
    EXPECT_FALSE(fs::exists(plan.versions_dir() / "v000001" / "manifest.json"));
    // With the mark in place and no manifest, the folder reads as an unfinished run.
    EXPECT_TRUE(fs::exists(plan.versions_dir() / "v000001" / "pending.json"));
}

TEST_F(VersionWriterTest, TheCopiesReachTheDiskBeforeTheManifestAndItBeforeTheVersionIsComplete) {
    write_text(sources_dir / "s" / "1.txt", "one");
    write_text(sources_dir / "s" / "2.txt", "two");
    const ResolvedPlan plan = plan_of({"s"});
    const fs::path version = plan.versions_dir() / "v000001";
    // What the version holds at each flush of the destination.
    std::vector<std::pair<bool, bool>> flushed;  // manifest written, pending mark there
    // The hooks are set before the run and look at the folder just before each of the two flushes.
    for (std::uint64_t nth = 1; nth <= 2; ++nth)
        faults::run_before_call(faults::point_of(faults::FsOp::Fsync), nth, [&] {
            EXPECT_TRUE(fs::exists(version / "files" / "00-s" / "2.txt"));
            flushed.emplace_back(fs::exists(version / "manifest.json"), fs::exists(version / "pending.json"));
        });
    const auto report = write(plan, real);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->complete);
    // At the first flush the copies are there and the manifest is not. At the second the manifest
    // is there and the mark still is. The mark therefore goes after both flushes, and an
    // interruption before that leaves a version known to be unfinished.
    EXPECT_EQ(flushed, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}}));

    // A flush that fails leaves the version unfinished.
    for (std::uint64_t failing = 1; failing <= 2; ++failing) {
        SCOPED_TRACE(failing);
        faults::clear();
        // Lets the earlier flushes through, so the failure hits the first in one round and the
        // second in the other.
        for (std::uint64_t passing = 1; passing < failing; ++passing) faults::pass_next(faults::FsOp::Fsync);
        faults::fail_next(faults::FsOp::Fsync, EIO);
        EXPECT_THAT(write(plan, real), HoldsError(BackupError::of(Code::CannotWrite, "Disco")));
        // The good run above took v000001, so the failing rounds get v000002 and v000003, which is
        // failing + 1.
        EXPECT_TRUE(fs::exists(plan.versions_dir() / version_id_of(failing + 1) / "pending.json"));
    }
}

TEST_F(VersionWriterTest, AStopCancelsEveryLaterFileOfEverySource) {
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}) write_text(sources_dir / "a" / name, name);
    write_text(sources_dir / "b" / "6.txt", "6");
    ScriptedEnvironment environment;
    // The flag is set as 3.txt is about to be read, and that file is still finished: three are
    // copied. The stop takes effect between files.
    environment.scripts["3.txt"].on_read = [this] { stop->store(true); };
    const ResolvedPlan plan = plan_of({"a", "b"});
    const auto report = write(plan, environment);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->cancelled);
    EXPECT_FALSE(report->complete);
    EXPECT_EQ(report->copied, 3u);
    const std::string stopped = "It was not copied because the copy was stopped.";
    // The second source is listed too, so each file that was not reached has its own line in the
    // report.
    const std::vector<SkippedEntry> cancelled = {{"00-a/4.txt", FileOutcome::Cancelled, stopped},
                                                 {"00-a/5.txt", FileOutcome::Cancelled, stopped},
                                                 {"01-b/6.txt", FileOutcome::Cancelled, stopped}};
    EXPECT_EQ(report->entries, cancelled);
    // A stopped run still writes its manifest, with complete set to false, so the three copied
    // files stay on record.
    EXPECT_FALSE(manifest(plan, "v000001").complete);
}

TEST_F(VersionWriterTest, AFileSwappedForALinkAfterTheWalkIsRecordedAndNotFollowed) {
    write_text(sources_dir / "s" / "1.txt", "one");
    write_text(sources_dir / "s" / "2.txt", "two");
    write_text(sources_dir / "segredo.txt", "outside the source");
    ScriptedEnvironment environment;
    // By the time 1.txt is read, the walk has already listed 2.txt as a regular file. The swap
    // falls between that listing and the turn of 2.txt.
    environment.scripts["1.txt"].on_read = [this] {
        fs::remove(sources_dir / "s" / "2.txt");
        fs::create_symlink(sources_dir / "segredo.txt", sources_dir / "s" / "2.txt");
    };
    const ResolvedPlan plan = plan_of({"s"});
    const auto report = write(plan, environment);
    ASSERT_TRUE(report.has_value());
    // The late link is recorded just like one found by the walk: the path has no 00-s prefix, and
    // the version still counts as complete.
    const std::vector<SkippedEntry> links = {{"2.txt", FileOutcome::Link, std::string(link_text)}};
    EXPECT_EQ(report->entries, links);
    EXPECT_TRUE(report->complete);
    // The link is noticed before any read, so no byte of segredo.txt is taken.
    EXPECT_EQ(environment.reads["2.txt"], 0);
    EXPECT_FALSE(fs::exists(plan.versions_dir() / "v000001" / "files" / "00-s" / "2.txt"));
}

// Errors that say the file or device has gone, the disk is full or the name cannot be stored all
// give Failed, each group with its own sentence. EIO is grouped with EBUSY as Locked, and ELOOP
// becomes Link.
TEST(VersionWriterRules, ErrorsMapToOutcomes) {
    const std::string unavailable = "The file or device became unavailable during the copy.";
    const std::string refused = "The system refused access to this file. It was excluded from this version.";
    const std::string locked = "This file was being used by another program and was excluded.";
    const std::string unstorable = "The backup disk cannot hold this file's name, so it was not copied.";
    const struct {
        int error;
        FileOutcome outcome;
        std::string message;
    } cases[] = {
        {ENOENT, FileOutcome::Failed, unavailable},
        {ENOTDIR, FileOutcome::Failed, unavailable},
        {ENODEV, FileOutcome::Failed, unavailable},
        {ENXIO, FileOutcome::Failed, unavailable},
        {EACCES, FileOutcome::Refused, refused},
        {EPERM, FileOutcome::Refused, refused},
        {ENOSPC, FileOutcome::Failed, std::string(disk_full_text)},
        {EDQUOT, FileOutcome::Failed, std::string(disk_full_text)},
        {ELOOP, FileOutcome::Link, std::string(link_text)},
        {EINVAL, FileOutcome::Failed, unstorable},
        {EILSEQ, FileOutcome::Failed, unstorable},
        {ENAMETOOLONG, FileOutcome::Failed, unstorable},
        {EBUSY, FileOutcome::Locked, locked},
        {EIO, FileOutcome::Locked, locked},
    };
    for (const auto& c : cases)
        EXPECT_EQ(copy_problem(std::error_code(c.error, std::generic_category())), (CopyProblem{c.outcome, c.message}))
            << c.error;
}

// "*.tmp" compares the extension, so a file named just "tmp" is kept. Other exclusions are looked
// for anywhere in the path, across slashes too, as "Fotos/2019" shows. Both ignore case, for É as
// well, and blank exclusions match nothing.
TEST(VersionWriterRules, ExclusionsMatchExtensionsSegmentsAndParts) {
    const struct {
        std::string path;
        std::vector<std::string> exclusions;
        bool excluded;
    } cases[] = {
        {"a.tmp", {"*.TMP"}, true},
        {"pasta/notas.TMP", {"*.tmp"}, true},
        {"tmp", {"*.tmp"}, false},
        {"Cache", {"  Cache "}, true},
        {"x/cache/y.txt", {"cache"}, true},
        {"mycache.txt", {"Cache"}, true},
        {"fotos/2019/a.jpg", {"Fotos/2019"}, true},
        {"fotos/2020/a.jpg", {"fotos/2019"}, false},
        {"ÉCOLE/a", {"école"}, true},
        {"a.txt", {"   ", ""}, false},
        {"a.txt", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_is_excluded(c.path, c.exclusions), c.excluded) << c.path;
}

// The index has at least two digits and grows when needed, as with 100. Letters of all scripts and
// digits such as ² stay, and a space, "!" or slash becomes "_". The index also keeps sources apart
// whose labels end up the same: "Fotos!" and "Fotos?" both give Fotos_.
TEST(VersionWriterRules, SourceFoldersKeepLettersDigitsAndDashes) {
    EXPECT_EQ(source_folder_name(0, "Os meus documentos"), "00-Os_meus_documentos");
    EXPECT_EQ(source_folder_name(12, "Fotos 2024"), "12-Fotos_2024");
    EXPECT_EQ(source_folder_name(1, "Fotos!"), "01-Fotos_");
    EXPECT_EQ(source_folder_name(3, "Ações-日本²/x"), "03-Ações-日本²_x");
    EXPECT_EQ(source_folder_name(100, ""), "100-");
}

}  // namespace
}  // namespace zelvo::apps::backup
