// Remembered devices, revoking a paired device and the proven combinations: the marks on the
// sessions' devices, the limit of 32 names, the stored list across a restart with records
// that do not read, and the append-only coverage.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/link/link_fixture.hpp"
#include "apps/link/link_test_face.hpp"
#include "core/json.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::link::testing {
namespace {

// The one refusal for an id that matches nothing, whether it names a paired device or a remembered
// record.
constexpr std::string_view device_gone = "This device is no longer connected to this session.";

// Gives each test one open session and helpers that pair into it or write to the store beneath the
// state. The session can be opened in a member initialiser because the base class, with its state
// and hub, is already built by then.
class LinkTrustedTest : public LinkStateTest {
protected:
    OpenedSession session = open();

    PairedDevice pair(const std::string& name) { return pair_in(session, name); }

    // The code is reopened first, since a pairing uses it up. ASSERT cannot be used in a function
    // that returns a value, so a refused pairing is recorded as a failure and an empty device goes
    // back to the test.
    PairedDevice pair_in(const OpenedSession& in, const std::string& name) {
        hub->reopen_code_for_test(in.session_id);
        const auto paired = state.pair_device(in.session_id, in.code, name);
        EXPECT_TRUE(paired.has_value()) << refusal(paired);
        return paired ? paired->device : PairedDevice{};
    }

    // Looks only at the first listed session, and answers an empty list both when the listing is
    // refused and when no session is open.
    std::vector<PairedDevice> devices() {
        const auto listed = state.sessions();
        return listed && !listed->empty() ? listed->front().devices : std::vector<PairedDevice>{};
    }

    // The revision goes up by one with each save, so the tests use it to tell whether a call wrote
    // the collection, even when the records look the same.
    std::uint64_t revision(std::string_view collection) const {
        return state.store().load_collection(collection).value().revision;
    }

    // Saves over the current revision, as the store asks for the one being replaced. The state is
    // not told: a list it has already read stays as it was until it is reloaded. A failed ASSERT
    // leaves this helper only, and the test goes on.
    void store(std::string_view collection, std::vector<json::Value> records) const {
        ASSERT_TRUE(state.store().save_collection(collection, revision(collection), std::move(records)).has_value());
    }
};

TEST_F(LinkTrustedTest, RememberingMarksTheDeviceAndAKnownNameAnswersItsOwnEntry) {
    EXPECT_EQ(refusal(state.remember_device(std::string(32, 'f'))), device_gone);
    // Three devices with ids of their own: two share a name exactly and the third differs from
    // them only in case.
    const PairedDevice ana = pair("Ana");
    const PairedDevice ana_again = pair("Ana");
    const PairedDevice lower = pair("ana");
    // The record outlives the process: it is dated by the wall clock, not the link clock.
    link_clock->set_ms(700);
    // The link clock reads 700 and the wall clock a far larger value, so a date taken from the
    // wrong one shows at once.
    wall_clock->set_ms(1'767'323'045'700);

    const auto first = state.remember_device(ana.device_id);
    ASSERT_TRUE(first.has_value()) << refusal(first);
    EXPECT_TRUE(std::regex_match(first->record_id, std::regex("[0-9a-f]{16}")));
    EXPECT_EQ(first->display_name, "Ana");
    EXPECT_EQ(first->first_seen_ms, 1'767'323'045'700U);
    EXPECT_EQ(first->notice,
              "Remembering a device only saves the name. You still need to start a session and enter "
              "the code to connect again.");
    EXPECT_EQ(revision("trusted"), 1U);

    // Another device under the same name answers the entry as it is and marks nothing, but
    // the list is written again.
    wall_clock->set_ms(1'767'323'045'900);
    // The whole answer is compared, so the date must still be the one ending in 700 although the
    // wall clock now ends in 900.
    EXPECT_EQ(state.remember_device(ana_again.device_id), first);
    EXPECT_EQ(revision("trusted"), 2U);
    // Both devices are called "Ana", but the mark goes to the id that was remembered, not to the
    // others already paired under that name.
    for (const PairedDevice& device : devices())
        EXPECT_EQ(device.remembered, device.device_id == ana.device_id) << device.display_name;

    // Names differing in case are two devices; a later pairing under a remembered name is marked.
    const auto second = state.remember_device(lower.device_id);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->record_id, first->record_id);
    // A third device pairs as "ana" and is marked from the start, because the pairing looks its
    // name up in the remembered list.
    EXPECT_TRUE(pair("ana").remembered);
    ASSERT_EQ(state.trusted_devices().size(), 2U);

    // The notice is never stored.
    const auto stored = state.store().load_collection("trusted").value();
    EXPECT_EQ(stored.records.size(), 2U);
    // Three fields and no notice. The date is still the first one, although the list was written
    // again after it.
    EXPECT_EQ(stored.records[0],
              json::Value::object(
                  {{"displayName", "Ana"}, {"firstSeenMs", 1'767'323'045'700}, {"recordId", first->record_id}}));
}

TEST_F(LinkTrustedTest, TheThirtyThirdNameIsRefusedWhileAKnownOneIsStillAnswered) {
    // A session holds at most 16 devices.
    const std::vector<OpenedSession> sessions = {session, open(), open()};
    std::vector<PairedDevice> paired;
    // Taking the sessions in turn puts 11 of the 33 devices in each, below the 16 that one can
    // hold.
    for (int index = 0; index < 33; ++index)
        paired.push_back(pair_in(sessions[index % 3], "Telemóvel " + std::to_string(index)));
    for (int index = 0; index < 32; ++index) ASSERT_TRUE(state.remember_device(paired[index].device_id).has_value());
    const auto refused = state.remember_device(paired[32].device_id);
    ASSERT_FALSE(refused.has_value());
    // The refused name is counted in, so 32 remembered plus one gives 33 against 32.
    EXPECT_EQ(refused.error(), LinkError::too_many(33, 32));
    EXPECT_EQ(text_of(refused.error()), "Zelvo Link processes a maximum of 32 items at a time.");
    // A name already in the list is looked up before the limit counts, so a full list still
    // answers it with its own entry.
    const auto known = state.remember_device(paired[5].device_id);
    ASSERT_TRUE(known.has_value()) << refusal(known);
    EXPECT_EQ(known->display_name, "Telemóvel 5");
    EXPECT_EQ(state.trusted_devices().size(), 32U);
}

TEST_F(LinkTrustedTest, AfterARestartTheStoredListIsReadStrictlyAndKeptByTheNextRemember) {
    // Stored objects keep their keys sorted.
    const json::Value unreadable = json::Value::object({{"displayName", "Rui"}, {"recordId", "bad1"}});
    // Two shapes read: an object with exactly the three keys, and an array of id, name and date.
    // The other five fail on a missing date, an extra key, a negative date, a fractional date and
    // an array one item short.
    store("trusted",
          {
              json::Value::object({{"recordId", "a1"}, {"displayName", "\u202EAna"}, {"firstSeenMs", 5}}),
              json::Value::array({"b2", "Bia", 6}),
              unreadable,
              json::Value::object({{"recordId", "c3"}, {"displayName", "Caio"}, {"firstSeenMs", 7}, {"x", 1}}),
              json::Value::object({{"recordId", "d4"}, {"displayName", "Dora"}, {"firstSeenMs", -1}}),
              json::Value::object({{"recordId", "e5"}, {"displayName", "Eva"}, {"firstSeenMs", 1.5}}),
              json::Value::array({"f6", "Fábio"}),
          });
    // This state has never listed the devices: remembering reads them first.
    const auto remembered = state.remember_device(pair("Gil").device_id);
    ASSERT_TRUE(remembered.has_value()) << refusal(remembered);
    // Reads the list back from the store, so the names below come from what was written and not
    // from what the state had in memory.
    ASSERT_TRUE(state.reload_trusted_devices().has_value());
    std::vector<std::string> names;
    std::vector<std::uint64_t> dates;
    for (const TrustedDevice& device : state.trusted_devices()) {
        names.push_back(device.display_name);
        dates.push_back(device.first_seen_ms);
    }
    // A bidi control a stored name held is not shown.
    EXPECT_EQ(names, (std::vector<std::string>{"Ana", "Bia", "Gil"}));
    // Records an earlier run dated by its own link clock keep their values beside a wall-clock date.
    EXPECT_EQ(dates, (std::vector<std::uint64_t>{5, 6, wall_clock->now_ms()}));
    // What does not read is carried over unchanged.
    const auto stored = state.store().load_collection("trusted").value().records;
    // Seven records were stored and Gil makes eight: two that read, five that do not, and the new
    // one. Writing back only the readable ones would leave three.
    EXPECT_EQ(stored.size(), 8U);
    EXPECT_NE(std::ranges::find(stored, unreadable), stored.end());

    // Forgetting goes by the record id, as in "a1", and not by a name or by the id of a paired
    // device.
    EXPECT_EQ(refusal(state.forget_device("zz")), device_gone);
    ASSERT_TRUE(state.forget_device("a1").has_value());
    names.clear();
    for (const TrustedDevice& device : state.trusted_devices()) names.push_back(device.display_name);
    EXPECT_EQ(names, (std::vector<std::string>{"Bia", "Gil"}));
}

TEST_F(LinkTrustedTest, ForgettingRemovesEveryEntryOfTheIdAndKeepsTheMarks) {
    // Two of the three entries share the id "a1" under different names, so removing just the first
    // match would leave "Ana outra" behind.
    store("trusted", {json::Value::array({"a1", "Ana", 1}), json::Value::array({"b2", "Bia", 2}),
                      json::Value::array({"a1", "Ana outra", 3})});
    ASSERT_TRUE(state.reload_trusted_devices().has_value());
    const PairedDevice ana = pair("Ana");
    // The mark is set while the name is still remembered. It has to be there now for the later
    // check, that forgetting leaves it alone, to mean anything.
    ASSERT_TRUE(ana.remembered);
    ASSERT_TRUE(state.forget_device("a1").has_value());
    // Reloading shows that both entries are gone from the store as well as from memory.
    ASSERT_TRUE(state.reload_trusted_devices().has_value());
    ASSERT_EQ(state.trusted_devices().size(), 1U);
    EXPECT_EQ(state.trusted_devices()[0].record_id, "b2");
    EXPECT_TRUE(devices()[0].remembered);
    EXPECT_EQ(refusal(state.forget_device("a1")), device_gone);
}

TEST_F(LinkTrustedTest, RevokingTakesTheTokenAndTheDeviceButLeavesTheSessionAndTheName) {
    const PairedDevice ana = pair("Ana");
    const PairedDevice bia = pair("Bia");
    ASSERT_TRUE(state.remember_device(ana.device_id).has_value());
    // Revoking goes by the device id and touches only this pairing: Bia, the session and the
    // remembered name all stay.
    ASSERT_TRUE(state.revoke_device(ana.device_id).has_value());
    const auto left = devices();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].device_id, bia.device_id);
    EXPECT_EQ(state.sessions()->size(), 1U);
    EXPECT_EQ(state.trusted_devices().size(), 1U);
    EXPECT_EQ(refusal(state.revoke_device(ana.device_id)), device_gone);
    // Once revoked, the id cannot be remembered either, although its name is still in the list.
    EXPECT_EQ(refusal(state.remember_device(ana.device_id)), device_gone);
}

TEST_F(LinkTrustedTest, RevokingAbandonsTheDevicesInboundTransfersFirst) {
    const PairedDevice ana = pair("Ana");
    const auto partial = [&](int id) { return data / ("partial-" + std::to_string(id)); };
    // Transfers 3 and 9 belong to Ana and 5 to another device, so the checks can tell abandoning
    // one device's files from abandoning them all.
    for (const int id : {3, 5, 9}) {
        zelvo::testing::write_text(partial(id), "half");
        TransferRegistryTestFace::arrive(state, {.transfer_id = static_cast<std::uint64_t>(id),
                                                 .device_id = id == 5 ? "other" : ana.device_id,
                                                 .name = "foto.jpg",
                                                 .partial_path = partial(id),
                                                 .expected_bytes = 10,
                                                 .received_bytes = 4});
    }
    ASSERT_TRUE(state.revoke_device(ana.device_id).has_value());
    EXPECT_EQ(state.transfers().inbound_ids_for_device(ana.device_id), std::vector<std::uint64_t>{});
    EXPECT_FALSE(std::filesystem::exists(partial(3)));
    EXPECT_FALSE(std::filesystem::exists(partial(9)));
    EXPECT_TRUE(std::filesystem::exists(partial(5)));

    // A device no session holds any more still loses its transfers before the refusal.
    TransferRegistryTestFace::arrive(state, {.transfer_id = 11, .device_id = ana.device_id, .expected_bytes = 1});
    // The device was revoked above, so the call is refused, yet transfer 11 is gone afterwards.
    // The transfers must be dropped before the device is looked up, or an early refusal would
    // leave them behind.
    EXPECT_EQ(refusal(state.revoke_device(ana.device_id)), device_gone);
    EXPECT_EQ(state.transfers().inbound_ids_for_device(ana.device_id), std::vector<std::uint64_t>{});
}

TEST_F(LinkTrustedTest, CoverageIsAppendedAsGivenAndKeepsWhatDoesNotRead) {
    const auto empty = state.coverage();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->proven.empty());
    EXPECT_EQ(empty->guarantees.size(), 5U);
    EXPECT_EQ(empty->honest_statement, zelvo::testing::english_key("backend.text.linkSessions.aindaNaoFoiComprovada"));

    const json::Value unreadable = json::Value::array({"android", "14"});
    // Stored before the first combination is recorded, so both appends have to carry along a
    // record that they cannot read.
    store("coverage", {unreadable});
    // The empty platform and network are deliberate: they must come back empty, not refused or
    // filled in.
    const RecordCombinationRequest combination{.platform = "",
                                               .os_version = "17.2",
                                               .browser = "safari",
                                               .network = "",
                                               .fingerprint_matched = true,
                                               .file_sent_both_ways = false};
    // Should not show in the report, as combinations are dated by the wall clock.
    link_clock->set_ms(40);
    ASSERT_TRUE(state.record_combination(combination).has_value());
    // One millisecond tells the two records apart. The combination is the same, and it is still
    // listed twice instead of being merged.
    wall_clock->advance_ms(1);
    const auto report = state.record_combination(combination);
    ASSERT_TRUE(report.has_value()) << refusal(report);
    const ProvenCombination first{"", "17.2", "safari", "", true, false, 1'767'323'045'000};
    ProvenCombination second = first;
    second.recorded_ms = 1'767'323'045'001;
    EXPECT_EQ(report->proven, (std::vector<ProvenCombination>{first, second}));
    EXPECT_EQ(report->guarantees, empty->guarantees);
    EXPECT_EQ(report->honest_statement, empty->honest_statement);
    const auto stored = state.store().load_collection("coverage").value();
    // One save by the test and one for each of the two recorded combinations make revision 3.
    EXPECT_EQ(stored.revision, 3U);
    // New records go behind the old ones, so the unreadable one is still first.
    EXPECT_EQ(stored.records.front(), unreadable);
}

}  // namespace
}  // namespace zelvo::apps::link::testing
