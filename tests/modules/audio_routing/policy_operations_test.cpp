/*
 * Runs PortRoutingPolicy against a simulated audio system and checks two things after a call: the
 * outcome it returns and the state it leaves behind. The table tests build a fresh machine for
 * each case, make one policy call and compare the result with the table; where the call writes,
 * the defaults or routes are then read straight from the simulator, not through the policy. Faults
 * have to be armed before the call, because refused writes are picked by their position in the
 * sequence of writes. The last test uses a real child process and a wrapping policy, so that the
 * target can end before the call or in the middle of it.
 */
#include "modules/audio_routing/policy_operations.hpp"

#include <csignal>
#include <memory>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/audio_routing/routing_test_support.hpp"
#include "platform/process_identity.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::audio_routing {
namespace {

using platform::AudioCallError;
using platform::AudioFailureKind;
using platform::AudioRole;
using platform::DataFlow;
using platform::SimPolicyInterface;
using testing::end_child;
using testing::start_sleep;

// Speakers and HDMI out, a microphone and a line in; speakers and the microphone are the
// defaults of every role.
std::shared_ptr<platform::SimAudioSystem> machine() {
    // Each call builds a new system, so armed faults and earlier writes do not leak from one case
    // into the next. HDMI and the line in are not defaults, which makes a move to them visible.
    auto system = std::make_shared<platform::SimAudioSystem>();
    system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
    system->add({.id = "hdmi", .name = "HDMI", .flow = DataFlow::Render});
    system->add({.id = "mic", .name = "Microphone", .flow = DataFlow::Capture});
    system->add({.id = "line", .name = "Line in", .flow = DataFlow::Capture});
    system->set_default(DataFlow::Render, "spk");
    system->set_default(DataFlow::Capture, "mic");
    return system;
}

// The machine with a case's arrangement, and the policy over it.
struct Arranged {
    explicit Arranged(const std::function<void(platform::SimAudioSystem&)>& arrange) {
        // The member initialisers below have already run when this body starts, so the system
        // exists and can be arranged. A case written with {} holds an empty std::function, and
        // calling that would throw, hence the test.
        if (arrange) arrange(*system);
    }
    // The order of these three members matters: the port is made from the system and the policy is
    // built on the port. They are initialised from top to bottom and destroyed in reverse.
    std::shared_ptr<platform::SimAudioSystem> system = machine();
    std::unique_ptr<platform::AudioTopologyPort> port = system->topology_port();
    std::unique_ptr<PortRoutingPolicy> policy = std::make_unique<PortRoutingPolicy>(*port);
};

// The failure of the given kind, or success.
template <class T>
void expect_outcome(const std::expected<T, platform::WindowsAudioFailure>& outcome,
                    std::optional<AudioFailureKind> failure) {
    if (failure) {
        // A failed ASSERT returns from this helper only, so the calling test still goes on to
        // compare the state that was left behind.
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().kind, *failure);
    } else {
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // touched on a successful outcome.
        EXPECT_TRUE(outcome.has_value()) << outcome.error().detail;
    }
}

// The order is console, multimedia, communications, and the expected arrays in the table rely on
// it: {"hdmi", "spk", "hdmi"} means that multimedia alone stayed on the speakers.
std::array<std::optional<std::string>, 3> defaults_of(platform::SimAudioSystem& system, DataFlow flow) {
    return {system.role_default(flow, AudioRole::Console), system.role_default(flow, AudioRole::Multimedia),
            system.role_default(flow, AudioRole::Communications)};
}

// The refused cases check the undoing. In "second role refused" write 1 moves console to HDMI and
// write 2 is refused, yet console is expected on the speakers again, so the policy must have put
// it back. In "capture endpoint" the line in moves the capture defaults, which shows that the
// direction follows from the endpoint and not from the method's name.
TEST(DefaultOutputPolicy, ChangesReadsBackAndRestores) {
    using enum DefaultRole;
    using Defaults = std::array<std::optional<std::string>, 3>;
    const struct {
        const char* name;
        std::string endpoint;
        // The roles to change, in the order they are handed to the policy. Roles that are not
        // listed must keep their default.
        std::vector<DefaultRole> roles;
        std::function<void(platform::SimAudioSystem&)> arrange;
        // An empty value means that the call must succeed.
        std::optional<AudioFailureKind> failure;
        // The defaults expected after the call. Both directions are compared in each case, so a
        // write that lands on the wrong direction shows up even when the outcome is right.
        Defaults render;
        Defaults capture;
    } cases[] = {
        {"already the default", "spk", {Console}, {}, std::nullopt, {"spk", "spk", "spk"}, {"mic", "mic", "mic"}},
        {"two roles in request order",
         "hdmi",
         {Communications, Console},
         {},
         std::nullopt,
         {"hdmi", "spk", "hdmi"},
         {"mic", "mic", "mic"}},
        {"disabled endpoint",
         "hdmi",
         {Console},
         [](auto& s) { s.set_active("hdmi", false); },
         AudioFailureKind::EndpointNotFound,
         {"spk", "spk", "spk"},
         {"mic", "mic", "mic"}},
        {"capture endpoint",
         "line",
         {Console, Multimedia},
         {},
         std::nullopt,
         {"spk", "spk", "spk"},
         {"line", "line", "mic"}},
        {"second role refused",
         "hdmi",
         {Console, Multimedia, Communications},
         [](auto& s) { s.refuse_policy_write(2); },
         AudioFailureKind::ChangeNotConfirmed,
         {"spk", "spk", "spk"},
         {"mic", "mic", "mic"}},
        {"first role refused",
         "hdmi",
         {Console},
         [](auto& s) { s.refuse_policy_write(1); },
         AudioFailureKind::ChangeNotConfirmed,
         {"spk", "spk", "spk"},
         {"mic", "mic", "mic"}},
        {"read-back differs",
         "hdmi",
         {Console},
         [](auto& s) { s.ignore_policy_writes(true); },
         AudioFailureKind::ChangeNotConfirmed,
         {"spk", "spk", "spk"},
         {"mic", "mic", "mic"}},
        {"no current default",
         "line",
         {Console},
         [](auto& s) { s.set_default(DataFlow::Capture, std::nullopt); },
         AudioFailureKind::PolicyUnavailable,
         {"spk", "spk", "spk"},
         {std::nullopt, std::nullopt, std::nullopt}},
        {"policy withheld",
         "hdmi",
         {Console},
         [](auto& s) { s.withhold(SimPolicyInterface::DefaultDevice); },
         AudioFailureKind::PolicyUnavailable,
         {"spk", "spk", "spk"},
         {"mic", "mic", "mic"}},
        {"state unreadable",
         "hdmi",
         {Console},
         [](auto& s) {
             // The fault hits the listing of endpoints, before any default is written, so the
             // failure is reported as a failed call and the defaults stay as they were.
             s.fail_next_call({"enumerate active endpoints", "Out of memory.", 0x8007000E});
         },
         AudioFailureKind::WindowsCallFailed,
         {"spk", "spk", "spk"},
         {"mic", "mic", "mic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Arranged arranged(c.arrange);
        auto& system = arranged.system;
        auto& policy = *arranged.policy;
        // The outcome is checked first, but a mismatch does not skip the two comparisons below.
        expect_outcome(policy.set_default_output(c.endpoint, c.roles), c.failure);
        EXPECT_EQ(defaults_of(*system, DataFlow::Render), c.render);
        EXPECT_EQ(defaults_of(*system, DataFlow::Capture), c.capture);
    }
}

TEST(DefaultOutputPolicy, ARefusedRestoreIsARollbackFailure) {
    auto system = machine();
    system->ignore_policy_writes(true);  // the change does not show ...
    system->refuse_policy_write(3);      // ... and the first restore is refused
    auto port = system->topology_port();
    PortRoutingPolicy policy(*port);
    // Two roles are needed for the count above to work: writes 1 and 2 are the changes, so write 3
    // is the first restore. With one role the restore would be write 2 and the refusal would not
    // be reached.
    const std::vector<DefaultRole> roles{DefaultRole::Console, DefaultRole::Multimedia};
    const auto outcome = policy.set_default_output("hdmi", roles);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, AudioFailureKind::RestoreFailed);
    // The restore's own error is kept in restore_detail, beside the failure kind. Only the part
    // that names the call and its message is compared.
    EXPECT_THAT(outcome.error().restore_detail, ::testing::HasSubstr("set default endpoint: Access is denied."));
}

// A route covers two roles, console and multimedia, and both must be written or neither. In
// "multimedia write refused" the console write goes through first, yet both roles are expected
// empty afterwards. In "reset" console alone has a route beforehand, and clearing must leave both
// roles empty.
TEST(ApplicationRoutePolicy, ReadsWritesAndRestoresBothRoles) {
    // The system stores a route as a device path, while the policy takes and returns plain
    // endpoint ids, so the stored state has to be compared with this longer form.
    const std::string hdmi_path = endpoint_device_path("hdmi");
    const struct {
        const char* name;
        std::function<void(platform::SimAudioSystem&)> arrange;
        // The endpoint to route to, or an empty value to remove the route.
        std::optional<std::string> endpoint;
        std::optional<AudioFailureKind> failure;
        std::optional<std::string> console_after;
        std::optional<std::string> multimedia_after;
    } cases[] = {
        {"route", {}, "hdmi", std::nullopt, hdmi_path, hdmi_path},
        {"reset", [&](auto& s) { s.set_route(7, DataFlow::Render, AudioRole::Console, hdmi_path); }, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"second factory only", [](auto& s) { s.withhold(SimPolicyInterface::FirstFactory); }, "hdmi", std::nullopt,
         hdmi_path, hdmi_path},
        {"no factory",
         [](auto& s) {
             // Both factories must be withheld to make the policy unavailable. The case before
             // this one withholds only the first and still expects the route to be set.
             s.withhold(SimPolicyInterface::FirstFactory);
             s.withhold(SimPolicyInterface::SecondFactory);
         },
         "hdmi", AudioFailureKind::PolicyUnavailable, std::nullopt, std::nullopt},
        {"capture endpoint", {}, "mic", AudioFailureKind::EndpointFlowMismatch, std::nullopt, std::nullopt},
        {"unknown endpoint", {}, "gone", AudioFailureKind::EndpointNotFound, std::nullopt, std::nullopt},
        {"multimedia write refused", [](auto& s) { s.refuse_policy_write(2); }, "hdmi",
         AudioFailureKind::ChangeNotConfirmed, std::nullopt, std::nullopt},
        {"read-back differs", [](auto& s) { s.ignore_policy_writes(true); }, "hdmi",
         AudioFailureKind::ChangeNotConfirmed, std::nullopt, std::nullopt},
        {"previous route unreadable",
         [](auto& s) {
             // The previous route is read before anything is written, since it is what a rollback
             // would need. When that read fails, no role may have changed.
             s.fail_next_call({"get persisted default audio endpoint", "", 0x80004005});
         },
         "hdmi", AudioFailureKind::WindowsCallFailed, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Arranged arranged(c.arrange);
        auto& system = arranged.system;
        auto& policy = *arranged.policy;
        // The number 7 only serves as a key for the stored routes. This call takes a bare process
        // id, and the table adds no session or process for it.
        const auto outcome = policy.set_application_output(7, c.endpoint);
        expect_outcome(outcome, c.failure);
        if (outcome) {
            // On success the policy returns the route as a plain id, "hdmi" for a route and empty
            // after a reset, although the stored value is a path.
            EXPECT_EQ(*outcome, c.endpoint);
        }
        EXPECT_EQ(system->persisted_route(7, DataFlow::Render, AudioRole::Console), c.console_after);
        EXPECT_EQ(system->persisted_route(7, DataFlow::Render, AudioRole::Multimedia), c.multimedia_after);
        // Communications is not part of an application route, so no case may leave a value there.
        EXPECT_EQ(system->persisted_route(7, DataFlow::Render, AudioRole::Communications), std::nullopt);
    }
}

TEST(ApplicationRoutePolicy, ARestoreThatDoesNotShowIsARollbackFailure) {
    auto system = machine();
    system->ignore_policy_writes(true);
    // Both roles are given the speakers as their earlier route, so HDMI cannot be confirmed while
    // writes have no effect, and the policy has to go into its rollback.
    system->set_route(7, DataFlow::Render, AudioRole::Console, endpoint_device_path("spk"));
    system->set_route(7, DataFlow::Render, AudioRole::Multimedia, endpoint_device_path("spk"));
    system->refuse_policy_write(3);  // console's restore
    auto port = system->topology_port();
    PortRoutingPolicy policy(*port);
    const auto outcome = policy.set_application_output(7, "hdmi");
    ASSERT_FALSE(outcome.has_value());
    // The failed restore outranks the change that was not confirmed: the caller has to learn that
    // the earlier route may not be back.
    EXPECT_EQ(outcome.error().kind, AudioFailureKind::RestoreFailed);
}

// Two stored values agree when they name the same endpoint, not when their text is equal. In
// "capture framing" console holds a full path around x and multimedia holds plain x, and the
// answer is x. In "blank" console holds only white space, which counts as no route and so agrees
// with the unset multimedia role.
TEST(ApplicationRoutePolicy, ReadsOnlyAgreeingRoutes) {
    const struct {
        const char* name;
        std::optional<std::string> console;
        std::optional<std::string> multimedia;
        // Two levels of emptiness: a value that holds nullopt means that the roles agree on having
        // no route, while an error means that they disagree.
        std::expected<std::optional<std::string>, AudioFailureKind> route;
    } cases[] = {
        {"never routed", std::nullopt, std::nullopt, std::nullopt},
        {"both", endpoint_device_path("hdmi"), endpoint_device_path("hdmi"), "hdmi"},
        {"unframed", "plain-id", "plain-id", "plain-id"},
        {"blank", " \t\xe2\x80\x83", std::nullopt, std::nullopt},
        {"capture framing", "\\\\?\\SWD#MMDEVAPI#x#{2eef81be-33fa-4800-9670-1cd474972c3f}", "x", "x"},
        {"disagree", endpoint_device_path("hdmi"), endpoint_device_path("spk"),
         std::unexpected(AudioFailureKind::ChangeNotConfirmed)},
        {"one set", endpoint_device_path("hdmi"), std::nullopt, std::unexpected(AudioFailureKind::ChangeNotConfirmed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = machine();
        system->set_route(9, DataFlow::Render, AudioRole::Console, c.console);
        system->set_route(9, DataFlow::Render, AudioRole::Multimedia, c.multimedia);
        auto port = system->topology_port();
        PortRoutingPolicy policy(*port);
        const auto route = policy.read_application_output(9);
        // This asks whether the case expects success, not whether it expects a route. "never
        // routed" takes this branch too, and the next comparison then matches two empty optionals.
        if (c.route) {
            ASSERT_TRUE(route.has_value());
            EXPECT_EQ(*route, *c.route);
        } else {
            ASSERT_FALSE(route.has_value());
            EXPECT_EQ(route.error().kind, c.route.error());
        }
    }
}

// The two capabilities depend on different interfaces. Withholding the default device interface
// leaves application routing available, and application routing is lost only when both factories
// are gone.
TEST(PolicyCapabilities, ReportEachInterface) {
    const struct {
        std::vector<SimPolicyInterface> withheld;
        bool default_output;
        bool application_output;
    } cases[] = {
        {{}, true, true},
        {{SimPolicyInterface::FirstFactory}, true, true},
        {{SimPolicyInterface::FirstFactory, SimPolicyInterface::SecondFactory}, true, false},
        {{SimPolicyInterface::DefaultDevice}, false, true},
    };
    for (const auto& c : cases) {
        auto system = machine();
        for (auto interface : c.withheld) system->withhold(interface);
        auto port = system->topology_port();
        PortRoutingPolicy policy(*port);
        const auto capabilities = policy.probe_capabilities();
        EXPECT_EQ(capabilities.default_output.available, c.default_output);
        EXPECT_EQ(capabilities.default_output.detail_code,
                  c.default_output ? "default_output_policy_available" : "default_output_policy_unavailable");
        EXPECT_EQ(capabilities.application_output.available, c.application_output);
        EXPECT_EQ(capabilities.application_output.detail_code, c.application_output
                                                                   ? "application_output_policy_available"
                                                                   : "application_output_policy_unavailable");
        // Both flags are expected even where the capability is unavailable, because they describe
        // the kind of interface and not its presence.
        EXPECT_TRUE(capabilities.default_output.internal_api && capabilities.application_output.internal_api);
    }
}

// A real child process as the target, ended before or during the policy call.

struct EndingPolicy final : RoutingPolicy {
    // Borrowed and not owned, so the wrapped policy must outlive this one.
    PortRoutingPolicy& inner;
    pid_t child;
    EndingPolicy(PortRoutingPolicy& policy, pid_t pid) : inner(policy), child(pid) {}
    PolicyCapabilities probe_capabilities() override { return inner.probe_capabilities(); }
    std::expected<void, platform::WindowsAudioFailure> set_default_output(std::string_view id,
                                                                          std::span<const DefaultRole> roles) override {
        return inner.set_default_output(id, roles);
    }
    std::expected<std::optional<std::string>, platform::WindowsAudioFailure> read_application_output(
        std::uint32_t pid) override {
        return inner.read_application_output(pid);
    }
    std::expected<std::optional<std::string>, platform::WindowsAudioFailure> set_application_output(
        std::uint32_t pid, const std::optional<std::string>& id) override {
        // The order is the point of this class: the route is written and confirmed while the child
        // is alive, and the child ends before the result reaches the caller. A check made after
        // the policy call therefore finds the target gone.
        auto route = inner.set_application_output(pid, id);
        end_child(child);
        return route;
    }
};

TEST(ApplicationRoutePolicy, AStaleTargetIsAnsweredAndKeepsAConfirmedRoute) {
    for (bool end_before : {true, false}) {
        SCOPED_TRACE(end_before ? "ended before" : "ended during");
        auto system = machine();
        auto port = system->topology_port();
        PortRoutingPolicy port_policy(*port);
        const pid_t child = start_sleep();
        // The identity has to be read while the child is alive, because an ended process has no
        // creation time to read.
        const auto identity = platform::process_identity_of(static_cast<std::uint32_t>(child));
        ASSERT_TRUE(identity.has_value());
        // The process id is paired with the creation time because the system may give the same id
        // to a later process.
        const ProcessIdentity sleeper{identity->pid, identity->creation_time_100ns};
        if (end_before) end_child(child);
        EndingPolicy policy(port_policy, child);
        const auto outcome = execute_operation(SetApplicationOutput{sleeper, "hdmi"}, policy, is_running_process);
        // Both timings must give the same error, although in the second one the policy itself
        // succeeded.
        EXPECT_EQ(outcome, std::unexpected(stale_identity_error()));
        const auto console = system->persisted_route(sleeper.process_id, DataFlow::Render, AudioRole::Console);
        // The stored route tells the two timings apart. With the child ended before, nothing was
        // written. With the child ended during the call, the confirmed route to HDMI stays and is
        // not rolled back.
        EXPECT_EQ(console, end_before ? std::nullopt : std::optional(endpoint_device_path("hdmi")));
    }
}

}  // namespace
}  // namespace zelvo::audio_routing
