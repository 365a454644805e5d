/*
 * Drives the routing helper inside the test process, with fakes in place of its surroundings: one
 * supplies the key and input and collects the output, the other stands for the audio policy and
 * records each call. A full cycle reads the key, removes its variable, opens and validates the
 * request, calls the policy and writes a sealed answer, and the tables pin down how far it gets
 * for a given input. Other tests call validation and operation execution directly, where the order
 * of checks matters. The last ones use the real process identity and the real environment.
 */
#include "modules/audio_routing/routing_helper.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/audio_routing/routing_test_support.hpp"
#include "platform/process_identity.hpp"

namespace zelvo::audio_routing {
namespace {

using platform::AudioFailureKind;
using platform::WindowsAudioFailure;
using testing::test_key;
using testing::test_key_hex;

// As constructed it has a good key but unreadable input, so a test that wants an answer must set
// the input. Each failure is switched on by one field, and the rest keeps working.
struct FakeProcess final : HelperProcess {
    std::optional<std::string> key_variable = std::string(test_key_hex);
    // When set, removal fails with this text and key_removed stays false.
    std::optional<std::string> refuse_removal;
    // No value stands for a failed read; an empty string is a read that succeeded and found
    // nothing. Both must end in a refusal.
    std::optional<std::string> input;
    bool write_fails = false;
    bool key_removed = false;
    std::string output;
    std::string fatal;

    // The key is still returned after removal, so key_removed is what tells a test that removal
    // took place.
    std::optional<std::string> read_key_variable() override { return key_variable; }
    std::expected<void, std::string> remove_key_variable() override {
        if (refuse_removal) return std::unexpected(*refuse_removal);
        key_removed = true;
        return {};
    }
    // The text is cut at the limit without a sign that more was there, so the helper can notice
    // oversized input only by asking for more than it accepts. Cut at exactly the maximum, a probe
    // followed by spaces could still pass for a probe with trailing whitespace.
    std::optional<std::string> read_input(std::size_t limit) override {
        if (!input) return std::nullopt;
        return input->substr(0, limit);
    }
    // A failed write stores nothing, so the output remains empty in that case.
    bool write_output(std::string_view bytes) override {
        if (write_fails) return false;
        output += bytes;
        return true;
    }
    void report_fatal(std::string_view text) override { fatal = text; }
};

// Calls are recorded before the failure is looked at, so a failed call still shows in the list. A
// set failure applies to everything except the capability probe, which can't fail.
struct FakePolicy final : RoutingPolicy {
    std::optional<WindowsAudioFailure> failure;
    // No value means that the application has no output of its own, which is also the state after
    // a reset.
    std::optional<std::string> route;
    std::vector<std::string> calls;

    // The two capabilities differ on purpose in their flags and reasons, so an answer that swapped
    // them or reported one twice would not compare equal.
    PolicyCapabilities probe_capabilities() override {
        calls.emplace_back("probe");
        return {{true, true, "default_output_policy_available"},
                {false, true, "application_output_policy_unavailable"}};
    }
    std::expected<void, WindowsAudioFailure> set_default_output(std::string_view endpoint_id,
                                                                std::span<const DefaultRole>) override {
        calls.emplace_back("set_default " + std::string(endpoint_id));
        if (failure) return std::unexpected(*failure);
        return {};
    }
    std::expected<std::optional<std::string>, WindowsAudioFailure> read_application_output(std::uint32_t) override {
        calls.emplace_back("read_route");
        if (failure) return std::unexpected(*failure);
        return route;
    }
    // The route is stored before it is returned, so a test can see what was written even when the
    // operation later ends in an error.
    std::expected<std::optional<std::string>, WindowsAudioFailure> set_application_output(
        std::uint32_t, const std::optional<std::string>& endpoint_id) override {
        calls.emplace_back("set_route");
        if (failure) return std::unexpected(*failure);
        route = endpoint_id;
        return route;
    }
};

// The id and the nonce of 64 'c' are checked as literals in the first cycle test.
RoutingRequest request_for(RoutingOperation operation) {
    return {std::string(protocol_version), "routing-7-1", std::string(64, 'c'), std::move(operation)};
}

// Requests that break the rules are sealed as well; the validation table needs them to reach the
// helper intact.
std::string sealed_text(const RoutingRequest& request) {
    const auto key = test_key();
    return *write_envelope(*seal_request(request, key.bytes()));
}

// Yields nothing both for text that is no envelope and for an envelope that does not open with the
// test key.
std::optional<RoutingResponse> opened_answer(const std::string& output) {
    const auto key = test_key();
    auto envelope = read_response_envelope(output);
    if (!envelope || !open_response_envelope(*envelope, key.bytes())) return std::nullopt;
    return std::move(envelope->payload);
}

// No such process has to exist, because the tests that use it pass their own identity check.
const ProcessIdentity target{4242, 777};

TEST(RoutingHelperCycle, AnswersWithTheRequestsIdsAndASealedResult) {
    FakeProcess process;
    FakePolicy policy;
    // The line ending shows that whitespace after the envelope does not spoil the request.
    process.input = sealed_text(request_for(CapabilityProbe{})) + "\r\n";
    EXPECT_EQ(run_helper(process, policy, [](const ProcessIdentity&) { return true; }), HelperExit::Answered);
    EXPECT_TRUE(process.key_removed);
    const auto answer = opened_answer(process.output);
    ASSERT_TRUE(answer.has_value()) << process.output;
    EXPECT_EQ(answer->protocol_version, protocol_version);
    EXPECT_EQ(answer->request_id, "routing-7-1");
    EXPECT_EQ(answer->client_nonce, std::string(64, 'c'));
    EXPECT_EQ(answer->status, ResponseStatus::Ok);
    EXPECT_EQ(answer->error, std::nullopt);
    ASSERT_TRUE(answer->result.has_value());
    // Asking the fake again gives the same constant value, so it serves as the expected result.
    EXPECT_EQ(std::get<CapabilityProbeResult>(*answer->result).capabilities, policy.probe_capabilities());
    // The answer is compact JSON with nothing after it, neither a space inside nor a newline at
    // the end.
    EXPECT_EQ(process.output.find(' '), std::string::npos);
    EXPECT_NE(process.output.back(), '\n');
}

TEST(RoutingHelperCycle, RefusesWithoutAnswerOrPolicyCall) {
    const std::string probe = sealed_text(request_for(CapabilityProbe{}));
    const struct {
        const char* name;
        std::optional<std::string> key;
        std::optional<std::string> input;
        bool write_fails;
        // Only a missing variable leaves this false. A key that is malformed or does not fit the
        // envelope is removed all the same, since removal comes before the key and the input are
        // judged.
        bool key_removed;
    } cases[] = {
        {"no key variable", std::nullopt, probe, false, false},
        {"key of 63 digits", std::string(test_key_hex.substr(1)), probe, false, true},
        {"other key", std::string(64, 'f'), probe, false, true},
        {"input unreadable", std::string(test_key_hex), std::nullopt, false, true},
        {"empty input", std::string(test_key_hex), "", false, true},
        {"input too large", std::string(test_key_hex), probe + std::string(max_envelope_bytes, ' '), false, true},
        {"trailing text", std::string(test_key_hex), probe + " x", false, true},
        {"output fails", std::string(test_key_hex), probe, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProcess process;
        FakePolicy policy;
        process.key_variable = c.key;
        process.input = c.input;
        process.write_fails = c.write_fails;
        EXPECT_EQ(run_helper(process, policy, [](const ProcessIdentity&) { return true; }), HelperExit::Refused);
        // A refusal writes nothing, so the caller can't tell from the output which check failed.
        EXPECT_EQ(process.output, "");
        EXPECT_EQ(process.key_removed, c.key_removed);
        // A failing write is the one row where the policy has already been called, because the
        // answer must exist before it can be written.
        if (!c.write_fails) {
            EXPECT_THAT(policy.calls, ::testing::IsEmpty());
        }
    }
}

// A key that can't be taken out of the environment ends the cycle even though the request is good,
// with an exit value of its own.
TEST(RoutingHelperCycle, StopsWhenTheKeyCannotBeRemoved) {
    FakeProcess process;
    FakePolicy policy;
    process.refuse_removal = "Invalid argument";
    process.input = sealed_text(request_for(CapabilityProbe{}));
    EXPECT_EQ(run_helper(process, policy, [](const ProcessIdentity&) { return true; }), HelperExit::KeyNotRemoved);
    EXPECT_EQ(process.output, "");
    // The message must name the variable and the system's reason, but not the key itself.
    EXPECT_THAT(process.fatal, ::testing::HasSubstr("ZELVO_AUDIO_ROUTING_SESSION_KEY"));
    EXPECT_THAT(process.fatal, ::testing::HasSubstr("Invalid argument"));
    EXPECT_THAT(process.fatal, ::testing::Not(::testing::HasSubstr(test_key_hex)));
}

TEST(RoutingHelperValidation, GivesTheFirstReason) {
    // 96 characters is the longest id accepted; one more "a" makes the 97 that is refused.
    const std::string id96(96, 'a');
    const std::string endpoint1024(1024, 'e');
    std::string three_byte_chars;
    // Each character takes three bytes in UTF-8, so 400 of them are 1200 bytes. Counted as
    // characters they would fit the limit of 1024, so the row that uses them proves that bytes are
    // counted.
    for (int i = 0; i < 400; ++i) three_byte_chars += "\xe2\x82\xac";
    // Every row starts from a fresh valid probe and alters it, so changes do not carry over
    // between rows.
    auto with = [](auto change) {
        RoutingRequest request = request_for(CapabilityProbe{});
        change(request);
        return request;
    };
    using R = RoutingRequest;
    using enum DefaultRole;
    const struct {
        const char* name;
        RoutingRequest request;
        // No value means the request is valid. Where a row breaks two rules, the expected text
        // fixes which is checked first.
        std::optional<std::string_view> reason;
    } cases[] = {
        {"probe", with([](R&) {}), std::nullopt},
        {"version digit", with([](R& r) { r.protocol_version = "zelvo-audio-routing-helper/1.1"; }),
         "protocol version mismatch"},
        {"version space", with([](R& r) { r.protocol_version += " "; }), "protocol version mismatch"},
        {"id of 96", with([&](R& r) { r.request_id = id96; }), std::nullopt},
        {"id of 97", with([&](R& r) { r.request_id = id96 + "a"; }), "invalid request id"},
        {"empty id", with([](R& r) { r.request_id.clear(); }), "invalid request id"},
        {"id with dot", with([](R& r) { r.request_id = "a.b"; }), "invalid request id"},
        {"id non-ascii", with([](R& r) { r.request_id = "caf\xc3\xa9"; }), "invalid request id"},
        {"nonce upper", with([](R& r) { r.client_nonce = std::string(64, 'F'); }), std::nullopt},
        {"nonce 63", with([](R& r) { r.client_nonce = std::string(63, 'a'); }), "invalid client nonce"},
        {"nonce g", with([](R& r) { r.client_nonce = std::string(63, 'a') + "g"; }), "invalid client nonce"},
        {"all roles", with([&](R& r) {
             // Everything is at its upper limit here: an endpoint of 1024 bytes and all three
             // roles.
             r.operation = SetDefaultOutput{endpoint1024, {Console, Multimedia, Communications}};
         }),
         std::nullopt},
        {"no roles", with([](R& r) {
             r.operation = SetDefaultOutput{"e", {}};
         }),
         "invalid role set"},
        {"duplicate role", with([](R& r) {
             r.operation = SetDefaultOutput{"e", {Console, Console}};
         }),
         "duplicate role"},
        {"four roles", with([](R& r) {
             // Console also appears twice, but the number of roles is checked before duplicates,
             // so the reason is the set and not the duplicate.
             r.operation = SetDefaultOutput{"e", {Console, Multimedia, Communications, Console}};
         }),
         "invalid role set"},
        {"endpoint before roles", with([](R& r) {
             // Both the endpoint and the roles are empty; the endpoint is checked first and gives
             // the reason.
             r.operation = SetDefaultOutput{"", {}};
         }),
         "invalid endpoint id"},
        {"endpoint 1025", with([&](R& r) {
             r.operation = SetDefaultOutput{endpoint1024 + "e", {Console}};
         }),
         "invalid endpoint id"},
        {"endpoint 1200 bytes", with([&](R& r) {
             r.operation = SetDefaultOutput{three_byte_chars, {Console}};
         }),
         "invalid endpoint id"},
        {"endpoint tab", with([](R& r) {
             r.operation = SetDefaultOutput{"a\tb", {Console}};
         }),
         "invalid endpoint id"},
        {"endpoint DEL", with([](R& r) {
             r.operation = SetDefaultOutput{"a\x7f", {Console}};
         }),
         "invalid endpoint id"},
        {"endpoint U+0085", with([](R& r) {
             // The bytes c2 85 encode U+0085, a control character above ASCII, so the check has to
             // decode UTF-8 rather than look for bytes below 0x20.
             r.operation = SetDefaultOutput{"a\xc2\x85", {Console}};
         }),
         "invalid endpoint id"},
        {"endpoint quote and braces", with([](R& r) {
             // The bytes c2 a0 encode U+00A0, the first character after that upper control range,
             // and it is allowed. Quotes, braces and backslashes are allowed too and have to
             // survive JSON escaping on the way through the helper.
             r.operation = SetDefaultOutput{"{\"\\}\xc2\xa0", {Console}};
         }),
         std::nullopt},
        {"get pid 0", with([](R& r) {
             r.operation = GetApplicationOutput{{0, 5}};
         }),
         "invalid process identity"},
        {"set time 0", with([](R& r) {
             // The process id is good here; a creation time of zero alone makes the identity
             // invalid.
             r.operation = SetApplicationOutput{{5, 0}, "e"};
         }),
         "invalid process identity"},
        {"set reset", with([](R& r) {
             // A missing endpoint asks for a reset and is valid, while an empty string in the same
             // place is an invalid endpoint.
             r.operation = SetApplicationOutput{{5, 5}, std::nullopt};
         }),
         std::nullopt},
        {"set bad endpoint", with([](R& r) {
             r.operation = SetApplicationOutput{{5, 5}, ""};
         }),
         "invalid endpoint id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reason is visible only through this direct call; the helper run below it shows just
        // whether the request was answered.
        EXPECT_EQ(validate_request(c.request), c.reason);
        // A request that is not valid is refused as a whole, without an answer.
        FakeProcess process;
        FakePolicy policy;
        process.input = sealed_text(c.request);
        const HelperExit exit = run_helper(process, policy, [](const ProcessIdentity&) { return true; });
        EXPECT_EQ(exit, c.reason ? HelperExit::Refused : HelperExit::Answered);
    }
}

TEST(RoutingHelperOperations, MapsEveryFailureKindToItsError) {
    // The last field of the error is true for RestoreFailed alone and false for the other kinds.
    const struct {
        AudioFailureKind kind;
        RoutingError error;
    } cases[] = {
        {AudioFailureKind::NotWindows, {"unsupported_platform", "windows_audio_policy_requires_windows", false}},
        {AudioFailureKind::WindowsCallFailed, {"windows_error", "windows_audio_policy_error", false}},
        {AudioFailureKind::EndpointNotFound, {"endpoint_not_found", "selected_endpoint_is_no_longer_available", false}},
        {AudioFailureKind::SessionNotFound,
         {"session_not_found", "selected_audio_session_is_no_longer_available", false}},
        {AudioFailureKind::VolumeOutOfRange, {"invalid_request", "invalid_audio_volume", false}},
        {AudioFailureKind::SettingsPageFailed,
         {"unsupported_operation", "settings_launch_is_not_a_helper_operation", false}},
        {AudioFailureKind::NoDefaultRole, {"invalid_request", "at_least_one_default_role_is_required", false}},
        {AudioFailureKind::EndpointFlowMismatch,
         {"endpoint_flow_mismatch", "selected_endpoint_is_not_an_output", false}},
        {AudioFailureKind::ProcessIdZero, {"invalid_request", "application_process_identity_is_invalid", false}},
        {AudioFailureKind::PolicyUnavailable, {"policy_unavailable", "windows_audio_policy_is_unavailable", false}},
        {AudioFailureKind::ChangeNotConfirmed,
         {"verification_failed", "windows_did_not_confirm_the_requested_route", false}},
        {AudioFailureKind::RestoreFailed, {"rollback_failed", "windows_did_not_restore_the_previous_route", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.code);
        FakeProcess process;
        FakePolicy policy;
        // The detail carries a recognisable text so that the test can prove it does not reach the
        // output; the caller gets the fixed code and message instead.
        policy.failure = WindowsAudioFailure{c.kind, "secret detail 0x80070005", "restore detail"};
        process.input = sealed_text(request_for(SetDefaultOutput{"e", {DefaultRole::Console}}));
        // A policy failure is not a refusal: the helper finishes its cycle and seals the error
        // into an answer.
        ASSERT_EQ(run_helper(process, policy, [](const ProcessIdentity&) { return true; }), HelperExit::Answered);
        const auto answer = opened_answer(process.output);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, ResponseStatus::Error);
        EXPECT_EQ(answer->result, std::nullopt);
        EXPECT_EQ(answer->error, c.error);
        EXPECT_THAT(process.output, ::testing::Not(::testing::HasSubstr("secret detail")));
    }
}

// The target is checked before and after the policy call; a target found stale afterwards
// keeps the route that was written.
TEST(RoutingHelperOperations, ChecksTheTargetAroundThePolicyCall) {
    const struct {
        const char* name;
        RoutingOperation operation;
        // Holds one reply for each check that is expected. A single false means the operation must
        // stop before the policy call; true then false means the target vanished during it.
        std::vector<bool> identity_answers;
        std::vector<std::string> calls;
        std::expected<RoutingResult, RoutingError> outcome;
        // Every case starts from "old", so this tells whether the write happened, whatever the
        // outcome says.
        std::optional<std::string> route_after;
    } cases[] = {
        {"get, live",
         GetApplicationOutput{target},
         {true, true},
         {"read_route"},
         ApplicationOutputObserved{"old", true},
         "old"},
        {"get, gone before", GetApplicationOutput{target}, {false}, {}, std::unexpected(stale_identity_error()), "old"},
        {"get, gone after",
         GetApplicationOutput{target},
         {true, false},
         {"read_route"},
         std::unexpected(stale_identity_error()),
         "old"},
        {"set, live",
         SetApplicationOutput{target, "new"},
         {true, true},
         {"set_route"},
         ApplicationOutputChanged{"new", true},
         "new"},
        {"reset, live",
         SetApplicationOutput{target, std::nullopt},
         {true, true},
         {"set_route"},
         ApplicationOutputChanged{std::nullopt, true},
         std::nullopt},
        {"set, gone before",
         SetApplicationOutput{target, "new"},
         {false},
         {},
         std::unexpected(stale_identity_error()),
         "old"},
        {"set, gone after",
         SetApplicationOutput{target, "new"},
         {true, false},
         {"set_route"},
         std::unexpected(stale_identity_error()),
         "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePolicy policy;
        policy.route = "old";
        std::size_t asked = 0;
        // In "set, gone after" the first check passes, the policy writes "new", the second check
        // fails, and the result is the stale identity error although the route is now "new".
        const auto outcome = execute_operation(c.operation, policy, [&](const ProcessIdentity& identity) {
            EXPECT_EQ(identity, target);
            // A check too many makes at() throw, and the comparison of asked with the list's size
            // below catches one too few.
            return c.identity_answers.at(asked++);
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(asked, c.identity_answers.size());
        EXPECT_EQ(policy.calls, c.calls);
        EXPECT_EQ(policy.route, c.route_after);
    }
}

// Once the policy has failed, its error is the outcome and the target is not looked at again; a
// second check could replace the real cause with a stale identity.
TEST(RoutingHelperOperations, APolicyFailureIsNotCheckedAgain) {
    FakePolicy policy;
    policy.failure = WindowsAudioFailure{AudioFailureKind::EndpointNotFound, {}, {}};
    std::size_t asked = 0;
    const auto outcome = execute_operation(SetApplicationOutput{target, "e"}, policy, [&](const ProcessIdentity&) {
        ++asked;
        return true;
    });
    EXPECT_EQ(outcome, std::unexpected(routing_error_for(AudioFailureKind::EndpointNotFound)));
    EXPECT_EQ(asked, 1u);
}

TEST(RoutingHelperIdentity, MatchesOnlyTheRunningProcessStartTime) {
    const auto self = platform::current_process_identity();
    ASSERT_TRUE(self.has_value());
    const ProcessIdentity identity{self->pid, self->creation_time_100ns};
    EXPECT_TRUE(is_running_process(identity));
    // The process id is right but the start time is one unit off. Ids are reused, so an id alone
    // must not count as the same process.
    EXPECT_FALSE(is_running_process({identity.process_id, identity.creation_time_100ns + 1}));
    // This id lies far above the largest one Linux hands out, so no running process can have it.
    EXPECT_FALSE(is_running_process({0x7ffffff0u, identity.creation_time_100ns}));
}

TEST(SystemHelperProcess, RemovesTheKeyVariable) {
    // The value is too short to be a key, which shows that reading returns the text as it stands
    // and leaves judging it to the cycle.
    ASSERT_EQ(::setenv("ZELVO_AUDIO_ROUTING_SESSION_KEY", "00ff", 1), 0);
    SystemHelperProcess process;
    EXPECT_EQ(process.read_key_variable(), "00ff");
    EXPECT_TRUE(process.remove_key_variable().has_value());
    EXPECT_EQ(std::getenv("ZELVO_AUDIO_ROUTING_SESSION_KEY"), nullptr);
    // After removal the variable reads as absent, not as an empty string.
    EXPECT_EQ(process.read_key_variable(), std::nullopt);
}

}  // namespace
}  // namespace zelvo::audio_routing
