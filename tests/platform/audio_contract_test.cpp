// What every audio back-end does, written once and run on each: the simulated audio system and
// a private sound server. A machine starts with two outputs, "First" (the default) and
// "Second"; the device layer, the render endpoints and the routing view must agree on them, an
// output that comes and goes must be told and listed, and a default set through the policy
// must be the one every view reads.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio_devices.hpp"
#include "platform/audio_notifications.hpp"
#include "platform/audio_topology_port.hpp"
#include "platform/backends.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/render_endpoints.hpp"
#include "platform/sim/sim_backends.hpp"
#include "support/pulse_daemon.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using zelvo::testing::eventually;
using zelvo::testing::NotificationCounts;
using Names = std::vector<std::string>;

// The simulated audio system.
class SimMachine {
public:
    // Plugs the outputs and then names the default, as plug_output itself chooses none. The ports
    // are taken last, from a system already in its starting state.
    SimMachine() {
        plug_output("first", "First");
        plug_output("second", "Second");
        sim_.audio->set_default(DataFlow::Render, "first");
        ports_ = sim_.ports();
    }
    [[nodiscard]] const Ports& ports() const { return ports_; }
    void plug_output(const std::string& id, const std::string& name) {
        SimEndpoint endpoint;
        endpoint.id = id;
        endpoint.name = name;
        endpoint.kind = DeviceKind::Speaker;
        endpoint.flow = DataFlow::Render;
        sim_.audio->add(std::move(endpoint));
    }
    void unplug_output(const std::string& id) { sim_.audio->remove(id); }

private:
    // Declared before ports_, so the simulation is destroyed after the ports taken from it.
    SimPlatform sim_;
    Ports ports_;
};

// A private sound server with two null sinks.
class PulseMachine {
public:
    // The daemon is a member and so exists before this body runs. No outputs are added here, so
    // the two that the tests expect have to come with it.
    PulseMachine() {
        auto server = connect_pulse_audio(std::chrono::seconds(5));
        // An EXPECT, because GoogleTest's fatal assertions cannot be used in a constructor. On
        // failure the server's log is shown and ports_ is left unfilled.
        EXPECT_TRUE(server.has_value()) << daemon_.read_log();
        if (server) use_sound_server(ports_, std::move(*server));
    }
    [[nodiscard]] const Ports& ports() const { return ports_; }
    void plug_output(const std::string& id, const std::string& name) {
        // A null sink is an output without hardware. The name goes into the properties unquoted,
        // so the tests keep to single words such as Third.
        const auto loaded = daemon_.pactl(
            {"load-module", "module-null-sink", "sink_name=" + id, "sink_properties=device.description=" + name});
        ASSERT_EQ(loaded.exit_code, 0);
        // On success pactl prints the index of the new module. It is kept under the output's id
        // because unloading goes by that index, not by the sink's name.
        modules_[id] = zelvo::testing::trimmed(loaded.standard_output);
    }
    void unplug_output(const std::string& id) {
        // Works for outputs added through plug_output; for any other id, such as one of the
        // starting two, at() throws.
        ASSERT_EQ(daemon_.pactl({"unload-module", modules_.at(id)}).exit_code, 0);
    }

private:
    // Declared first and so destroyed last, which keeps the server running while the ports that
    // talk to it are torn down.
    zelvo::testing::PulseDaemon daemon_;
    Ports ports_;
    std::map<std::string, std::string> modules_;
};

// Gives the typed suites readable names, Simulated and SoundServer, in place of type indexes.
struct MachineNames {
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, SimMachine> ? "Simulated" : "SoundServer";
    }
};

// The outputs as each view lists them, by name, in order; the default's name first.
Names device_layer(const Ports& ports) {
    // The default comes first and then appears again in the sorted list, so the starting state
    // reads First, First, Second. A failed call yields an empty name or a shorter list, which
    // shows up as a mismatch in the comparing test.
    Names names;
    auto& devices = *ports.audio_devices;
    if (const auto fallback = devices.default_endpoint(DataFlow::Render))
        names.push_back(devices.describe(*fallback).value_or(EndpointDescription{}).name);
    Names rest;
    for (const AudioEndpoint& endpoint : devices.endpoints().value_or(std::vector<AudioEndpoint>{}))
        if (endpoint.flow == DataFlow::Render)
            rest.push_back(devices.describe(endpoint).value_or(EndpointDescription{}).name);
    // Sorted because the views need not list their outputs in the same order; the default in front
    // is kept out of the sort.
    std::ranges::sort(rest);
    names.insert(names.end(), rest.begin(), rest.end());
    return names;
}

Names render_endpoints(const Ports& ports) {
    Names names;
    Names rest;
    for (const RenderEndpointEntry& entry :
         ports.render_endpoints->list().value_or(std::vector<RenderEndpointEntry>{})) {
        // Each entry marked as default is put in front, so two defaults, or none, change the
        // length of the list and fail the comparison.
        if (entry.isDefault) names.push_back(entry.name.value_or(""));
        rest.push_back(entry.name.value_or(""));
    }
    std::ranges::sort(rest);
    names.insert(names.end(), rest.begin(), rest.end());
    return names;
}

// The routing view's names, and the id of each.
Names routing_view(const Ports& ports, std::map<std::string, std::string>* ids = nullptr) {
    auto& topology = *ports.audio_topology;
    Names names;
    // Reading is bracketed by begin_read and end_read. If it cannot begin, the list is empty and
    // there is nothing to end; past this point no return may come before end_read.
    if (!topology.begin_read()) return names;
    if (const auto fallback = topology.default_endpoint(DataFlow::Render, AudioRole::Multimedia))
        names.push_back(topology.endpoint_name(*fallback).value_or(""));
    Names rest;
    const std::size_t count = topology.count_endpoints(DataFlow::Render).value_or(0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = topology.endpoint_id(DataFlow::Render, i).value_or("");
        rest.push_back(topology.endpoint_name(id).value_or(""));
        // Keyed by the name shown, so that a test can find an output's id whatever form the
        // back-end gives it. Two outputs of the same name would leave just the later id.
        if (ids != nullptr) (*ids)[rest.back()] = id;
    }
    topology.end_read();
    std::ranges::sort(rest);
    names.insert(names.end(), rest.begin(), rest.end());
    return names;
}

template <class Machine>
class AudioContract : public ::testing::Test {
protected:
    // Registers `told` with the notifications; the enumerator must live while it listens.
    void listen(const std::shared_ptr<NotificationCounts>& told) {
        // The assertions here leave listen alone and not the test that called it; the test body
        // goes on after a failure.
        auto opened = machine.ports().audio_notifications->open();
        ASSERT_TRUE(opened.has_value()) << opened.error().label;
        enumerator = std::move(*opened);
        ASSERT_TRUE(enumerator->register_endpoint_callback(told).has_value());
    }

    Machine machine;
    // Declared after machine and so destroyed before it, which ends the listening while the audio
    // system still exists.
    std::unique_ptr<AudioNotificationEnumerator> enumerator;
};

using Machines = ::testing::Types<SimMachine, PulseMachine>;
// Runs each test below once per machine. The fixture is a template, which is why the tests reach
// its members through this->.
TYPED_TEST_SUITE(AudioContract, Machines, MachineNames);

TYPED_TEST(AudioContract, EveryViewListsTheSameOutputsWithTheDefaultFirst) {
    const Names expected{"First", "First", "Second"};
    EXPECT_EQ(device_layer(this->machine.ports()), expected);
    EXPECT_EQ(render_endpoints(this->machine.ports()), expected);
    EXPECT_EQ(routing_view(this->machine.ports()), expected);
}

// Follows one output through being added and removed. Both changes may arrive late, so the
// notification and the device layer are polled, and the other two views are compared after that.
TYPED_TEST(AudioContract, AnOutputThatComesAndGoesIsToldAndListed) {
    const auto told = std::make_shared<NotificationCounts>();
    this->listen(told);
    const Ports& ports = this->machine.ports();
    const Names three{"First", "First", "Second", "Third"};

    this->machine.plug_output("third", "Third");
    // At least one, since a back-end may tell of the same change more than once.
    EXPECT_TRUE(eventually([&] { return told->added >= 1; }));
    EXPECT_TRUE(eventually([&] { return device_layer(ports) == three; }))
        << ::testing::PrintToString(device_layer(ports));
    EXPECT_EQ(render_endpoints(ports), three);
    EXPECT_EQ(routing_view(ports), three);

    // Back to the starting state: Third was never the default, so First stays in front.
    this->machine.unplug_output("third");
    EXPECT_TRUE(eventually([&] { return told->removed >= 1; }));
    const Names two{"First", "First", "Second"};
    EXPECT_TRUE(eventually([&] { return device_layer(ports) == two; }))
        << ::testing::PrintToString(device_layer(ports));
    EXPECT_EQ(render_endpoints(ports), two);
    EXPECT_EQ(routing_view(ports), two);
    ASSERT_TRUE(this->enumerator->unregister_endpoint_callback(told).has_value());
}

TYPED_TEST(AudioContract, TheDefaultSetThroughThePolicyIsTheOneEveryViewReads) {
    const auto told = std::make_shared<NotificationCounts>();
    this->listen(told);
    const Ports& ports = this->machine.ports();
    // Ids differ between back-ends, so the id of Second is looked up by name through the routing
    // view.
    std::map<std::string, std::string> ids;
    (void)routing_view(ports, &ids);
    // Guards the ids.at call below, which would throw if the view had not listed Second.
    ASSERT_TRUE(ids.contains("Second"));

    const auto policy = ports.audio_topology->default_device_policy();
    ASSERT_NE(policy, nullptr);
    // The default is held per role, so all three are set; the views would otherwise be free to
    // disagree.
    for (const AudioRole role : {AudioRole::Console, AudioRole::Multimedia, AudioRole::Communications})
        ASSERT_TRUE(policy->set_default_endpoint(ids.at("Second"), role).has_value());
    EXPECT_TRUE(eventually([&] { return told->defaults >= 1; }));
    // Just the leading name changes. The sorted part still has First before Second, as no output
    // came or went.
    const Names expected{"Second", "First", "Second"};
    EXPECT_EQ(device_layer(ports), expected);
    EXPECT_EQ(render_endpoints(ports), expected);
    EXPECT_EQ(routing_view(ports), expected);
    // The same callback object that was registered is handed back, while the enumerator is still
    // alive.
    ASSERT_TRUE(this->enumerator->unregister_endpoint_callback(told).has_value());
}

}  // namespace
}  // namespace zelvo::platform
