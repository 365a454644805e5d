// The duplicates finder's commands through the real zelvo-invoke, in pt-PT, with the folder
// dialog answered from its input, the desktop's Trash in a data folder of the test's own, and
// a stop asked for beside a running scan.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/unique_fd.hpp"
#include "duplicates_fixtures.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::duplicates {
namespace {

using namespace testing;
using ::testing::HasSubstr;

// Builds one request as a single line of JSON. Commands without arguments still send an empty args
// object.
std::string call(std::string_view command, const json::Value& args = json::Value::object()) {
    return json::Value{{"cmd", command}, {"args", args}}.dump();
}

// This does not open a dialog: it stores the answer that the next pick_duplicate_scan_folders will
// receive, so it must be sent before that command. A cancelled dialog is sent as null instead of a
// list.
std::string dialog(const std::vector<path>& folders) {
    json::Value chosen = json::Value::array();
    for (const auto& folder : folders) chosen.push_back(folder.string());
    return json::Value{{"dialog", chosen}}.dump();
}

json::Value answer(zelvo::testing::InvokeSession& session, const std::string& request) {
    return json::Value::parse(session.ask(request));
}

class Hub {
public:
    // The Trash and the settings are pointed at folders inside the test's own data, so nothing
    // reaches those of the user running the tests.
    explicit Hub(const zelvo::testing::TempDir& data)
        : session(data.path(),
                  {{"XDG_DATA_HOME", (data / "xdg-data").string()}, {"XDG_CONFIG_HOME", (data / "config").string()}}) {
        std::filesystem::create_directories(data / "xdg-data");
        // The locale is set before any test speaks to the session, because the tests compare error
        // messages with their exact Portuguese text.
        EXPECT_EQ(answer(session, call("set_backend_locale", {{"tag", "pt-PT"}}))["ok"], true);
    }
    json::Value ask(const std::string& request) { return answer(session, request); }

    // The status once the phase is final.
    json::Value finished() {
        // Asks every 10 ms for up to a minute. Anything but the two running phases counts as
        // final, "idle" included, so this is only meaningful after a start has been accepted.
        return zelvo::testing::read_until(
            [&] { return ask(call("get_duplicate_scan_status"))["ok"]; },
            [](const json::Value& status) { return status["phase"] != "walking" && status["phase"] != "hashing"; },
            std::chrono::seconds(60), std::chrono::milliseconds(10));
    }

    // Public because tests also send and read without pairing the two, and end by checking the
    // exit status that finish returns.
    zelvo::testing::InvokeSession session;
};

// What another program does on a thread of its own once a reader (the deletion's fresh proof)
// has begun to read `watched`, or has read it and closed it; `acted()` says whether it did,
// and succeeded, within a minute.
class WhenRead {
public:
    // FirstRead acts while the reader is still at work on the file; Closed waits until the file
    // has been read and then closed, which is when its proof is over.
    enum class Moment : std::uint8_t { FirstRead, Closed };
    WhenRead(const path& watched, Moment moment, std::function<bool()> act)
        : moment_(moment), act_(std::move(act)), watch_(::inotify_init1(IN_CLOEXEC)) {
        // The watch is in place before the constructor returns, so a read that starts right
        // afterwards is queued even if the thread is not running yet. IN_CLOSE_NOWRITE reports the
        // closing of a file that was not opened for writing, as a reader does.
        EXPECT_GE(::inotify_add_watch(watch_.get(), watched.c_str(), IN_ACCESS | IN_CLOSE_NOWRITE), 0);
        racer_ = std::thread([this] { race(); });
    }
    // A failed ASSERT can leave a test before acted is called, and destroying a thread that is
    // still joinable would end the program. The join may wait for the rest of the minute.
    ~WhenRead() {
        if (racer_.joinable()) racer_.join();
    }
    // Joining first is what makes the plain bool readable here without a lock. It can be called
    // once only, since a second join would throw.
    [[nodiscard]] bool acted() {
        racer_.join();
        return acted_;
    }

private:
    void race() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Lives outside the loop because the read and the close may arrive in different batches of
        // events. A close with no read before it does not count.
        bool read = false;
        for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
            pollfd ready{watch_.get(), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            // The remaining time is cut down to whole milliseconds, so the extra one avoids a wait
            // of zero that would spin near the deadline. A timeout or an interrupted poll goes
            // back to the loop, which checks the deadline again.
            if (::poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            // The bytes are read as inotify_event records below, so the buffer needs their
            // alignment.
            alignas(inotify_event) char events[4096];
            const ssize_t got = ::read(watch_.get(), events, sizeof events);
            // One read can return several records. If it fails, got is -1 and the loop is simply
            // not entered.
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                read = read || (event->mask & IN_ACCESS) != 0;
                // The flag is updated from this record before it is tested, so for FirstRead the
                // very record that reports the read triggers the action.
                if (read && (moment_ == Moment::FirstRead || (event->mask & IN_CLOSE_NOWRITE) != 0)) {
                    acted_ = act_();
                    return;
                }
                // Records vary in length: a fixed header, then len bytes of name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    Moment moment_;
    std::function<bool()> act_;
    UniqueFd watch_;
    bool acted_ = false;
    std::thread racer_;
};

void write_files(const path& folder, std::initializer_list<std::pair<const char*, const char*>> files) {
    for (const auto& [name, bytes] : files) write_file(folder / name, bytes);
}

// The scan of the folders, complete.
json::Value scanned(Hub& hub, const std::vector<path>& folders) {
    // The order matters: the answer is stored, the pick consumes it, and only then will a start on
    // those folders be accepted. The checks are EXPECTs because ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_EQ(hub.ask(dialog(folders)), json::Value({{"ok", nullptr}}));
    std::vector<std::string> roots;
    for (const auto& folder : folders) roots.push_back(folder.string());
    // The pick returns its folders sorted and without repeats, as the test below shows, so a
    // caller with several folders must pass them that way for this comparison to hold.
    EXPECT_EQ(hub.ask(call("pick_duplicate_scan_folders"))["ok"], json::Value(roots));
    EXPECT_TRUE(hub.ask(call("start_duplicate_scan", {{"roots", roots}})).contains("ok"));
    const json::Value status = hub.finished();
    EXPECT_EQ(status["phase"], "complete");
    return status;
}

TEST(DuplicatesInvoke, PickScanAndDeleteToTheTrash) {
    zelvo::testing::TempDir data;
    const path one = data / "one";
    const path two = data / "two";
    write_file(one / "a.bin", "the same bytes");
    write_file(two / "b.bin", "the same bytes");
    write_file(two / "other.bin", "other bytes");
    // The folder exists, so its refusal further down can only be about not having been picked.
    std::filesystem::create_directories(data / "unpicked");
    Hub hub(data);

    EXPECT_EQ(hub.ask(call("get_duplicate_scan_status"))["ok"],
              json::Value::parse(R"({"phase":"idle","scanId":0,"roots":[],"filesSeen":0,"bytesSeen":0,)"
                                 R"("truncated":false,"groups":[],"reclaimableTotalBytes":0,"error":null})"));
    EXPECT_EQ(hub.ask(call("start_duplicate_scan", {{"roots", {one.string()}}}))["err"],
              "só podes analisar pastas escolhidas no diálogo do Zelvo");
    // Given out of order and with a repeat, to show that the pick comes back as one, two.
    EXPECT_EQ(hub.ask(dialog({two, one, two})), json::Value({{"ok", nullptr}}));
    EXPECT_EQ(hub.ask(call("pick_duplicate_scan_folders"))["ok"], json::Value({one.string(), two.string()}));
    // A cancelled dialog keeps the earlier pick.
    EXPECT_EQ(hub.ask(R"({"dialog":null})"), json::Value({{"ok", nullptr}}));
    EXPECT_EQ(hub.ask(call("pick_duplicate_scan_folders"))["ok"], json::Value::array());
    EXPECT_EQ(hub.ask(call("start_duplicate_scan", {{"roots", {(data / "unpicked").string()}}}))["err"],
              "só podes analisar pastas escolhidas no diálogo do Zelvo");
    // One megabyte over the upper limit of 8192, on a folder that was picked, so the size is what
    // is refused.
    EXPECT_EQ(hub.ask(call("start_duplicate_scan", {{"roots", {one.string()}}, {"minimumFileMb", 8193}}))["err"],
              "o tamanho mínimo deve estar entre 0 e 8192 MB");

    // Starting on both folders works although the last dialog was cancelled, which proves that the
    // earlier pick is still in force. A null minimum is accepted like one left out.
    const json::Value started =
        hub.ask(call("start_duplicate_scan", {{"roots", {one.string(), two.string()}}, {"minimumFileMb", nullptr}}));
    EXPECT_EQ(started["ok"]["phase"], "walking");
    // The first id handed out, although three starts were refused before: a refusal uses up no id.
    EXPECT_EQ(started["ok"]["scanId"], 1);
    EXPECT_EQ(started["ok"]["roots"], json::Value({one.string(), two.string()}));
    const json::Value status = hub.finished();
    EXPECT_EQ(status["phase"], "complete");
    // All three files are counted, including other.bin, which has no duplicate.
    EXPECT_EQ(status["filesSeen"], 3);
    ASSERT_EQ(status["groups"].size(), 1u);
    EXPECT_EQ(status["groups"][0]["confirmation"], "byteIdentical");
    EXPECT_EQ(status["groups"][0]["files"][0]["path"], (one / "a.bin").string());
    // "the same bytes" has 14 bytes, and one of the two copies must stay, so 14 can be freed.
    EXPECT_EQ(status["reclaimableTotalBytes"], 14);

    // A path outside the groups does not fail the call: it is counted as requested and comes back
    // as skipped.
    EXPECT_EQ(hub.ask(call("delete_duplicate_files", {{"scanId", 1}, {"paths", {(one / "none").string()}}}))["ok"],
              json::Value::parse(R"({"requested":1,"deleted":0,"freedBytes":0,"skipped":[{"path":")" +
                                 (one / "none").string() +
                                 R"(","reason":"não pertence aos grupos verificados desta análise"}]})"));
    EXPECT_EQ(hub.ask(call("delete_duplicate_files", {{"scanId", 1}, {"paths", {(two / "b.bin").string()}}}))["ok"],
              json::Value::parse(R"({"requested":1,"deleted":1,"freedBytes":14,"skipped":[]})"));
    EXPECT_FALSE(std::filesystem::exists(two / "b.bin"));
    EXPECT_TRUE(std::filesystem::exists(data / "xdg-data/Trash/files/b.bin"));
    EXPECT_TRUE(std::filesystem::exists(data / "xdg-data/Trash/info/b.bin.trashinfo"));
    // Cancelling once the scan has ended changes nothing and just answers with the current status.
    // The group is gone because a.bin is its only file left.
    const json::Value after = hub.ask(call("cancel_duplicate_scan"))["ok"];
    EXPECT_EQ(after["phase"], "complete");
    EXPECT_EQ(after["groups"], json::Value::array());
    EXPECT_EQ(hub.ask(call("delete_duplicate_files", {{"scanId", -1}, {"paths", {"x"}}})).contains("err"), true);
    EXPECT_EQ(hub.session.finish(), 0);
}

// Two large sparse files take seconds to hash, long enough to stop them midway.
TEST(DuplicatesInvoke, TheQuickActionAndATaggedCancelStopARunningScan) {
    zelvo::testing::TempDir data;
    const path root = data / "big";
    std::filesystem::create_directories(root);
    // Each file is created empty and then stretched to 8 GiB, which takes almost no disk space.
    // Their sizes are equal, so neither can be ruled out as a duplicate without reading it.
    for (const char* name : {"a", "b"})
        std::filesystem::resize_file((write_file(root / name, ""), root / name), 8ULL << 30);
    Hub hub(data);
    ASSERT_EQ(hub.ask(dialog({root})), json::Value({{"ok", nullptr}}));
    ASSERT_EQ(hub.ask(call("pick_duplicate_scan_folders"))["ok"], json::Value({root.string()}));

    ASSERT_TRUE(hub.ask(call("start_duplicate_scan", {{"roots", {root.string()}}})).contains("ok"));
    const json::Value snapshot = hub.ask(call("get_shell_snapshot"))["ok"];
    json::Value entry;
    for (const auto& module : snapshot["modules"])
        if (module["id"] == "com.zelvo.duplicates") entry = module;
    ASSERT_EQ(entry["engineLoaded"], true) << entry.dump();
    EXPECT_EQ(entry["quickActions"],
              json::Value::parse(R"([{"id":"duplicates.cancel_scan","enabled":true,"active":true,"busy":false}])"));
    // The revision comes from the same snapshot that showed the action as enabled, so the request
    // refers to the state the caller actually saw.
    const json::Value quick =
        hub.ask(call("run_module_quick_action", {{"moduleId", "com.zelvo.duplicates"},
                                                 {"actionId", "duplicates.cancel_scan"},
                                                 {"expectedRevision", entry["runtimeRevision"]}}));
    EXPECT_EQ(quick["ok"],
              json::Value::parse(R"({"ok":true,"message":"A análise de duplicados está a parar em segurança."})"));
    // The reply above only says that the scan is stopping, so the final phase has to be waited
    // for.
    EXPECT_EQ(hub.finished()["phase"], "cancelled");

    // The folder needs no new pick, and the cancelled scan does not stand in the way of another
    // one.
    ASSERT_TRUE(hub.ask(call("start_duplicate_scan", {{"roots", {root.string()}}})).contains("ok"));
    // Sent with an id and read as a separate step, instead of through ask; the reply carries the
    // id back so that it can be matched to its request.
    hub.session.send(json::Value{{"id", 7}, {"cmd", "cancel_duplicate_scan"}, {"args", json::Value::object()}}.dump());
    const json::Value tagged = json::Value::parse(hub.session.next_reply());
    EXPECT_EQ(tagged["id"], 7);
    // The cancel answers at once with a status that is still running, and the scan ends
    // afterwards.
    EXPECT_THAT(tagged["ok"]["phase"].get<std::string>(), ::testing::AnyOf("walking", "hashing"));
    const json::Value cancelled = hub.finished();
    EXPECT_EQ(cancelled["phase"], "cancelled");
    EXPECT_EQ(cancelled["groups"], json::Value::array());
    EXPECT_EQ(hub.session.finish(), 0);
}

// A root of two groups: the small a1.txt and a2.txt, then b1.bin and b2.bin of 1 GiB, long
// enough to prove for another program to act meanwhile.
path two_groups(const zelvo::testing::TempDir& data) {
    const path root = data / "root";
    write_files(root, {{"a1.txt", "the same words"}, {"a2.txt", "the same words"}});
    // Equal in size and all zeros, so the two form a group. It is group 1 and the small text files
    // are group 2, the number a refusal below quotes.
    for (const char* name : {"b1.bin", "b2.bin"})
        std::filesystem::resize_file((write_file(root / name, ""), root / name), 1ULL << 30);
    return root;
}

// A file renamed onto a proved candidate while a later, large candidate is still being proved
// stays where it is, and only what went to the Trash counts as freed.
TEST(DuplicatesInvoke, AFileRenamedOntoAProvedCandidateIsNotTrashed) {
    zelvo::testing::TempDir data;
    const path root = two_groups(data);
    write_file(data / "saved.txt", "another program's save");
    Hub hub(data);
    ASSERT_EQ(scanned(hub, {root})["groups"].size(), 2u);

    // As an editor's atomic save would.
    WhenRead racer(root / "a2.txt", WhenRead::Moment::Closed,
                   [&] { return std::rename((data / "saved.txt").c_str(), (root / "a2.txt").c_str()) == 0; });
    // The order of the paths matters: a2.txt is proved first, and the gigabyte of b2.bin then
    // leaves time for the rename to land before anything is sent.
    const json::Value report =
        hub.ask(call("delete_duplicate_files",
                     {{"scanId", 1}, {"paths", {(root / "a2.txt").string(), (root / "b2.bin").string()}}}));
    ASSERT_TRUE(racer.acted());
    EXPECT_EQ(report["ok"]["deleted"], 1) << report.dump();
    // Exactly the size of b2.bin; the 14 bytes of a2.txt are not added, although its proof had
    // succeeded.
    EXPECT_EQ(report["ok"]["freedBytes"], 1ULL << 30);
    EXPECT_EQ(report["ok"]["skipped"],
              json::Value::parse(R"([{"path":")" + (root / "a2.txt").string() +
                                 R"(","reason":"o ficheiro mudou desde a análise; volta a analisar"}])"));
    EXPECT_EQ(zelvo::testing::read_text(root / "a2.txt"), "another program's save");
    EXPECT_FALSE(std::filesystem::exists(data / "xdg-data/Trash/files/a2.txt"));
    EXPECT_TRUE(std::filesystem::exists(data / "xdg-data/Trash/files/b2.bin"));
    EXPECT_EQ(hub.session.finish(), 0);
}

// A kept file edited in place while the deletion proves a later, large candidate no longer
// holds its group's content either: the request is refused whole.
TEST(DuplicatesInvoke, AKeptFileEditedWhileTheCandidatesAreProvedRefusesTheRequest) {
    zelvo::testing::TempDir data;
    const path root = two_groups(data);
    Hub hub(data);
    ASSERT_EQ(scanned(hub, {root})["groups"].size(), 2u);

    // By the time b2.bin is first read, a2.txt, named before it in the request, has been proved.
    // The edit therefore hits the kept a1.txt after its group looked settled.
    WhenRead racer(root / "b2.bin", WhenRead::Moment::FirstRead, [&] {
        // The stream is a temporary that closes at the end of the statement, so the new text has
        // been written out before the action reports success.
        std::ofstream(root / "a1.txt", std::ios::app) << " and then some";
        return true;
    });
    const json::Value refused =
        hub.ask(call("delete_duplicate_files",
                     {{"scanId", 1}, {"paths", {(root / "a2.txt").string(), (root / "b2.bin").string()}}}));
    ASSERT_TRUE(racer.acted());
    ASSERT_TRUE(refused.contains("err")) << refused.dump();
    // The refusal names group 2, the one that lost its kept file. Group 1 still had b1.bin, yet
    // b2.bin is not sent either.
    EXPECT_EQ(refused["err"],
              "o grupo 2 ficaria sem nenhum dos seus ficheiros; deixa pelo menos um deles fora da eliminação (nada foi "
              "enviado para o Lixo)")
        << refused.dump();
    EXPECT_EQ(zelvo::testing::read_text(root / "a2.txt"), "the same words");
    EXPECT_TRUE(std::filesystem::exists(root / "b2.bin"));
    EXPECT_EQ(hub.session.finish(), 0);
}

// A kept file edited in place since the scan no longer holds the group's content, so the
// group's other copy stays out of the Trash.
TEST(DuplicatesInvoke, AKeptFileEditedSinceTheScanKeepsTheOtherCopy) {
    zelvo::testing::TempDir data;
    const path root = data / "root";
    write_files(root, {{"kept.txt", "the scanned words"}, {"copy.txt", "the scanned words"}});
    Hub hub(data);
    ASSERT_EQ(scanned(hub, {root})["groups"].size(), 1u);

    // Both texts are 17 bytes long, so the size alone would not show that the kept file has
    // changed.
    zelvo::testing::write_text(root / "kept.txt", "THE EDITED WORDS!");
    // The requested copy.txt is itself unchanged. What refuses the call is that kept.txt, the only
    // file outside the request, no longer counts as one of the group.
    EXPECT_EQ(
        hub.ask(call("delete_duplicate_files", {{"scanId", 1}, {"paths", {(root / "copy.txt").string()}}}))["err"],
        "o grupo 1 ficaria sem nenhum dos seus ficheiros; deixa pelo menos um deles fora da eliminação (nada foi "
        "enviado para o Lixo)");
    EXPECT_EQ(zelvo::testing::read_text(root / "copy.txt"), "the scanned words");
    EXPECT_EQ(hub.session.finish(), 0);
}

}  // namespace
}  // namespace zelvo::duplicates
