// The engine's side of downloads: where a download is saved, what it reports, and the
// requests that reach it, on scripted engine downloads.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "browser_fixture.hpp"
#include "core/overloaded.hpp"
#include "modules/browser/web_view_downloads.hpp"
#include "platform/sim/sim_engine_download.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;
namespace event = platform::browser_event;
using platform::SimEngineDownload;

std::string total_text(const std::optional<std::uint64_t>& total) { return total ? std::to_string(*total) : "-"; }

// Each download report as one line; the identifier as "ID" once `id` is known.
std::string describe(const platform::BrowserPlatformEvent& report, const std::string& id) {
    const auto shown = [&id](const std::string& text) { return text == id ? std::string("ID") : text; };
    return std::visit(Overloaded{
                          [&](const event::DownloadStarting& e) {
                              return fmt::format("starting {} {} {} {}", shown(e.download_id), e.tab_id,
                                                 e.suggested_file_name, total_text(e.total_bytes));
                          },
                          [&](const event::DownloadProgress& e) {
                              return fmt::format("progress {} {} {}", shown(e.download_id), e.received_bytes,
                                                 total_text(e.total_bytes));
                          },
                          [&](const event::DownloadFinished& e) {
                              return fmt::format("finished {} {}", shown(e.download_id), e.succeeded);
                          },
                          [](const auto&) { return std::string("other"); },
                      },
                      report);
}

class RecordingSink final : public platform::BrowserEventSink {
public:
    void handle_event(platform::BrowserPlatformEvent report) override { reports.push_back(std::move(report)); }
    [[nodiscard]] std::string first_id() const {
        const auto* started = reports.empty() ? nullptr : std::get_if<event::DownloadStarting>(&reports.front());
        return started != nullptr ? started->download_id : std::string();
    }
    [[nodiscard]] std::vector<std::string> lines() const {
        std::vector<std::string> described;
        for (const auto& report : reports) described.push_back(describe(report, first_id()));
        return described;
    }
    std::vector<platform::BrowserPlatformEvent> reports;
};

struct Downloads {
    explicit Downloads(const fs::path& folder) { layer->set_folder(folder); }
    std::shared_ptr<SimEngineDownload> start(std::string proposed, std::optional<std::int64_t> total = std::nullopt) {
        auto download = std::make_shared<SimEngineDownload>(std::move(proposed), total);
        layer->on_download_starting("tab-1", download);
        return download;
    }
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<WebViewDownloads> layer = WebViewDownloads::create(sink);
};

TEST(WebViewDownloads, SavesInsideTheFolderAndReportsTheLifecycle) {
    testing::TempDir dir;
    const fs::path folder = dir / "Downloads" / "Zelvo Browser";  // made by the first download
    const struct {
        std::string name;
        std::optional<std::int64_t> total;
        std::vector<std::optional<std::int64_t>> received;
        bool completes;
        std::vector<std::string> reports;
    } cases[] = {
        {"completed, size known",
         100,
         {40, 100},
         true,
         {"starting ID tab-1 report.pdf 100", "progress ID 40 100", "progress ID 100 100", "progress ID 100 100",
          "finished ID true"}},
        {"interrupted, size 0 sent as absent, unreadable and negative counts as 0",
         0,
         {std::nullopt, -5},
         false,
         {"starting ID tab-1 report.pdf -", "progress ID 0 -", "progress ID 0 -", "finished ID false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "Downloads");
        Downloads downloads(folder);
        const auto download = downloads.start("C:\\x\\..\\report.pdf", c.total);
        EXPECT_EQ(download->destination(), fs::canonical(folder) / "report.pdf");
        const std::string id = downloads.sink->first_id();
        EXPECT_EQ(id.size(), 19U);
        EXPECT_TRUE(downloads.layer->operations().contains(id));
        for (const auto& bytes : c.received) download->receive(bytes);
        if (c.completes) download->complete("data");
        else download->interrupt();
        EXPECT_EQ(downloads.sink->lines(), c.reports);
        EXPECT_FALSE(downloads.layer->operations().contains(id));
        // Requests after the end reach nothing.
        downloads.layer->operations().pause(id);
        downloads.layer->operations().cancel(id);
        EXPECT_TRUE(download->requests().empty());
    }
}

TEST(WebViewDownloads, CompletedFilesLoseTheirExecuteBits) {
    testing::TempDir dir;
    Downloads downloads(dir.path());
    const auto download = downloads.start("tool");
    download->complete(
        "\x7f"
        "ELF",
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_exec);
    EXPECT_EQ(fs::status(dir / "tool").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WebViewDownloads, DownloadsRunningTogetherNeverShareAFile) {
    testing::TempDir dir;
    const fs::path folder = fs::canonical(dir.path());
    testing::write_text(folder / "same.zip", "kept");
    Downloads downloads(folder);
    const auto first = downloads.start("same.zip");
    const auto second = downloads.start("https://x/same.zip");
    EXPECT_EQ(first->destination(), folder / "same (1).zip");
    EXPECT_EQ(second->destination(), folder / "same (2).zip");
    first->interrupt();  // its name is free again, its file never came
    second->complete("b");
    EXPECT_EQ(downloads.start("same.zip")->destination(), folder / "same (1).zip");
    EXPECT_EQ(testing::read_text(folder / "same.zip"), "kept");
}

TEST(WebViewDownloads, AStartWithNoPlaceIsCancelledUnreported) {
    testing::TempDir dir;
    testing::write_text(dir / "file", "x");
    const struct {
        std::string name;
        fs::path folder;
    } cases[] = {
        {"no folder given", fs::path()},
        {"the folder is a file", dir / "file"},
        {"a parent is a file", dir / "file" / "Zelvo Browser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Downloads downloads(c.folder);
        const auto download = downloads.start("a.pdf", 10);
        EXPECT_EQ(download->requests(), std::vector<std::string>{"cancel"});
        EXPECT_FALSE(download->destination());
        EXPECT_TRUE(downloads.sink->reports.empty());
    }
}

TEST(WebViewDownloads, RequestsReachOnlyRunningDownloads) {
    testing::TempDir dir;
    Downloads downloads(dir.path());
    const auto download = downloads.start("a.bin");
    const std::string id = downloads.sink->first_id();
    DownloadOperationRegistry& operations = downloads.layer->operations();
    operations.pause(id);
    operations.resume(id);
    operations.cancel("dl-0000000000000000");
    operations.cancel(id);
    EXPECT_EQ(download->requests(), (std::vector<std::string>{"pause", "resume", "cancel"}));

    // The same id again lets the older operation go and answers its file.
    const auto other = std::make_shared<SimEngineDownload>("b.bin");
    EXPECT_EQ(operations.insert(id, other, dir / "b.bin"), fs::canonical(dir.path()) / "a.bin");
    operations.pause(id);
    EXPECT_EQ(other->requests(), std::vector<std::string>{"pause"});
    EXPECT_EQ(download->requests().size(), 3U);
}

// The reports reach the runtime as the engine sends them.
class RuntimeSink final : public platform::BrowserEventSink {
public:
    explicit RuntimeSink(std::shared_ptr<BrowserRuntime> runtime) : runtime_(std::move(runtime)) {}
    void handle_event(platform::BrowserPlatformEvent report) override { EXPECT_TRUE(runtime_->apply_event(report)); }

private:
    std::shared_ptr<BrowserRuntime> runtime_;
};

using WebViewDownloadsRuntimeTest = BrowserFixture;

TEST_F(WebViewDownloadsRuntimeTest, TwoDownloadsOfOneNameBecomeTwoRecordsAndTwoFiles) {
    build();
    const TabId tab = live_tab(show_workspace());
    const fs::path target = *runtime->download_directory();
    const auto layer = WebViewDownloads::create(std::make_shared<RuntimeSink>(runtime));
    layer->set_folder(target);
    std::vector<std::shared_ptr<SimEngineDownload>> started;
    for (int i = 0; i < 2; ++i) {
        started.push_back(std::make_shared<SimEngineDownload>("setup.EXE", 3));
        layer->on_download_starting(tab.text(), started.back());
    }
    EXPECT_EQ(snapshot().active_download_count, 2U);
    started[1]->complete("two");
    started[0]->complete("one");

    const auto records = *runtime->downloads();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].file_name, "setup (1).EXE");
    EXPECT_EQ(records[1].file_name, "setup.EXE");
    for (const DownloadRecord& record : records) {
        EXPECT_EQ(record.state, DownloadState::Completed);
        EXPECT_TRUE(record.executable);
        EXPECT_EQ(record.received_bytes, 0U);  // the engine reported no bytes
    }
    EXPECT_EQ(testing::read_text(*runtime->completed_download_path(records[0].id)), "two");
    EXPECT_EQ(testing::read_text(*runtime->completed_download_path(records[1].id)), "one");
    EXPECT_EQ(snapshot().active_download_count, 0U);
}

}  // namespace
}  // namespace zelvo::browser
