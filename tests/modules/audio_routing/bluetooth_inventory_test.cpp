// The Bluetooth audio inventory on the simulated machine: each way the asynchronous query can
// end, on a manual clock, the device limit, and how records merge and match the endpoints.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/audio_routing/bluetooth_inventory.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_routing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using platform::AsyncStatus;
using platform::AudioCallError;
using platform::BluetoothDeviceRecord;
using platform::Guid128;
using platform::SimBluetoothScript;
using YNU = YesNoUnknown;

// Ends the expected message of the rows in which the operation was given up without a terminal
// status.
constexpr std::string_view abandoned =
    "cancellation was requested but no terminal state was observed; the operation was abandoned without Close and "
    "its final outcome is unknown";
// The scripted failures share this one fault. It has a description, so its number does not appear
// in denied_text.
const AudioCallError denied{"step", "Access is denied.", 0x80070005};
const std::string denied_text = "step: Access is denied.";

// A clock the inventory's pauses move; the test reads how long the waits took.
struct ManualTiming {
    // Starts at 0, so now_ms() after a run is the whole time waited.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
    // The pause moves the clock instead of sleeping, so a deadline of seconds passes at once. The
    // lambda holds its own shared_ptr and no reference to this struct, so a copy of timing still
    // drives the same clock. clock is declared first because timing is initialised from it.
    WaitTiming timing{clock, [clock = clock](std::chrono::milliseconds wait) {
                          clock->advance_ms(static_cast<std::uint64_t>(wait.count()));
                      }};
};

// An empty optional leaves the property out of the record. That differs from false: the inventory
// takes a missing property as unknown, not as no.
BluetoothDeviceRecord device(std::string id, std::string name, std::optional<bool> paired,
                             std::optional<bool> connected, std::optional<Guid128> container) {
    BluetoothDeviceRecord record{std::move(id), std::move(name), {}};
    if (paired) record.properties["System.Devices.Aep.IsPaired"] = *paired;
    if (connected) record.properties["System.Devices.Aep.IsConnected"] = *connected;
    if (container) record.properties["System.Devices.Aep.ContainerId"] = *container;
    return record;
}

// The same 128 bits appear in three spellings: two numbers here, a braced upper-case text for the
// endpoint, and plain lower-case hex in headset_key. Device and endpoint match by value, not by
// how the text is written.
constexpr Guid128 headset{0x0123456789abcdefULL, 0x0011223344556677ULL};
const std::u16string headset_text = u"{01234567-89AB-CDEF-0011-223344556677}";

TopologyEndpoint endpoint(std::string id) {
    TopologyEndpoint endpoint;
    endpoint.id = std::move(id);
    endpoint.name = endpoint.id;
    return endpoint;
}

// Two endpoints, of which bt shares the headset's container and spk is given none. Member order
// counts: port is created from system, so system has to be initialised before it.
struct Machine {
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    std::unique_ptr<platform::BluetoothInventoryPort> port = system->bluetooth_port();
    std::vector<TopologyEndpoint> endpoints = {endpoint("spk"), endpoint("bt")};
    Machine() { system->set_container_id("bt", headset_text); }
    // Without an argument a default WaitTiming is used, which suits queries that end by
    // themselves; the table of endings passes the manual one.
    std::expected<BluetoothInventoryResult, std::string> run(const WaitTiming& timing = {}) {
        return run_bluetooth_audio_inventory(*port, endpoints, timing);
    }
};

// A failure during clean-up does not replace the first one; the texts are joined. With status
// Error and a failing Close, the terminal status comes first and the Close error after it. A Close
// error alone is enough to turn a completed query into a failure.
TEST(BluetoothInventory, EachWayTheQueryEndsOnTheManualClock) {
    const struct {
        const char* name;
        // Fields a row leaves out keep the simulation's defaults, under which the query completes
        // at once and finds no devices.
        SimBluetoothScript script;
        std::expected<std::size_t, std::string> expected;  // devices, or the failure
        // The deadline is 3000 ms, and after the cancel request up to 250 ms more go into waiting
        // for a terminal status. A query that never answers therefore takes 3250, also when the
        // cancel call itself fails. Where the cancellation brings a status at once, the run stops
        // at 3000.
        std::uint64_t waited_ms;
        // One where the operation had started but gave no terminal status by itself, none where it
        // had ended or never began. A second request for the same operation would show up here.
        std::size_t cancellations;
    } cases[] = {
        {"completes at once", {}, 0u, 0, 0},
        {"never completes",
         {.completion_delay = std::nullopt},
         std::unexpected("Bluetooth inventory exceeded its deadline and cancellation was requested; " +
                         std::string(abandoned)),
         3250,
         1},
        {"completes late, after the cancellation",
         {.completion_delay = std::nullopt, .status_after_cancel = AsyncStatus::Completed},
         std::unexpected(std::string("Bluetooth inventory exceeded its deadline and cancellation was requested")),
         3000,
         1},
        {"cancelled late",
         {.completion_delay = std::nullopt, .status_after_cancel = AsyncStatus::Canceled},
         std::unexpected(std::string("Bluetooth inventory exceeded its deadline and cancellation was requested; "
                                     "terminal cleanup reported: Bluetooth inventory ended with terminal status "
                                     "Canceled")),
         3000,
         1},
        {"late, and its clean-up fails",
         {.results_fault = denied, .completion_delay = std::nullopt, .status_after_cancel = AsyncStatus::Canceled},
         std::unexpected("Bluetooth inventory exceeded its deadline and cancellation was requested; terminal cleanup "
                         "reported: Bluetooth inventory ended with terminal status Canceled; GetResults reported: " +
                         denied_text),
         3000,
         1},
        {"cancellation answers a non-terminal status",
         {.completion_delay = std::nullopt, .status_after_cancel = AsyncStatus::Started},
         std::unexpected("Bluetooth inventory exceeded its deadline; cancellation returned a non-terminal status: "
                         "Started; " +
                         std::string(abandoned)),
         3000,
         1},
        {"cancellation fails",
         {.cancel_fault = denied, .completion_delay = std::nullopt},
         std::unexpected("Bluetooth inventory exceeded its deadline and cancellation was requested; cancel failed: " +
                         denied_text + "; " + std::string(abandoned)),
         3250,
         1},
        {"reports Started",
         {.status = AsyncStatus::Started},
         std::unexpected("Bluetooth inventory completion reported a non-terminal status: Started; " +
                         std::string(abandoned)),
         0,
         1},
        {"handler released unused",
         {.drops_handler = true},
         std::unexpected("Bluetooth inventory completion ended without a terminal status; " + std::string(abandoned)),
         0,
         1},
        {"registration refused",
         {.registration_fault = denied},
         std::unexpected("could not register Bluetooth inventory completion: " + denied_text + "; " +
                         std::string(abandoned)),
         0,
         1},
        {"ends in Error, Close fails",
         {.close_fault = denied, .status = AsyncStatus::Error},
         std::unexpected("Bluetooth inventory ended with terminal status Error; Close reported: " + denied_text),
         0,
         0},
        {"completes, Close fails",
         {.close_fault = denied},
         std::unexpected("Bluetooth inventory completed but its operation did not close: " + denied_text),
         0,
         0},
        {"completes, results and Close fail",
         {.results_fault = denied, .close_fault = denied},
         std::unexpected(denied_text + "; Bluetooth inventory close also failed: " + denied_text),
         0,
         0},
        {"apartment refused",
         {.apartment_fault = denied},
         std::unexpected("could not initialise the Bluetooth inventory apartment: " + denied_text),
         0,
         0},
        {"query refused",
         {.start_fault = denied},
         std::unexpected("could not start Bluetooth inventory: " + denied_text),
         0,
         0},
        {"size unreadable",
         {.size_fault = denied},
         std::unexpected("could not size Bluetooth inventory: " + denied_text),
         0,
         0},
        {"no endpoint enumerator",
         {.enumerator_fault = denied},
         std::unexpected("could not create the audio endpoint enumerator: " + denied_text),
         0,
         0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Machine machine;
        machine.system->script_bluetooth(row.script);
        // The waited time is read as an absolute value, so each row needs a clock that starts at
        // 0.
        const ManualTiming manual;
        const auto result = machine.run(manual.timing);
        // Asks whether the row holds a value, not what the value is: the first row expects success
        // with 0 devices.
        if (row.expected) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(result->devices.size(), *row.expected);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), row.expected.error());
        }
        // Checked for successes and failures alike, so a row cannot pass with the right message
        // after the wrong wait.
        EXPECT_EQ(manual.clock->now_ms(), row.waited_ms);
        EXPECT_EQ(machine.system->bluetooth_cancellations(), row.cancellations);
    }
}

TEST(BluetoothInventory, ACompletionOnAnotherThreadIsWaitedFor) {
    Machine machine;
    // run() gets no manual clock here, so the 30 ms pass in real time. The record has the
    // container of bt, which is why the device counts as active for audio.
    machine.system->script_bluetooth(
        {.completion_delay = 30ms, .records = {device("a", "Headset", true, true, headset)}});
    const auto result = machine.run();
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(result->devices.size(), 1u);
    EXPECT_EQ(result->devices[0].active_for_audio, YNU::Yes);
}

TEST(BluetoothInventory, SixtyFourRecordsAreReadAndSixtyFiveAreRefused) {
    for (const std::size_t count : {64u, 65u}) {
        Machine machine;
        SimBluetoothScript script;
        // The containers differ because records that share one merge into a single device, and the
        // count would fall. Paired is true because a device that is neither paired, connected nor
        // playing is left out.
        for (std::size_t index = 0; index < count; ++index)
            script.records.emplace_back(device("id" + std::to_string(index), "Device", true, false,
                                               Guid128{0, static_cast<std::uint64_t>(index)}));
        machine.system->script_bluetooth(script);
        const auto result = machine.run();
        if (count == 64) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(result->devices.size(), 64u);
        } else {
            // One record too many fails the whole inventory; it is not cut down to 64 devices and
            // marked as partial.
            EXPECT_EQ(result.error(), "the Bluetooth inventory exceeded its compiled device limit");
        }
    }
}

// The part of a device that the table compares. The defaulted equality lets whole vectors be
// checked at once, order included.
struct Listed {
    std::string key;
    std::string name;
    YNU paired;
    YNU connected;
    YNU active;
    friend bool operator==(const Listed&, const Listed&) = default;
};

std::vector<Listed> listed(const BluetoothInventoryResult& result) {
    std::vector<Listed> out;
    for (const auto& d : result.devices)
        out.push_back({d.device_key, d.display_name, d.paired, d.connected, d.active_for_audio});
    return out;
}

// A container key is the 128-bit value in hex without braces or dashes. A device that has no
// container is keyed by its own id under the prefix association-endpoint: instead.
const std::string headset_key = "container:0123456789abcdef0011223344556677";

// Records with the same container become one device. A yes from one of them wins, so false and
// true give Yes; without a yes an unknown outranks a no, so false and a missing value give
// Unknown. Active is Yes when an endpoint has the device's container.
TEST(BluetoothInventory, RecordsMergeByContainerAndGapsMakeTheInventoryPartial) {
    BluetoothDeviceRecord mistyped = device("keyboard", "Keyboard", std::nullopt, true, Guid128{0, 9});
    // A text where a yes or no belongs is read as unknown and makes the inventory partial. The
    // device is still listed because it is connected.
    mistyped.properties["System.Devices.Aep.IsPaired"] = std::string("yes");
    const struct {
        const char* name;
        // An element can itself be an error, which stands for a record that could not be read; the
        // other records are still listed.
        std::vector<std::expected<BluetoothDeviceRecord, AudioCallError>> records;
        // Holds three cases: empty keeps the headset container set by Machine, a text replaces it,
        // and an error makes reading it fail. The text with a zero inside is written with sv,
        // since a plain pointer would end at the zero. Blanks before the GUID and the part from
        // the zero on must not disturb the match.
        std::optional<std::expected<std::u16string, AudioCallError>> bt_container;
        // BETA and beta are equal in lower case, so their keys, ending in 1 and 2, decide the
        // order. Direction marks and control characters are removed from a name and its letters
        // stay as stored, so the result reads "enohp kin". A blank name gets a general substitute.
        std::vector<Listed> expected;
        // Gaps in the records set this, and so does an endpoint container that cannot be read or
        // parsed: a device without a match might then still be playing, so No becomes Unknown.
        // Devices left out of the list count as well: "gone" has no container, so an empty list is
        // still partial.
        bool partial;
    } cases[] = {
        {"classic and LE records of one headset",
         {device("le", "zeta LE", false, false, headset), device("classic", "Zeta", true, true, headset)},
         std::nullopt,
         {{headset_key, "Zeta", YNU::Yes, YNU::Yes, YNU::Yes}},
         false},
        {"one record does not know the connection",
         {device("le", "Headset", false, std::nullopt, headset), device("classic", "Headset", true, false, headset)},
         std::nullopt,
         {{headset_key, "Headset", YNU::Yes, YNU::Unknown, YNU::Yes}},
         true},
        {"no container",
         {device("phone", "  ", true, true, std::nullopt)},
         std::nullopt,
         {{"association-endpoint:phone", "Dispositivo Bluetooth", YNU::Yes, YNU::Yes, YNU::Unknown}},
         true},
        {"neither paired, connected nor playing is left out but counts",
         {device("mouse", "Mouse", false, false, Guid128{0, 5}), device("gone", "Gone", false, false, std::nullopt)},
         std::nullopt,
         {},
         true},
        {"a mistyped property is unknown",
         {mistyped},
         std::nullopt,
         {{"container:00000000000000000000000000000009", "Keyboard", YNU::Unknown, YNU::Yes, YNU::No}},
         true},
        {"an unreadable record is skipped",
         {std::unexpected(denied), device("tv", "TV", true, false, Guid128{0, 7})},
         std::nullopt,
         {{"container:00000000000000000000000000000007", "TV", YNU::Yes, YNU::No, YNU::No}},
         true},
        {"an unreadable endpoint container turns no into unknown",
         {device("tv", "TV", true, false, Guid128{0, 7}), device("classic", "Headset", true, true, headset)},
         std::expected<std::u16string, AudioCallError>(std::unexpected(denied)),
         {{headset_key, "Headset", YNU::Yes, YNU::Yes, YNU::Unknown},
          {"container:00000000000000000000000000000007", "TV", YNU::Yes, YNU::No, YNU::Unknown}},
         true},
        {"a container text with blanks and a zero",
         {device("classic", "Headset", true, true, headset)},
         std::u16string(u"  {01234567-89ab-cdef-0011-223344556677}\0junk"sv),
         {{headset_key, "Headset", YNU::Yes, YNU::Yes, YNU::Yes}},
         false},
        {"a container text that is not a GUID",
         {device("classic", "Headset", true, true, headset)},
         std::u16string(u"01234567-89ab-cdef-0011-22334455667"),
         {{headset_key, "Headset", YNU::Yes, YNU::Yes, YNU::Unknown}},
         true},
        {"sorted by lower-cased name, then key",
         {device("b", "beta", true, false, Guid128{0, 2}), device("a", "Alpha", true, false, Guid128{0, 3}),
          device("c", "BETA", true, false, Guid128{0, 1})},
         std::nullopt,
         {{"container:00000000000000000000000000000003", "Alpha", YNU::Yes, YNU::No, YNU::No},
          {"container:00000000000000000000000000000001", "BETA", YNU::Yes, YNU::No, YNU::No},
          {"container:00000000000000000000000000000002", "beta", YNU::Yes, YNU::No, YNU::No}},
         false},
        {"a name with direction controls and marks reads in the order its characters stand",
         {device("classic", "\u202Eenohp\u2066\u2069\u200E\u200F\u061C\u0007 kin", true, true, headset)},
         std::nullopt,
         {{headset_key, "enohp kin", YNU::Yes, YNU::Yes, YNU::Yes}},
         false},
        {"a device id over 2048 characters",
         {device(std::string(2049, 'd'), "Long", true, true, Guid128{0, 4})},
         std::nullopt,
         {},
         true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Machine machine;
        // Replaces the container that Machine gave to bt, and must come before run(), which reads
        // it.
        if (row.bt_container) machine.system->set_container_id("bt", *row.bt_container);
        machine.system->script_bluetooth({.records = row.records});
        const auto result = machine.run();
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(listed(*result), row.expected);
        EXPECT_EQ(result->partial, row.partial);
        // The text is chosen by the partial flag alone, so an empty but incomplete list is still
        // reported as incomplete.
        EXPECT_EQ(result->detail,
                  i18n::translate(row.partial ? "backend.audioBluetoothInventory.windowsReturnedIncompleteBluetooth"
                                              : "backend.audioBluetoothInventory.bluetoothInventoryCompletedIn"));
    }
}

}  // namespace
}  // namespace zelvo::audio_routing
