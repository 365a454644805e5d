// Saves of the house killed at every step of the store's writes: a reopened inventory holds
// every acknowledged save, and the one under way either whole or not at all.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/house/house_items.hpp"
#include "apps/house/house_state.hpp"
#include "core/faults.hpp"
#include "house_fixtures.hpp"

namespace zelvo::apps::house {
namespace {

namespace fs = std::filesystem;
using faults::FsOp;
using Inventory = std::vector<std::pair<std::string, std::string>>;  // id and name, in stored order

constexpr std::size_t seeded_items = 8;
constexpr int saves = 60;

// Every sixth save removes the item that the save three before it made.
bool removes(int n) { return n % 6 == 5; }
constexpr int made_before_removal = 3;

// The nth save unless it removes: every sixth from the third a new item, the others an edit of one
// of the seeded items.
SaveItemRequest nth_save(int n, std::uint64_t revision) {
    SaveItemRequest request{.revision = revision, .item = {}, .now_ms = 1000 + static_cast<std::uint64_t>(n)};
    request.item.notes = "Guardar a fatura e o manual na gaveta de cima.";
    if (n % 6 == 2) {
        request.item.name = fmt::format("novo {}", n);
    } else {
        request.item.id = fmt::format("item-{}", n % seeded_items);
        request.item.name = fmt::format("editado {}", n);
    }
    return request;
}

// In the child: opens the inventory and saves one item after another, writing "<id>\t<name>\n"
// to `acks` once each save has returned ("<id>\t\n" for a removal).
[[noreturn]] void save_one_after_another(const fs::path& data, int acks) {
    HouseState state(data, std::make_shared<platform::FakeEnvironment>());
    const auto opened = open_house(state, {CivilDate()});
    if (!opened) ::_exit(2);
    std::uint64_t revision = opened->revision;
    std::vector<std::string> ids;  // of the item each save saved or removed
    for (int n = 0; n < saves; ++n) {
        if (removes(n)) {
            const std::string id = ids[static_cast<std::size_t>(n - made_before_removal)];
            const auto removed = delete_item(state, {revision, id, InternalCopyDisposal::KeepInternalCopies});
            if (!removed) ::_exit(5);
            revision = removed->snapshot.revision;
            ids.push_back(id);
            const std::string ack = id + "\t\n";
            if (::write(acks, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) ::_exit(4);
            continue;
        }
        const SaveItemRequest request = nth_save(n, revision);
        const auto saved = save_item(state, request);
        if (!saved) ::_exit(3);
        revision = saved->revision;
        std::string id = request.item.id.value_or("");
        for (const ItemSummary& item : saved->items)
            if (item.name == request.item.name) id = item.id;
        ids.push_back(id);
        const std::string ack = id + "\t" + request.item.name + "\n";
        if (::write(acks, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) ::_exit(4);
    }
    ::_exit(0);
}

Inventory acknowledged(int acks) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(acks, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    Inventory saved;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t tab = text.find('\t', at);
        const std::size_t end = text.find('\n', tab);
        saved.emplace_back(text.substr(at, tab - at), text.substr(tab + 1, end - tab - 1));
        at = end + 1;
    }
    return saved;
}

// The inventory once `saved` are applied to the seeded one, in order (an empty name removes).
Inventory applied(Inventory inventory, const Inventory& saved) {
    for (const auto& [id, name] : saved) {
        const auto found = std::ranges::find(inventory, id, &std::pair<std::string, std::string>::first);
        if (name.empty()) {
            if (found != inventory.end()) inventory.erase(found);
        } else if (found == inventory.end()) {
            inventory.emplace_back(id, name);
        } else {
            found->second = name;
        }
    }
    return inventory;
}

Inventory reopened(const fs::path& data) {
    HouseState state(data, std::make_shared<platform::FakeEnvironment>());
    const auto opened = open_house(state, {CivilDate()});
    EXPECT_TRUE(opened.has_value());
    if (!opened) return {};
    EXPECT_EQ(opened->undecodable_records, 0u);
    Inventory inventory;
    for (const ItemSummary& item : opened->items) inventory.emplace_back(item.id, item.name);
    return inventory;
}

TEST(HouseCrash, AKilledSaveLosesNothingAcknowledgedAndMixesNothing) {
    // The nth call of each file operation in the child, counted from its open: in the appends to
    // the journal, in the journal's first write, and in the whole writes once it has grown.
    const struct {
        FsOp op;
        std::uint64_t nth;
    } kills[] = {
        {FsOp::Write, 1},  {FsOp::Write, 2},  {FsOp::Write, 7},  {FsOp::Write, 15}, {FsOp::Write, 20},
        {FsOp::Write, 26}, {FsOp::Write, 33}, {FsOp::Fsync, 1},  {FsOp::Fsync, 4},  {FsOp::Fsync, 11},
        {FsOp::Fsync, 19}, {FsOp::Fsync, 24}, {FsOp::Fsync, 30}, {FsOp::Rename, 1}, {FsOp::Rename, 2},
        {FsOp::Rename, 3}, {FsOp::Remove, 1}, {FsOp::Remove, 2}, {FsOp::Open, 12},  {FsOp::Open, 40},
    };
    const faults::Scope planted;
    for (const auto& kill : kills) {
        SCOPED_TRACE(fmt::format("killed before {} {}", faults::point_of(kill.op), kill.nth));
        const zelvo::testing::TempDir data;
        Inventory seeded;
        {
            std::vector<json::Value> items;
            for (std::size_t i = 0; i < seeded_items; ++i) {
                const HouseItem item{.id = fmt::format("item-{}", i), .name = fmt::format("objeto {}", i)};
                items.push_back(to_record_value(item));
                seeded.emplace_back(item.id, item.name);
            }
            HouseState seeding(data.path(), std::make_shared<platform::FakeEnvironment>());
            ASSERT_TRUE(seeding.record_store().save_collection("items", 0, std::move(items)).has_value());
        }
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            faults::run_before_call(faults::point_of(kill.op), kill.nth, [] { ::raise(SIGSTOP); });
            save_one_after_another(data.path(), acks[1]);
        }
        ::close(acks[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        const bool stopped = WIFSTOPPED(status);
        EXPECT_TRUE(stopped) << "the child ended before that call, status " << status;
        if (stopped) {
            ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        const Inventory saved = acknowledged(acks[0]);
        ::close(acks[0]);
        const Inventory before = applied(seeded, saved);
        const Inventory stored = reopened(data.path());
        if (stored == before || saved.size() == static_cast<std::size_t>(saves)) {
            EXPECT_EQ(stored, before);
            continue;
        }
        // The save under way, whole: an edit in its place, a new item after the others, a removal.
        const int n = static_cast<int>(saved.size());
        const SaveItemRequest under_way = nth_save(n, 0);
        Inventory after = before;
        if (removes(n)) after = applied(before, {{saved[static_cast<std::size_t>(n - made_before_removal)].first, ""}});
        else if (under_way.item.id) after = applied(before, {{*under_way.item.id, under_way.item.name}});
        else if (stored.size() == before.size() + 1) after.push_back({stored.back().first, under_way.item.name});
        EXPECT_EQ(stored, after) << saved.size() << " saves acknowledged";
    }
}

}  // namespace
}  // namespace zelvo::apps::house
