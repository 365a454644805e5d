// Folder comparison, transfer planning and the verified copy through the plan runner.
#include "apps/files/compare.hpp"
#include "apps/files/transfer.hpp"

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/files/plan_run.hpp"
#include "core/faults.hpp"
#include "services/app_work/app_work.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using ::testing::ElementsAre;
using zelvo::testing::english_key;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

void set_mtime(const std::filesystem::path& path, std::time_t seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::lutimes(path.c_str(), times), 0);
}

void write_dated(const std::filesystem::path& path, const std::string& text, std::time_t seconds) {
    write_text(path, text);
    set_mtime(path, seconds);
}

struct Sides {
    TempDir dir;
    std::filesystem::path left = dir / "left";
    std::filesystem::path right = dir / "right";
    Sides() {
        std::filesystem::create_directory(left);
        std::filesystem::create_directory(right);
    }
    std::map<std::string, CompareVerdict> verdicts(CompareMode mode) const {
        const std::atomic<bool> stop{false};
        std::map<std::string, CompareVerdict> out;
        for (const auto& row : compare_folders(left, right, mode, stop).rows) out[row.name] = row.verdict;
        return out;
    }
};

TEST(CompareFolders, VerdictsInBothModes) {
    Sides s;
    for (const auto& side : {s.left, s.right}) write_dated(side / "same.txt", "same", 1000);
    write_dated(s.left / "content.txt", "aaaa", 1000);
    write_dated(s.right / "content.txt", "bbbb", 1000);
    write_dated(s.left / "time.txt", "same", 1000);
    write_dated(s.right / "time.txt", "same", 2000);
    write_text(s.left / "size.txt", "short");
    write_text(s.right / "size.txt", "longer");
    write_text(s.left / "kind", "file");
    std::filesystem::create_directory(s.right / "kind");
    std::filesystem::create_directory(s.left / "folder");
    std::filesystem::create_directories(s.right / "folder/inner");
    write_text(s.left / "Report.txt", "r");
    write_text(s.right / "report.txt", "r");
    std::filesystem::create_symlink(s.left / "same.txt", s.left / "link");
    std::filesystem::create_symlink(s.right / "same.txt", s.right / "link");
    zelvo::testing::make_fifo(s.left / "pipe");
    write_text(s.right / "pipe", "");

    using enum CompareVerdict;
    const std::map<std::string, CompareVerdict> quick{
        {"Report.txt", OnlyLeft},  {"content.txt", LikelyEqual}, {"folder", LikelyEqual},   {"kind", KindDiffers},
        {"link", KindDiffers},     {"pipe", TimeDiffers},        {"report.txt", OnlyRight}, {"same.txt", LikelyEqual},
        {"size.txt", SizeDiffers}, {"time.txt", TimeDiffers}};
    auto quick_seen = s.verdicts(CompareMode::Quick);
    quick_seen.erase("pipe");  // its time is whenever it was made
    auto quick_expected = quick;
    quick_expected.erase("pipe");
    EXPECT_EQ(quick_seen, quick_expected);

    auto verified = quick;
    verified["same.txt"] = Equal;
    verified["content.txt"] = ContentDiffers;
    verified["time.txt"] = Equal;
    verified["pipe"] = Unreadable;
    EXPECT_EQ(s.verdicts(CompareMode::Verified), verified);

    const std::atomic<bool> stop{false};
    const CompareReport report = compare_folders(s.left, s.right, CompareMode::Verified, stop);
    EXPECT_EQ(report.only_left, 1u);
    EXPECT_EQ(report.only_right, 1u);
    EXPECT_EQ(report.differing, 4u);  // content, kind, link, size
    EXPECT_EQ(report.equal, 2u);
    EXPECT_EQ(report.likely_equal, 1u);  // the folders; the FIFO's row counts nowhere
    EXPECT_EQ(report.caveat, "The content of each pair was read and compared.");
}

TEST(CompareFolders, ReadsTheFoldersItOpenedWhateverTakesTheirNames) {
    Sides s;
    for (const auto& side : {s.left, s.right}) write_dated(side / "a.txt", "same", 1000);
    std::filesystem::create_directory(s.dir / "other");
    write_dated(s.dir / "other/a.txt", "diff", 1000);
    const faults::Scope faults;
    // Just before the first byte is read, the right folder's name goes to another folder.
    faults::run_before_call(faults::point_of(faults::FsOp::Read), 1, [&] {
        std::filesystem::rename(s.right, s.dir / "right.compared");
        std::filesystem::rename(s.dir / "other", s.right);
    });
    EXPECT_EQ(s.verdicts(CompareMode::Verified),
              (std::map<std::string, CompareVerdict>{{"a.txt", CompareVerdict::Equal}}));
}

TEST(CompareFolders, LimitsStopsAndMissingSides) {
    Sides s;
    for (int i = 0; i < 50001; ++i) write_text(s.right / std::to_string(i), "");
    std::atomic<bool> stop{false};
    const auto missing_left = compare_folders(s.dir / "none", s.right, CompareMode::Quick, stop);
    EXPECT_EQ(missing_left.rows.size(), 50000u);
    EXPECT_TRUE(missing_left.truncated);
    EXPECT_EQ(missing_left.only_right, 50000u);
    EXPECT_EQ(missing_left.caveat,
              "Equal size and date do not prove equal content. Use the verified comparison to be sure.");
    std::filesystem::remove(s.right / "0");
    EXPECT_FALSE(compare_folders(s.left, s.right, CompareMode::Quick, stop).truncated);
    stop = true;
    const auto stopped = compare_folders(s.left, s.right, CompareMode::Quick, stop);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.rows.empty());
}

TEST(HashFile, MatchesSha256sumAndReportsFailures) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 7);
    write_text(dir / "data.bin", data);
    const auto digest = hash_file_sha256(dir / "data.bin");
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest + "  " + (dir / "data.bin").string() + "\n",
              command_output("sha256sum " + (dir / "data.bin").string()));
    EXPECT_THAT(hash_file_sha256(dir / "none").error(), ::testing::StartsWith("Could not read the file:"));
}

// ---- transfer ----

std::vector<TransferSource> sources_in(const std::filesystem::path& in, const std::vector<std::string>& names,
                                       std::uint64_t bytes = 1) {
    std::vector<TransferSource> sources;
    for (const auto& name : names) sources.push_back({in / name, bytes});
    return sources;
}

std::vector<std::optional<std::string>> reasons(const TransferPreview& preview) {
    std::vector<std::optional<std::string>> out;
    for (const auto& item : preview.items) out.push_back(item.blocked_reason);
    return out;
}

TEST(TransferPlan, BlocksEachItemByItsFirstProblem) {
    TempDir dir;
    std::filesystem::create_directories(dir / "to");
    std::filesystem::create_directories(dir / "src/sub");
    write_text(dir / "to/report.txt", "");
    write_text(dir / "to/report (2).txt", "");
    write_text(dir / "to/taken", "");
    write_text(dir / "To/x.txt", "");
    const std::vector<TransferSource> sources{{dir / "To/x.txt", 1}, {dir / "src", 1},        {dir / "a/report.txt", 1},
                                              {dir / "a/taken", 1},  {dir / "a/.profile", 1}, {"/", 1}};
    const auto keep_both = plan_transfer(sources, dir / "to", TransferMode::Copy, ConflictPolicy::KeepBoth, {});
    // dir/To/x.txt lands on dir/to/x.txt: the same path once lower-cased.
    const std::string same = english_key("backend.files.transfer.sourceAndDestinationAre");
    const auto inside = plan_transfer(std::vector<TransferSource>{{dir / "src", 1}}, dir / "src/sub",
                                      TransferMode::Copy, ConflictPolicy::Skip, {});
    EXPECT_THAT(reasons(inside), ElementsAre(english_key("backend.files.transfer.destinationIsInsideSource")));
    EXPECT_TRUE(inside.destination_inside_source);
    // A folder is refused here rather than skipped when the plan runs.
    EXPECT_THAT(reasons(keep_both), ElementsAre(same, english_key("backend.files.transfer.sourceIsNoLonger"),
                                                std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(keep_both.items[2].destination, dir / "to/report (3).txt");
    EXPECT_EQ(keep_both.items[3].destination, dir / "to/taken (2)");
    EXPECT_EQ(keep_both.items[4].destination, dir / "to/.profile");
    // "/" has no name and gets no item, but every destination lies inside it.
    EXPECT_TRUE(keep_both.destination_inside_source);

    EXPECT_TRUE(keep_both.kept_at_destination.empty());

    // Of the items a skip leaves out, only those whose name is taken are left by that choice.
    const std::vector<TransferSource> skipped{
        {dir / "src", 1}, {dir / "a/free.txt", 1}, {dir / "a/taken", 1}, {dir / "a/report.txt", 1}};
    const auto skip = plan_transfer(skipped, dir / "to", TransferMode::Move, ConflictPolicy::Skip, {});
    const std::string taken = english_key("backend.files.transfer.fileWithThisName");
    EXPECT_THAT(reasons(skip),
                ElementsAre(english_key("backend.files.transfer.sourceIsNoLonger"), std::nullopt, taken, taken));
    EXPECT_THAT(skip.kept_at_destination, ElementsAre(3U, 4U));
    EXPECT_EQ(skip.items[0].action, PlanAction::Move);
}

TEST(TransferPlan, KeepsARunningTotalOfSpace) {
    TempDir dir;
    std::vector<TransferSource> sources{{dir / "src/a", 60}, {dir / "src/b", 60}, {dir / "src/c", 30}};
    const auto preview = plan_transfer(sources, dir.path(), TransferMode::Copy, ConflictPolicy::Skip, 100);
    const std::string no_space =
        "Não há espaço suficiente no destino para este item. Liberta espaço ou retira-o do plano.";
    EXPECT_THAT(reasons(preview), ElementsAre(std::nullopt, no_space, no_space));
    EXPECT_EQ(preview.space.required_bytes, 60u);
    EXPECT_EQ(preview.space.fits, true);

    const auto unknown = plan_transfer(sources, dir.path(), TransferMode::Copy, ConflictPolicy::Skip, std::nullopt);
    EXPECT_EQ(unknown.space.required_bytes, 150u);
    EXPECT_EQ(unknown.space.fits, std::nullopt);
    EXPECT_TRUE(available_space(dir.path()).has_value());
    EXPECT_EQ(available_space(dir / "none"), std::nullopt);

    std::vector<std::string> names;
    for (int i = 0; i < 5001; ++i) names.push_back("f" + std::to_string(i));
    const auto many =
        plan_transfer(sources_in(dir / "src", names), dir.path(), TransferMode::Copy, ConflictPolicy::Skip, {});
    EXPECT_EQ(many.items.size(), 5000u);
    EXPECT_EQ(many.items.back().id, 5000u);
}

struct Transfer {
    TempDir dir;
    std::filesystem::path from = dir / "from";
    std::filesystem::path to = dir / "to";
    Transfer() {
        std::filesystem::create_directory(from);
        std::filesystem::create_directory(to);
    }
    // The item of from/a.txt, written with `content`, to the same name in to.
    PlanItem item_of_a(PlanAction action, const std::string& content) const {
        write_text(from / "a.txt", content);
        return PlanItem::create(1, action, from / "a.txt", to / "a.txt");
    }
    PlanRunReport run(const std::vector<std::string>& names, TransferMode mode, ConflictPolicy policy,
                      const std::filesystem::path& destination, bool verify_content = false) {
        auto preview = plan_transfer(sources_in(from, names), destination, mode, policy, {});
        TransferWorker worker({dir.path()}, mode, verify_content, policy);
        return run_items(preview.items, worker, dir / "staging");
    }
};

// The item through the worker's check and stage into `temp`, as a run takes it there.
[[nodiscard]] bool checked_and_staged(TransferWorker& worker, const PlanItem& item, const std::filesystem::path& temp) {
    return worker.check(item).has_value() && worker.stage(item, temp).has_value();
}

TEST(TransferRun, CopiesContentModeAndTimeAndMovesAfterThePut) {
    Transfer t;
    write_dated(t.from / "a.sh", "#!/bin/sh\n", 1234567);
    std::filesystem::permissions(t.from / "a.sh", std::filesystem::perms(0750));
    write_text(t.from / "b.txt", "bee");
    std::filesystem::create_symlink(t.from / "b.txt", t.from / "link");
    const auto copied = t.run({"a.sh", "link"}, TransferMode::Copy, ConflictPolicy::Skip, t.to);
    EXPECT_THAT(outcome_kinds(copied), ElementsAre(OutcomeKind::Done, OutcomeKind::Skipped));
    EXPECT_EQ(copied.items[1].message, english_key("backend.files.transfer.sourceIsNoLonger"));
    EXPECT_EQ(read_text(t.to / "a.sh"), "#!/bin/sh\n");
    EXPECT_EQ(zelvo::testing::mode_of(t.to / "a.sh") & 0700, 0700u);
    struct stat attributes {};
    ASSERT_EQ(::stat((t.to / "a.sh").c_str(), &attributes), 0);
    EXPECT_EQ(attributes.st_mtim.tv_sec, 1234567);

    const auto moved = t.run({"b.txt"}, TransferMode::Move, ConflictPolicy::Skip, t.to);
    EXPECT_THAT(outcome_kinds(moved), ElementsAre(OutcomeKind::Done));
    EXPECT_EQ(read_text(t.to / "b.txt"), "bee");
    EXPECT_FALSE(std::filesystem::exists(t.from / "b.txt"));
}

// The check reaches the destination as the commit does: a destination folder that became a
// link is refused there, before anything is copied, and a link at the destination's name is a
// name taken, whatever it points to.
constexpr std::string_view link_text =
    "This is a link. Zelvo shows it but does not follow it, so as not to leave the authorised folders.";

TEST(TransferRun, TheCheckLooksAtTheDestinationWithoutFollowingLinks) {
    Transfer t;
    TempDir outside;
    const PlanItem item = t.item_of_a(PlanAction::Copy, "alpha");
    TransferWorker worker({t.dir.path()}, TransferMode::Copy, false, ConflictPolicy::Skip);
    std::filesystem::create_symlink(outside / "nowhere", t.to / "a.txt");
    const auto refusal = [&] {
        const auto checked = worker.check(item);
        return checked ? std::string("(passed)") : checked.error();
    };
    EXPECT_EQ(refusal(), english_key("backend.files.transfer.fileWithThisName"));
    std::filesystem::remove(t.to / "a.txt");
    std::filesystem::rename(t.to, t.dir / "to-real");
    std::filesystem::create_directory_symlink(outside.path(), t.to);
    EXPECT_EQ(refusal(), link_text);
}

TEST(TransferRun, AStopBreaksOffACopyInsideTheFileAndLeavesNothingBehind) {
    Transfer t;
    write_text(t.from / "big.bin", std::string(std::size_t{40} << 20, 'z'));
    const auto preview =
        plan_transfer(sources_in(t.from, {"big.bin"}), t.to, TransferMode::Move, ConflictPolicy::Skip, {});
    const std::atomic<bool> stop{true};
    TransferWorker worker({t.dir.path()}, TransferMode::Move, false, ConflictPolicy::Skip, RuleFolder::MustExist,
                          RunWatch{RunStop(stop)});
    const auto report = run_items(preview.items, worker, t.dir / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
    EXPECT_FALSE(std::filesystem::exists(t.to / "big.bin"));
    EXPECT_EQ(std::filesystem::file_size(t.from / "big.bin"), std::size_t{40} << 20);
    // The partial copy went with the run's temporary file.
    EXPECT_TRUE(!std::filesystem::exists(t.dir / "staging") || std::filesystem::is_empty(t.dir / "staging"));
}

TEST(TransferRun, CountsTheBytesOfACopyInStepsAsTheyAreCopied) {
    Transfer t;
    const std::size_t size = (std::size_t{40} << 20) + 5;  // two whole steps and a part
    write_text(t.from / "big.bin", std::string(size, 'z'));
    const auto preview =
        plan_transfer(sources_in(t.from, {"big.bin"}), t.to, TransferMode::Copy, ConflictPolicy::Skip, {});
    std::atomic<std::uint64_t> bytes{0};
    TransferWorker worker({t.dir.path()}, TransferMode::Copy, false, ConflictPolicy::Skip, RuleFolder::MustExist,
                          RunWatch{RunStop(), &bytes});
    EXPECT_THAT(outcome_kinds(run_items(preview.items, worker, t.dir / "staging")), ElementsAre(OutcomeKind::Done));
    EXPECT_EQ(bytes.load(), size);
    EXPECT_EQ(std::filesystem::file_size(t.to / "big.bin"), size);
}

TEST(TransferRun, FailsACopyWhoseSourceWasWrittenToWhileCopied) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    };
    const std::vector<Case> cases{
        {"appended", [](const auto& file) { write_text(file, "0123456789 and more"); }},
        {"same size, time put back", [](const auto& file) { write_dated(file, "9876543210", 1000); }},
        {"touched", [](const auto& file) { set_mtime(file, 2000); }},
    };
    for (const bool verify_content : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (verify_content ? ", content checked" : ""));
            Transfer t;
            write_dated(t.from / "a.txt", "0123456789", 1000);
            auto preview =
                plan_transfer(sources_in(t.from, {"a.txt"}), t.to, TransferMode::Copy, ConflictPolicy::Skip, {});
            TransferWorker worker({t.dir.path()}, TransferMode::Copy, verify_content, ConflictPolicy::Skip);
            const PlanItem& item = preview.items.at(0);
            ASSERT_TRUE(worker.check(item).has_value());
            ASSERT_TRUE(worker.stage(item, t.dir / "temp").has_value());
            c.change(t.from / "a.txt");
            const auto verified = worker.verify(item, t.dir / "temp");
            ASSERT_FALSE(verified.has_value());
            EXPECT_EQ(verified.error(), english_key("backend.files.transfer.copyDoesNotMatch"));
        }
    }
    Transfer t;
    write_dated(t.from / "a.txt", "0123456789", 1000);
    const auto untouched = t.run({"a.txt"}, TransferMode::Copy, ConflictPolicy::Skip, t.to);
    EXPECT_THAT(outcome_kinds(untouched), ElementsAre(OutcomeKind::Done));
}

TEST(TransferRun, OverwriteReplacesInOneStepAndKeepsTheOldFileOnFailure) {
    Transfer t;
    write_text(t.from / "a.txt", "new");
    write_text(t.to / "a.txt", "old");
    {
        faults::Scope planted;
        faults::fail_next(faults::FsOp::Rename, EIO);
        const auto report = t.run({"a.txt"}, TransferMode::Move, ConflictPolicy::Overwrite, t.to);
        EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
        EXPECT_THAT(report.items[0].message.value_or(""), ::testing::StartsWith("Could not save to the destination"));
    }
    EXPECT_EQ(read_text(t.to / "a.txt"), "old");
    EXPECT_EQ(read_text(t.from / "a.txt"), "new");
    const auto report = t.run({"a.txt"}, TransferMode::Copy, ConflictPolicy::Overwrite, t.to);
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Done));
    EXPECT_EQ(read_text(t.to / "a.txt"), "new");
    // The partial copy went with the run's temporary file.
    EXPECT_TRUE(!std::filesystem::exists(t.dir / "staging") || std::filesystem::is_empty(t.dir / "staging"));
}

// Copies and their new names are flushed a batch at a time: a flush that fails leaves the
// source where it is, and a copy that was never flushed is never put in place.
TEST(TransferRun, AFailedFlushFailsTheItemAndKeepsItsSource) {
    const struct {
        std::string name;
        TransferMode mode;
        bool second_flush;  // the flush of the new name rather than of the copy's bytes
    } cases[] = {
        {"copy, bytes", TransferMode::Copy, false},
        {"move, bytes", TransferMode::Move, false},
        {"move, new name", TransferMode::Move, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer t;
        write_text(t.from / "a.txt", "alpha");
        const faults::Scope planted;
        if (c.second_flush) faults::pass_next(faults::FsOp::Fsync);
        faults::fail_next(faults::FsOp::Fsync, EIO);
        const auto report = t.run({"a.txt"}, c.mode, ConflictPolicy::Skip, t.to);
        EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
        EXPECT_THAT(report.items[0].message.value_or(""), ::testing::StartsWith("Could not save to the destination"));
        EXPECT_EQ(std::filesystem::exists(t.to / "a.txt"), c.second_flush);
        EXPECT_EQ(read_text(t.from / "a.txt"), "alpha");
        // The partial copy went with the run's temporary file.
        EXPECT_TRUE(!std::filesystem::exists(t.dir / "staging") || std::filesystem::is_empty(t.dir / "staging"));
    }
}

// Forwards every step to the worker and counts the flushes, and the commits made before each.
class CountedFlushes final : public PlanExecutor {
public:
    explicit CountedFlushes(PlanExecutor& inner) : inner_(inner) {}
    std::expected<void, std::string> check(const PlanItem& item) override { return inner_.check(item); }
    void adopt_temp(const PlanItem& item, UniqueFd file) override { inner_.adopt_temp(item, std::move(file)); }
    std::expected<void, std::string> stage(const PlanItem& item, const std::filesystem::path& temp) override {
        return inner_.stage(item, temp);
    }
    std::expected<void, std::string> verify(const PlanItem& item, const std::filesystem::path& temp) override {
        return inner_.verify(item, temp);
    }
    std::expected<void, std::string> commit(const PlanItem& item, const std::filesystem::path& temp) override {
        ++commits;
        return inner_.commit(item, temp);
    }
    bool commit_moves_temp() const override { return inner_.commit_moves_temp(); }
    bool batches_flushes() const override { return inner_.batches_flushes(); }
    std::size_t flush_batch_items() const override { return inner_.flush_batch_items(); }
    std::uint64_t flush_batch_bytes() const override { return inner_.flush_batch_bytes(); }
    std::expected<void, std::string> flush(const std::filesystem::path& temp_folder) override {
        commits_before_flush.push_back(commits);
        return inner_.flush(temp_folder);
    }
    std::expected<void, std::string> settle(const PlanItem& item) override { return inner_.settle(item); }

    std::size_t commits = 0;
    std::vector<std::size_t> commits_before_flush;  // one a flush

private:
    PlanExecutor& inner_;
};

// A copy is put in place in as few batches as its planned size allows: a flush of its bytes
// before any of a batch's files takes its name, one more for the last batch's names.
TEST(TransferRun, ACopyFlushesOncePerBatchOfUpToAGibibyte) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    const struct {
        std::string name;
        std::size_t files;
        std::uint64_t planned_bytes;  // of each file, as the preview measured it
        std::vector<std::size_t> commits_before_flush;
    } cases[] = {
        {"many small files", 1500, 5, {0, 1500}},
        {"four files of a quarter gibibyte", 4, 256 * mib, {0, 4}},
        {"files of more than half a gibibyte", 3, 600 * mib, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer t;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.files; ++i) {
            names.push_back("f" + std::to_string(i));
            write_text(t.from / names.back(), "small");
        }
        const auto preview = plan_transfer(sources_in(t.from, names, c.planned_bytes), t.to, TransferMode::Copy,
                                           ConflictPolicy::Skip, std::nullopt);
        TransferWorker worker({t.dir.path()}, TransferMode::Copy, true, ConflictPolicy::Skip);
        CountedFlushes counted(worker);
        const auto report = run_items(preview.items, counted, t.dir / "staging");
        EXPECT_EQ(std::ranges::count(outcome_kinds(report), OutcomeKind::Done), std::ptrdiff_t(c.files));
        EXPECT_EQ(counted.commits_before_flush, c.commits_before_flush);
        EXPECT_EQ(read_text(t.to / names.back()), "small");
    }
}

TEST(TransferRun, AMoveDeletesOnlyTheFileItCopiedUnchanged) {
    TempDir outside;
    write_text(outside / "a.txt", "other");
    const auto replace_at = [](const std::filesystem::path& at, const std::string& content) {
        write_text(at.parent_path() / "replacement", content);
        std::filesystem::rename(at.parent_path() / "replacement", at);
    };
    const std::string changed = english_key("backend.files.transfer.sourceChangedBothKept");
    const struct {
        std::string name;
        std::function<void(Transfer&)> after_copy;
        std::string failure;
        std::string left_at_source;  // what the source's name leads to afterwards
    } cases[] = {
        {"unchanged", [](Transfer&) {}, "", ""},
        {"replaced by a file of the same size", [&](Transfer& t) { replace_at(t.from / "a.txt", "ALPHA"); }, changed,
         "ALPHA"},
        {"grown in place", [](Transfer& t) { std::ofstream(t.from / "a.txt", std::ios::app) << "!"; }, changed,
         "alpha!"},
        {"its folder swapped for a link",
         [&](Transfer& t) {
             std::filesystem::rename(t.from, t.dir / "from-real");
             std::filesystem::create_directory_symlink(outside.path(), t.from);
         },
         "This is a link. Zelvo shows it but does not follow it, so as not to leave the authorised folders.", "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer t;
        const PlanItem item = t.item_of_a(PlanAction::Move, "alpha");
        TransferWorker worker({t.dir.path()}, TransferMode::Move, false, ConflictPolicy::Skip);
        ASSERT_TRUE(checked_and_staged(worker, item, t.dir / "staged"));
        ASSERT_TRUE(worker.verify(item, t.dir / "staged").has_value());
        c.after_copy(t);
        ASSERT_TRUE(worker.commit(item, t.dir / "staged").has_value());
        EXPECT_EQ(failure_of(worker.settle(item)), c.failure);
        EXPECT_EQ(read_text(t.to / "a.txt"), "alpha");  // the copy stays in every case
        if (c.left_at_source.empty()) EXPECT_FALSE(std::filesystem::exists(t.from / "a.txt"));
        else EXPECT_EQ(read_text(t.from / "a.txt"), c.left_at_source);
    }
}

TEST(TransferRun, MovesAcrossVolumesWithAContentCheck) {
    Transfer t;
    const std::filesystem::path shm = "/dev/shm";
    if (!std::filesystem::is_directory(shm) ||
        app_work::storage_endpoint_for_path(shm) == app_work::storage_endpoint_for_path(t.to))
        GTEST_SKIP() << "no second volume (a tmpfs at /dev/shm) to move across";
    TempDir other_root;  // removed with its content
    const std::filesystem::path other = shm / ("zelvo-transfer-" + std::to_string(::getpid()));
    std::filesystem::create_directory(other);
    write_text(other / "far.txt", std::string(100000, 'f'));
    auto preview = plan_transfer(std::vector<TransferSource>{{other / "far.txt", 100000}}, t.to, TransferMode::Move,
                                 ConflictPolicy::Skip, {});
    EXPECT_TRUE(preview.cross_volume);
    TransferWorker worker({t.dir.path(), other}, TransferMode::Move, preview.cross_volume, ConflictPolicy::Skip);
    const auto report = run_items(preview.items, worker, other / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Done));
    EXPECT_EQ(read_text(t.to / "far.txt"), std::string(100000, 'f'));
    EXPECT_FALSE(std::filesystem::exists(other / "far.txt"));
    std::filesystem::remove_all(other);
}

TEST(TransferRun, VerifyComparesContentWhenAsked) {
    Transfer t;
    write_text(t.from / "a.txt", "aaaa");
    write_text(t.dir / "copy", "abab");
    const PlanItem item = PlanItem::create(1, PlanAction::Copy, t.from / "a.txt", t.to / "a.txt");
    TransferWorker by_size({t.dir.path()}, TransferMode::Copy, false, ConflictPolicy::Skip);
    TransferWorker by_content({t.dir.path()}, TransferMode::Copy, true, ConflictPolicy::Skip);
    for (TransferWorker* worker : {&by_size, &by_content}) {
        ASSERT_TRUE(worker->check(item).has_value());
        ASSERT_TRUE(worker->stage(item, t.dir / "staged").has_value());  // the source it verifies against
    }
    EXPECT_TRUE(by_size.verify(item, t.dir / "copy").has_value());
    EXPECT_EQ(failure_of(by_content.verify(item, t.dir / "copy")),
              english_key("backend.files.transfer.copyDoesNotMatch"));
    write_text(t.dir / "copy", "aaa");
    // A copy's verify is the last look at its source: the next verify needs another stage.
    ASSERT_TRUE(by_size.stage(item, t.dir / "staged").has_value());
    EXPECT_EQ(failure_of(by_size.verify(item, t.dir / "copy")),
              english_key("backend.files.transfer.copyHasDifferentSize"));
}

// The verify reads back what the temporary name holds when it runs, be it the file the stage
// wrote (changed since or not) or another put at its name.
TEST(TransferRun, VerifyChecksWhatTheTemporaryNameHoldsNow) {
    const auto rewrite_in_place = [](const std::filesystem::path& temp, const std::string& content) {
        std::ofstream(temp, std::ios::in | std::ios::out | std::ios::binary) << content;
    };
    const struct {
        std::string name;
        std::function<void(const Transfer&)> after_stage;
        std::string failure;  // its start; "" for none
    } cases[] = {
        {"untouched", [](const Transfer&) {}, ""},
        {"rewritten in place, same size", [&](const Transfer& t) { rewrite_in_place(t.dir / "staged", "abab"); },
         english_key("backend.files.transfer.copyDoesNotMatch")},
        {"grown in place", [](const Transfer& t) { std::ofstream(t.dir / "staged", std::ios::app) << "a"; },
         english_key("backend.files.transfer.copyHasDifferentSize")},
        {"replaced by another file of the same content",
         [](const Transfer& t) {
             write_text(t.dir / "other", "aaaa");
             std::filesystem::rename(t.dir / "other", t.dir / "staged");
         },
         ""},
        {"replaced by a link to the source",
         [](const Transfer& t) {
             std::filesystem::remove(t.dir / "staged");
             std::filesystem::create_symlink(t.from / "a.txt", t.dir / "staged");
         },
         "Could not read the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer t;
        const PlanItem item = t.item_of_a(PlanAction::Copy, "aaaa");
        TransferWorker worker({t.dir.path()}, TransferMode::Copy, true, ConflictPolicy::Skip);
        ASSERT_TRUE(checked_and_staged(worker, item, t.dir / "staged"));
        c.after_stage(t);
        const std::string failure = failure_of(worker.verify(item, t.dir / "staged"));
        if (c.failure.empty()) EXPECT_EQ(failure, "");
        else EXPECT_THAT(failure, ::testing::StartsWith(c.failure));
    }
}

// A content-checked copy of several chunks is compared chunk by chunk, several at once: a byte
// changed in any of them after the stage, the short last one included, fails the verify, and a
// read of the copy that fails is told as such.
TEST(TransferRun, VerifyComparesEveryChunkOfALargeCopy) {
    constexpr std::size_t chunk = ChunkDigests::chunk_bytes;
    const std::size_t size = 5 * chunk + 3;  // more chunks than most runs have processors
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 131 % 251);
    const auto flip_byte_at = [](std::size_t offset) {
        return [offset](const std::filesystem::path& copy) {
            std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(static_cast<std::streamoff>(offset));
            const char byte = static_cast<char>(file.get());
            file.seekp(static_cast<std::streamoff>(offset));
            file.put(static_cast<char>(byte ^ 1));
        };
    };
    const struct {
        std::string name;
        std::function<void(const std::filesystem::path&)> after_stage;
        std::string failure;  // its start; "" for none
    } cases[] = {
        {"untouched", [](const std::filesystem::path&) {}, ""},
        {"the first byte", flip_byte_at(0), english_key("backend.files.transfer.copyDoesNotMatch")},
        {"the last byte of a middle chunk", flip_byte_at(3 * chunk - 1),
         english_key("backend.files.transfer.copyDoesNotMatch")},
        {"the last byte of the short last chunk", flip_byte_at(size - 1),
         english_key("backend.files.transfer.copyDoesNotMatch")},
        {"a read of the copy fails", [](const std::filesystem::path&) { faults::fail_next(faults::FsOp::Read, EIO); },
         "Could not read the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer t;
        const PlanItem item = t.item_of_a(PlanAction::Copy, content);
        TransferWorker worker({t.dir.path()}, TransferMode::Copy, true, ConflictPolicy::Skip);
        ASSERT_TRUE(checked_and_staged(worker, item, t.dir / "staged"));
        const faults::Scope planted;
        c.after_stage(t.dir / "staged");
        const std::string failure = failure_of(worker.verify(item, t.dir / "staged"));
        if (c.failure.empty()) EXPECT_EQ(failure, "");
        else EXPECT_THAT(failure, ::testing::StartsWith(c.failure));
    }
}

// A name taken between the check and the commit is never replaced, whatever stands there.
TEST(TransferRun, ACommitRefusesANameTakenSinceTheCheck) {
    const struct {
        std::string name;
        std::function<void(const std::filesystem::path&)> take;
    } cases[] = {
        {"a file", [](const std::filesystem::path& at) { write_text(at, "theirs"); }},
        {"a dangling link", [](const std::filesystem::path& at) { std::filesystem::create_symlink("nowhere", at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer t;
        const PlanItem item = t.item_of_a(PlanAction::Move, "ours");
        TransferWorker worker({t.dir.path()}, TransferMode::Move, false, ConflictPolicy::Skip);
        ASSERT_TRUE(checked_and_staged(worker, item, t.dir / "staged"));
        ASSERT_TRUE(worker.verify(item, t.dir / "staged").has_value());
        c.take(t.to / "a.txt");
        EXPECT_EQ(failure_of(worker.commit(item, t.dir / "staged")),
                  english_key("backend.files.transfer.fileWithThisName"));
        EXPECT_EQ(std::filesystem::symlink_status(t.to / "a.txt").type() == std::filesystem::file_type::symlink,
                  c.name == "a dangling link");
        EXPECT_EQ(read_text(t.from / "a.txt"), "ours");
    }
}

TEST(TransferRun, OnlyAMoveFromAWatchMakesItsMissingRuleFolderDirectlyInsideTheRoot) {
    Transfer t;
    std::filesystem::create_symlink(t.dir / "nowhere", t.to / "Dangling");
    const std::string folder_gone = english_key("backend.files.transfer.destinationFolderNoLonger");
    const std::string link_refused(link_text);
    const struct {
        std::string name;
        RuleFolder rule_folder;
        std::filesystem::path destination;
        bool with_root;
        std::string failure;  // "" when the item is done
    } cases[] = {
        {"ordinary transfer", RuleFolder::MustExist, t.to / "Texts" / "a.txt", true, folder_gone},
        {"rule folder", RuleFolder::MayBeMade, t.to / "Texts" / "a.txt", true, ""},
        {"two levels down", RuleFolder::MayBeMade, t.to / "Deep" / "Er" / "a.txt", true, folder_gone},
        {"dangling link at the name", RuleFolder::MayBeMade, t.to / "Dangling" / "a.txt", true, link_refused},
        {"no destination root", RuleFolder::MayBeMade, t.to / "Other" / "a.txt", false, folder_gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(t.from / "a.txt", "alpha");
        PlanItem item = PlanItem::create(1, PlanAction::Move, t.from / "a.txt", c.destination);
        if (c.with_root) item.destination_root = t.to;
        TransferWorker worker({t.dir.path()}, TransferMode::Move, false, ConflictPolicy::Skip, c.rule_folder);
        const PlanRunReport report = run_items({item}, worker, t.dir / "staging");
        ASSERT_EQ(report.items.size(), 1U);
        EXPECT_EQ(report.items[0].message.value_or(""), c.failure);
        EXPECT_EQ(std::filesystem::exists(c.destination), c.failure.empty());
        EXPECT_EQ(std::filesystem::exists(t.from / "a.txt"), !c.failure.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(t.dir / "nowhere"));
}

}  // namespace
}  // namespace zelvo::apps::files
