// ZelvoAudioRoutingHelper as a black box: a key, bytes on standard input, and what comes out.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/audio_routing/routing_helper.hpp"
#include "modules/audio_routing/routing_test_support.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace zelvo::audio_routing {
namespace {

using testing::test_key;
using testing::test_key_hex;

// The path is a macro that the build must define as a string literal; it is both the program to
// start and argv[0].
const std::string helper = ZELVO_ROUTING_HELPER_PATH;

// The default id and the nonce of 64 'b' are repeated as literals where the table test checks the
// answer, so they must be changed together. Passing another id, such as "a.b", is how a row gets a
// request the helper refuses.
RoutingRequest probe_request(std::string request_id = "routing-9-1") {
    return {std::string(protocol_version), std::move(request_id), std::string(64, 'b'), CapabilityProbe{}};
}

// Sealing does not judge the request: the rows with a dotted id or an altered version depend on
// getting a properly sealed envelope, so that the refusal comes from the helper's own validation.
std::string sealed(const RoutingRequest& request) {
    const auto key = test_key();
    return *write_envelope(*seal_request(request, key.bytes()));
}

// A sealed probe padded with an unknown member to exactly `size` bytes.
std::string sealed_of_size(std::size_t size) {
    std::string text = sealed(probe_request());
    const std::string pad_head = ",\"pad\":\"";
    // The last 1 is the closing quote. With a sealed text of 400 bytes and a size of 16384, the
    // fill is 16384 - 400 - 8 - 1 = 15975. The size must be at least the text plus 9 bytes,
    // because the subtraction is unsigned.
    const std::size_t fill = size - text.size() - pad_head.size() - 1;
    // Inserting before the last character keeps the envelope's closing brace at the end, so the
    // result is still one JSON object.
    text.insert(text.size() - 1, pad_head + std::string(fill, 'p') + "\"");
    return text;
}

// The envelope object itself is the first level, so a depth of 128 needs 127 nested arrays. The
// depth must be at least 2, or the member would have no value.
std::string nested(std::size_t depth) {
    const std::string text = sealed(probe_request());
    return text.substr(0, text.size() - 1) + ",\"deep\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
}

TEST(RoutingHelperProgram, AnswersOrRefusesByTheTable) {
    const std::string probe = sealed(probe_request());
    RoutingRequest bad_version = probe_request();
    // One trailing space is enough to make the version differ, which shows that the comparison
    // neither trims nor matches a prefix.
    bad_version.protocol_version += " ";
    // Rows come in pairs around a limit: 16384 bytes and depth 128 pass, 16385 and 129 do not. The
    // passing rows also show that unknown members are ignored and that a line ending after the
    // envelope is accepted, while other text there is not.
    const struct {
        const char* name;
        // No value means the variable is not set at all, which is a different case from a
        // malformed key.
        std::optional<std::string> key;
        std::string input;
        int exit_code;
    } cases[] = {
        {"probe", std::string(test_key_hex), probe, 0},
        {"upper-case key", testing::upper(std::string(test_key_hex)), probe, 0},
        {"arguments change nothing", std::string(test_key_hex), probe, 0},
        {"no key", std::nullopt, probe, 2},
        {"key of 63 digits", std::string(test_key_hex.substr(1)), probe, 2},
        {"key of 65 digits", std::string(test_key_hex) + "0", probe, 2},
        {"key with g", "g" + std::string(test_key_hex.substr(1)), probe, 2},
        {"16384 bytes", std::string(test_key_hex), sealed_of_size(16384), 0},
        {"16385 bytes", std::string(test_key_hex), sealed_of_size(16385), 2},
        {"empty input", std::string(test_key_hex), "", 2},
        {"CR LF after", std::string(test_key_hex), probe + "\r\n", 0},
        {"text after", std::string(test_key_hex), probe + "\r\nx", 2},
        {"depth 128", std::string(test_key_hex), nested(128), 0},
        {"depth 129", std::string(test_key_hex), nested(129), 2},
        {"request id with dot", std::string(test_key_hex), sealed(probe_request("a.b")), 2},
        {"protocol version", std::string(test_key_hex), sealed(bad_version), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zelvo::testing::Environment environment;
        if (c.key) environment.emplace_back(session_key_variable, *c.key);
        std::vector<std::string> argv{helper};
        // The table has no column for arguments, so this row is found by its name; renaming it
        // there alone would quietly drop the extra arguments.
        if (std::string_view(c.name) == "arguments change nothing") argv.insert(argv.end(), {"--help", "x"});
        const auto run = zelvo::testing::run_program(argv, c.input, environment);
        EXPECT_EQ(run.exit_code, c.exit_code);
        // Standard error stays empty for refusals too; the exit code is all that a caller learns.
        EXPECT_EQ(run.standard_error, "");
        if (c.exit_code != 0) {
            EXPECT_EQ(run.standard_output, "");
            continue;
        }
        // The answer has to open with the same key that sealed the request, so a well-formed
        // envelope alone is not enough.
        const auto key = test_key();
        const auto answer = read_response_envelope(run.standard_output);
        ASSERT_TRUE(answer.has_value()) << run.standard_output;
        EXPECT_TRUE(open_response_envelope(*answer, key.bytes()).has_value());
        EXPECT_EQ(answer->payload.request_id, "routing-9-1");
        EXPECT_EQ(answer->payload.client_nonce, std::string(64, 'b'));
    }
}

// Starts the helper with the test key and the given standard streams.
pid_t spawn_helper(int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A descriptor made by dup2 does not carry the close-on-exec flag, so these two survive the
    // exec while the O_CLOEXEC originals are closed by it.
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    const std::string key = std::string(session_key_variable) + "=" + std::string(test_key_hex);
    // The key is the sole entry, so the helper's environment block begins with it; the test that
    // reads the block relies on this. The array must end with a null pointer, and the string must
    // outlive the spawn call.
    std::vector<char*> env{const_cast<char*>(key.c_str()), nullptr};
    char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A death by signal comes back as a negative number, for example -13 for SIGPIPE on Linux, so it
// can't be mistaken for an exit code.
int exit_code_of(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The key's digits must vanish from the environment block the kernel shows, not only from
// getenv(): it is overwritten before the variable is removed.
TEST(RoutingHelperProgram, LeavesNoKeyInItsEnvironmentBlock) {
    int in[2];
    // Without close-on-exec the helper would inherit the write end of its own input pipe and would
    // not see the end of input when the test closes its copy.
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    const int null_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn_helper(in[0], null_output);
    close(in[0]);
    close(null_output);
    const std::string environ_path = "/proc/" + std::to_string(pid) + "/environ";
    // The helper overwrites the key in its own time, so the block is read afresh until it is
    // clear. The write end of the pipe is still open here, which keeps the helper waiting for
    // input and its /proc entry readable.
    EXPECT_TRUE(zelvo::testing::eventually(
        [&] {
            std::ifstream file(environ_path, std::ios::binary);
            const std::string block((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            // Until the exec, the block is this test's own; the helper's starts with the variable.
            return block.starts_with(session_key_variable) && block.find(test_key_hex) == std::string::npos;
        },
        std::chrono::seconds(10)));
    close(in[1]);  // empty request: refused
    EXPECT_EQ(exit_code_of(pid), 2);
}

TEST(RoutingHelperProgram, AClosedOutputIsRefusedNotAKill) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // Closing the read end before the spawn leaves no moment in which the helper's write could
    // succeed.
    close(out[0]);  // nobody reads the answer
    const pid_t pid = spawn_helper(in[0], out[1]);
    close(in[0]);
    close(out[1]);
    const std::string request = sealed(probe_request());
    EXPECT_EQ(write(in[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    close(in[1]);
    // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default. Code 2
    // means the helper outlived the failed write and reported it as a refusal; a kill would give a
    // negative value.
    EXPECT_EQ(exit_code_of(pid), 2);
}

}  // namespace
}  // namespace zelvo::audio_routing

namespace zelvo::audio_routing {
namespace {

RoutingRequest request_for(RoutingOperation operation, std::string request_id) {
    return {std::string(protocol_version), std::move(request_id), std::string(64, 'd'), std::move(operation)};
}

// Gives the opened answer, or nothing when the output is no envelope or does not open with the
// test key. Error answers are returned too, since they also leave with exit code 0.
std::optional<RoutingResponse> run_against(const std::string& state_file, const RoutingRequest& request) {
    const auto run = zelvo::testing::run_program(
        {helper}, sealed(request),
        {{std::string(session_key_variable), std::string(test_key_hex)}, {"ZELVO_SIM_AUDIO_STATE", state_file}});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const auto key = test_key();
    auto answer = read_response_envelope(run.standard_output);
    if (!answer || !open_response_envelope(*answer, key.bytes())) return std::nullopt;
    return std::move(answer->payload);
}

// The helper works on the simulated machine this test shares with it through the state file.
TEST(RoutingHelperProgram, ChangesTheSharedSimulatedMachine) {
    const std::string state_file = ::testing::TempDir() + "/routing_helper_sim_state.json";
    // A file left by an earlier run would otherwise bring its old state into this one.
    std::remove(state_file.c_str());
    auto system = std::make_shared<platform::SimAudioSystem>();
    system->attach_state_file(state_file);
    system->add({.id = "spk", .name = "Speakers", .flow = platform::DataFlow::Render});
    system->add({.id = "hdmi", .name = "HDMI", .flow = platform::DataFlow::Render});
    system->set_default(platform::DataFlow::Render, "spk");
    system->withhold(platform::SimPolicyInterface::FirstFactory);

    // One policy interface is withheld at this point, yet both capabilities are still expected to
    // be available.
    const auto probe = run_against(state_file, request_for(CapabilityProbe{}, "routing-1-1"));
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->result,
              RoutingResult(CapabilityProbeResult{{{true, true, "default_output_policy_available"},
                                                   {true, true, "application_output_policy_available"}}}));

    const auto set =
        run_against(state_file, request_for(SetDefaultOutput{"hdmi", {DefaultRole::Communications}}, "routing-1-2"));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->result, RoutingResult(DefaultOutputChanged{"hdmi", {DefaultRole::Communications}, true}));
    // The change was made in another process; this test's own object sees it through the state
    // file. Communications moves to "hdmi" while Console stays on "spk", so roles that were not
    // named are left alone.
    EXPECT_EQ(system->role_default(platform::DataFlow::Render, platform::AudioRole::Communications), "hdmi");
    EXPECT_EQ(system->role_default(platform::DataFlow::Render, platform::AudioRole::Console), "spk");

    // A second run starts from what the first one left.
    system->refuse_policy_write(1);
    // The refused write is reported inside a sealed answer rather than by the exit code, and the
    // role stays on "hdmi" from the previous run.
    const auto refused =
        run_against(state_file, request_for(SetDefaultOutput{"spk", {DefaultRole::Communications}}, "routing-1-3"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->error, routing_error_for(platform::AudioFailureKind::ChangeNotConfirmed));
    EXPECT_EQ(system->role_default(platform::DataFlow::Render, platform::AudioRole::Communications), "hdmi");
}

}  // namespace
}  // namespace zelvo::audio_routing
