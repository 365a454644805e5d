// zelvo-invoke end to end: the real program, fed lines on its standard input. The cases that
// need a dialog through the picker, or calls that settle slowly or on demand, run the same
// door built with the commands of invoke_test_commands.cpp.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/logging.hpp"
#include "core/unique_fd.hpp"
#include "shell/hub.hpp"
#include "support/descriptor_reads.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

#include <nlohmann/json.hpp>

// Handed to posix_spawn below, so the talking program runs with the test's own environment.
extern char** environ;

namespace zelvo::shell {
namespace {

using Lines = std::vector<std::string>;

using testing::run_invoke;
using testing::run_program;
using testing::split_lines;

// Every "{root}" of the text replaced.
std::string with_root(std::string text, const std::string& root) {
    // Searches from the start after every replacement, so it ends only if root does not itself
    // contain "{root}". The 6 is the length of that placeholder.
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
    return text;
}

TEST(ZelvoInvoke, AnswersOneLinePerCall) {
    testing::TempDir data;
    // Five lines go in and four answers come out, because the empty line gets none. The space at
    // the end of "browser_stop " belongs to the name and keeps it from being found, and a call
    // without args is answered as if it had passed none.
    const auto result = run_invoke(data.path(), {R"({"cmd":"browser_stop ","args":{}})", "",
                                                 R"({"cmd":"rollback_game_version"})", "not json", R"({"args":{}})"});
    // Refused lines are answers like any other and do not change the exit code.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output,
              "{\"err\":\"Command browser_stop  not found\"}\n"
              "{\"err\":\"invalid args `moduleId` for command `rollback_game_version`: command "
              "rollback_game_version missing required key moduleId\"}\n"
              "{\"err\":\"invalid request line: expected ident at line 1 column 2\"}\n"
              "{\"err\":\"invalid request line: expected {\\\"cmd\\\": NAME, \\\"args\\\": {...}}\"}\n");
}

TEST(ZelvoInvoke, ListsRoutedCommandsAndRefusesBadSwitches) {
    const auto listed = run_program({ZELVO_INVOKE_PATH, "--commands"});
    EXPECT_EQ(listed.exit_code, 0);
    // The expected list comes from the same registration the program uses, in the order of
    // routed(), so a new command needs no change here.
    hub::CommandRegistry commands;
    attach_all_commands(commands);
    std::string expected;
    for (const auto& command : commands.routed())
        expected += std::string(command.name) + " " + std::string(mode_name(command.mode)) + "\n";
    EXPECT_EQ(listed.standard_output, expected);

    const auto refused = run_program({ZELVO_INVOKE_PATH, "--bogus"});
    // A bad switch ends with code 2 and the usage on standard error, apart from the 101 that a bad
    // scenario gives further down.
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.standard_error.find("usage: zelvo-invoke"), std::string::npos);
}

// ---- Dialogs answered from the input ----

constexpr std::string_view in_english = R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})";
constexpr std::string_view pick_files = R"({"cmd":"test_pick","args":{"kind":"files","root":"{root}"}})";
constexpr std::string_view pick_folders = R"({"cmd":"test_pick","args":{"kind":"folders","root":"{root}"}})";
constexpr std::string_view open_one = R"({"cmd":"test_pick_one","args":{"kind":"open"}})";
constexpr std::string_view save_one = R"({"cmd":"test_pick_one","args":{"kind":"save"}})";
// Has the same text as no_file but another meaning: this is the reply to a dialog line that was
// accepted, the other is the result of a single-file dialog that chose nothing.
constexpr std::string_view queued = R"({"ok":null})";
constexpr std::string_view no_file = R"({"ok":null})";
constexpr std::string_view nothing_selected = R"({"err":"Nothing was selected."})";
constexpr std::string_view bad_shape =
    R"({"err":"invalid dialog line: expected {\"dialog\": [\"/absolute/path\", ...]} or {\"dialog\": null}"})";

// The input and output lines may contain "{root}", which the test replaces with the folder of the
// chosen files. Output lines are compared in order.
struct DialogCase {
    std::string_view name;
    std::vector<std::string_view> input;
    std::vector<std::string_view> output;
};

// Dialog lines wait in a queue, and each pick takes one entry whatever its kind. An entry can be
// left over: with first.txt, a cancel and third.txt queued, two picks use up the first two. A line
// is taken whole or not at all, so the valid {root}/a.txt beside the relative "a.txt" is not
// queued and the pick after it finds nothing selected. For a single file, a cancel, an empty list
// and an empty queue all give null.
const DialogCase dialog_cases[] = {
    {"one path",
     {R"({"dialog":["{root}/a.txt"]})", pick_files},
     {queued, R"({"ok":{"labels":["a.txt"],"resolved":["{root}/a.txt"]}})"}},
    {"several paths, sorted",
     {R"({"dialog":["{root}/b.txt","{root}/a.txt"]})", pick_files},
     {queued, R"({"ok":{"labels":["a.txt","b.txt"],"resolved":["{root}/a.txt","{root}/b.txt"]}})"}},
    {"folders",
     {R"({"dialog":["{root}/photos"]})", pick_folders},
     {queued, R"({"ok":{"labels":["photos"],"resolved":["{root}/photos"]}})"}},
    {"cancel", {R"({"dialog":null})", pick_files}, {queued, nothing_selected}},
    {"nothing queued", {pick_files}, {nothing_selected}},
    {"malformed lines queue nothing",
     {R"({"dialog":"{root}/a.txt"})", R"({"dialog":[1]})", R"({"dialog":{}})", R"({"dialog":[["{root}"]]})",
      R"({"dialog":[{"url":5}]})", R"({"dialog":["{root}/a.txt","a.txt"]})", pick_files},
     {bad_shape, bad_shape, bad_shape, bad_shape, bad_shape,
      R"({"err":"invalid dialog line: \"a.txt\" is not an absolute path"})", nothing_selected}},
    {"two answers consumed in order, a third left over",
     {R"({"dialog":["{root}/first.txt"]})", R"({"dialog":null})", R"({"dialog":["{root}/third.txt"]})", pick_files,
      pick_files},
     {queued, queued, queued, R"({"ok":{"labels":["first.txt"],"resolved":["{root}/first.txt"]}})", nothing_selected}},
    {"one file to open or save takes the first entry, in the queue's order",
     {R"({"dialog":["{root}/a.txt","{root}/b.txt"]})", R"({"dialog":["{root}/new.txt"]})", open_one, save_one},
     {queued, queued, R"({"ok":"{root}/a.txt"})", R"({"ok":"{root}/new.txt"})"}},
    {"one file: a URL, a cancel, an empty list, nothing queued",
     {R"({"dialog":[{"url":"smb://host/a.txt"}]})", R"({"dialog":null})", R"({"dialog":[]})", save_one, open_one,
      save_one, open_one},
     {queued, queued, queued, R"({"ok":{"url":"smb://host/a.txt"}})", no_file, no_file, no_file}},
};

TEST(ZelvoInvokeDialogs, AnswerTheNextDialogFromTheInput) {
    testing::TempDir data;
    testing::TempDir chosen;
    const std::string root = chosen.path().string();
    for (const auto& c : dialog_cases) {
        SCOPED_TRACE(c.name);
        // The locale is set first because the expected errors are in English. Its own reply,
        // {"ok":true}, therefore leads the expected output of each case.
        Lines input{std::string(in_english)};
        Lines expected{R"({"ok":true})"};
        for (const auto line : c.input) input.push_back(with_root(std::string(line), root));
        for (const auto line : c.output) expected.push_back(with_root(std::string(line), root));
        // A new program for each case, so no dialog answer left in the queue of one case reaches
        // the next.
        const auto result = run_invoke(data.path(), input, {}, ZELVO_INVOKE_TESTING_PATH);
        EXPECT_EQ(result.exit_code, 0) << result.standard_error;
        EXPECT_EQ(split_lines(result.standard_output), expected);
    }
}

TEST(ZelvoInvokeDialogs, LogWhatEachDialogAsked) {
    // The text checked below is a debug message, so a build that drops those has nothing to find.
    if (!log_enabled(LogLevel::Debug)) GTEST_SKIP() << "debug messages are dropped in this build";
    testing::TempDir data;
    testing::TempDir chosen;
    // No answer is queued, yet the request must still be logged: the log tells what was asked, not
    // what was chosen.
    const auto result = run_invoke(data.path(), {with_root(std::string(pick_folders), chosen.path().string())}, {},
                                   ZELVO_INVOKE_TESTING_PATH);
    EXPECT_NE(result.standard_error.find("dialog to choose folders: title \"Choose test items\", filters Text (txt), "
                                         "starting folder " +
                                         chosen.path().string()),
              std::string::npos)
        << result.standard_error;
    const auto saved = run_invoke(data.path(), {std::string(save_one)}, {}, ZELVO_INVOKE_TESTING_PATH);
    EXPECT_NE(saved.standard_error.find("dialog to save a file: filter Text (txt), suggested name \"notes.txt\""),
              std::string::npos)
        << saved.standard_error;
}

// ---- Tagged calls side by side ----

// The expected output in steps: the lines of one step may come in any order, the steps in
// the order given.
struct TaggedCase {
    std::string_view name;
    std::vector<std::string_view> input;
    // With the steps {A}, {B, C} the outputs A B C and A C B both pass, while B A C fails.
    std::vector<std::vector<std::string_view>> steps;
};

// A gate holds a call until another call opens it, which fixes the order without relying on time.
// In the first case the call "fast" opens "other", so call 1 still waits on "g" and "fast" must be
// answered alone. Call 2 then opens "g", and from there calls 1 and 2 may settle in either order.
// A refused duplicate is answered at once and its command does not run: otherwise it would open
// the gate itself. Ids that are not valid are left out of the answer.
const TaggedCase tagged_cases[] = {
    {"answered as they settle: a stop reaches the call started before it",
     {R"({"id":1,"cmd":"test_wait_gate","args":{"gate":"g"}})",
      R"({"id":"fast","cmd":"test_open_gate","args":{"gate":"other"}})",
      R"({"id":2,"cmd":"test_open_gate","args":{"gate":"g"}})"},
     {{R"({"id":"fast","ok":null})"}, {R"({"id":1,"ok":"g"})", R"({"id":2,"ok":null})"}}},
    {"an untagged call waits for the tagged ones",
     {R"({"id":1,"cmd":"test_sleep","args":{"ms":300}})", R"({"cmd":"test_sleep","args":{"ms":0}})",
      R"({"cmd":"nope"})"},
     {{R"({"id":1,"ok":300})"}, {R"({"ok":0})"}, {R"({"err":"Command nope not found"})"}}},
    {"the end of the input waits for the calls still running",
     {R"({"id":"last","cmd":"test_sleep","args":{"ms":300}})"},
     {{R"({"id":"last","ok":300})"}}},
    {"a duplicate outstanding id is refused; a settled one may be used again",
     {R"({"id":"a","cmd":"test_wait_gate","args":{"gate":"g"}})",
      R"({"id":"a","cmd":"test_open_gate","args":{"gate":"g"}})",
      R"({"id":"b","cmd":"test_open_gate","args":{"gate":"g"}})", R"({"cmd":"test_sleep","args":{"ms":0}})",
      R"({"id":"a","cmd":"nope"})"},
     {{R"({"id":"a","err":"id \"a\" belongs to a call that has not settled yet"})"},
      {R"({"id":"a","ok":"g"})", R"({"id":"b","ok":null})"},
      {R"({"ok":0})"},
      {R"({"id":"a","err":"Command nope not found"})"}}},
    {"a string id and a number id differ",
     {R"({"id":7,"cmd":"test_wait_gate","args":{"gate":"g"}})",
      R"({"id":"7","cmd":"test_open_gate","args":{"gate":"g"}})"},
     {{R"({"id":7,"ok":"g"})", R"({"id":"7","ok":null})"}}},
    {"bad ids and bad tagged lines",
     {R"({"id":-1,"cmd":"nope"})", R"({"id":1.5,"cmd":"nope"})", R"({"id":null,"cmd":"nope"})",
      R"({"id":[1],"cmd":"nope"})", R"({"id":3,"args":{}})"},
     {{R"({"err":"invalid request line: the id must be a string or a non-negative integer"})"},
      {R"({"err":"invalid request line: the id must be a string or a non-negative integer"})"},
      {R"({"err":"invalid request line: the id must be a string or a non-negative integer"})"},
      {R"({"err":"invalid request line: the id must be a string or a non-negative integer"})"},
      {R"({"id":3,"err":"invalid request line: expected {\"id\": ID, \"cmd\": NAME, \"args\": {...}}"})"}}},
};

// The output's lines cut into the case's steps, each step sorted.
std::vector<Lines> in_steps(Lines lines, const std::vector<std::vector<std::string_view>>& steps) {
    std::vector<Lines> cut;
    auto next = lines.begin();
    for (const auto& step : steps) {
        // Takes no more lines than are left. When the output is too short, the last steps come out
        // short or empty and differ from the expected ones, instead of reading past the end.
        const auto end = next + std::min<std::ptrdiff_t>(std::ssize(step), lines.end() - next);
        Lines part(next, end);
        std::ranges::sort(part);
        cut.push_back(std::move(part));
        next = end;
    }
    // Lines beyond the last step become one more step, so surplus output fails the comparison too.
    if (next != lines.end()) cut.emplace_back(next, lines.end());
    return cut;
}

TEST(ZelvoInvokeTaggedCalls, RunSideBySideAndAnswerAsTheySettle) {
    testing::TempDir data;
    for (const auto& c : tagged_cases) {
        SCOPED_TRACE(c.name);
        std::vector<Lines> expected;
        for (const auto& step : c.steps) {
            Lines part(step.begin(), step.end());
            // Sorted like the steps cut from the output, so the order inside a step cannot decide
            // the comparison.
            std::ranges::sort(part);
            expected.push_back(std::move(part));
        }
        Lines input(c.input.begin(), c.input.end());
        const auto result = run_invoke(data.path(), input, {}, ZELVO_INVOKE_TESTING_PATH);
        EXPECT_EQ(result.exit_code, 0) << result.standard_error;
        EXPECT_EQ(in_steps(split_lines(result.standard_output), c.steps), expected);
    }
}

// ---- Lines too long to parse ----

std::string too_long_answer() {
    // Built from the hub's own constant, so the expected text follows a change of the cap.
    return R"({"err":"invalid request line: longer than )" + std::to_string(hub::max_message_bytes) +
           R"( bytes; skipped"})";
}

// {"cmd":"nope","args":{"pad":"xx..."}} of exactly `bytes` bytes (at least 33).
std::string padded_call(std::size_t bytes) {
    const std::string head = R"({"cmd":"nope","args":{"pad":")";
    const std::string tail = R"("}})";
    // The pad fills what the 29 bytes of head and 3 of tail leave: for 33 bytes that is one x. A
    // size smaller than both together would wrap around, as the subtraction is unsigned.
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

TEST(ZelvoInvokeLongLines, ALineOverTheCapIsRefusedAndSkipped) {
    testing::TempDir data;
    // Tests both sides of the limit: a line of exactly the cap is parsed and gets the ordinary
    // answer for an unknown command, and one more byte is refused. The short call after it shows
    // that reading picks up again at the next line.
    const auto result = run_invoke(data.path(), {padded_call(hub::max_message_bytes),
                                                 padded_call(hub::max_message_bytes + 1), R"({"id":1,"cmd":"nope"})"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(split_lines(result.standard_output), (Lines{R"({"err":"Command nope not found"})", too_long_answer(),
                                                          R"({"id":1,"err":"Command nope not found"})"}));
}

// zelvo-invoke with pipes on its standard input and output, for a test that talks with it
// line by line. Its standard error goes to /dev/null.
class TalkingInvoke {
public:
    explicit TalkingInvoke(const std::filesystem::path& data) {
        int input[2];
        int output[2];
        // Close-on-exec keeps the test's pipe ends out of the child. If the child inherited the
        // writing end of its own standard input, closing ours would never show it the end of the
        // input. If a pipe cannot be made, pid_ stays -1 and input_ is empty, so the first write()
        // fails.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
        // The child's ends close when the constructor returns. Were the writing end of its output
        // kept open here, reading would not see that output end after the program exits.
        UniqueFd child_input(input[0]);
        UniqueFd child_output(output[1]);
        input_.reset(input[1]);
        output_.reset(output[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copies made by dup2 do not carry the close-on-exec flag, so these two descriptors
        // survive into the program while the originals do not.
        posix_spawn_file_actions_adddup2(&actions, child_input.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, child_output.get(), STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // argv points into this string, so it has to live until the spawn has returned.
        const std::string folder = data.string();
        char* argv[] = {const_cast<char*>(ZELVO_INVOKE_PATH), const_cast<char*>("--data"),
                        const_cast<char*>(folder.c_str()), nullptr};
        // A failed spawn leaves no usable pid, so the value is put back to the one that stands for
        // no child.
        if (posix_spawn(&pid_, ZELVO_INVOKE_PATH, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Applies to the whole test process and is not undone when this object goes.
        signal(SIGPIPE, SIG_IGN);  // a write to a program that died answers EPIPE instead
    }
    // Covers a test that stops early at a failed assertion: the child is killed and reaped, so
    // none is left behind. The check for a positive pid matters, since kill() with -1 would signal
    // every process the user may signal. After wait_for_exit() the pid is -1 and nothing is
    // killed.
    ~TalkingInvoke() {
        input_.reset();
        if (pid_ > 0) {
            (void)kill(pid_, SIGKILL);
            (void)wait_for_exit();
        }
    }
    // One object answers for one child; a copy would kill and wait for the same pid a second time.
    TalkingInvoke(const TalkingInvoke&) = delete;
    TalkingInvoke& operator=(const TalkingInvoke&) = delete;

    // A pipe may take only part of the bytes, so it goes on with the rest until all are written.
    // It blocks while the pipe is full, which means a long write ends only if the program keeps
    // reading. False means the program stopped reading or the pipe failed.
    [[nodiscard]] bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t wrote = ::write(input_.get(), bytes.data(), bytes.size());
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
        }
        return true;
    }
    // The program sees the end of its input once it has read what is still in the pipe.
    void close_input() { input_.reset(); }

    // The next output line, or nothing when the output ends or the deadline passes first.
    [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds deadline) {
        // One read may bring several lines. Only the first is handed out, and the rest stays in
        // buffered_ for the next call.
        if (!testing::read_within(output_.get(), buffered_, testing::has_line, deadline)) return std::nullopt;
        const auto end = buffered_.find('\n');
        std::string line = buffered_.substr(0, end);
        // Removes the newline as well; left in place, it would come back as an empty line.
        buffered_.erase(0, end + 1);
        return line;
    }

    // The exit code, once the program has ended; nothing when a signal ended it.
    [[nodiscard]] std::optional<int> wait_for_exit() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        // Once reaped, the pid may be given to another process, so it is forgotten here before the
        // destructor could send it a signal.
        pid_ = -1;
        return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
    }

    // The most memory the program has held so far (its high-water mark), in bytes.
    [[nodiscard]] std::size_t peak_memory_bytes() const {
        // Works only while the program runs: after wait_for_exit() there is no pid to look up and
        // the result is 0. The kernel gives the value in kB, so "VmHWM:    2048 kB" is parsed as
        // 2048 and becomes 2097152 bytes.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
        return 0;
    }

private:
    // -1 while there is no child, either because none was started or because it has been waited
    // for.
    pid_t pid_ = -1;
    UniqueFd input_;
    UniqueFd output_;
    std::string buffered_;
};

TEST(ZelvoInvokeLongLines, A100MegabyteLineIsAnsweredBeforeItsRestIsSent) {
    constexpr std::size_t line_bytes = 100 * 1000 * 1000;
    constexpr auto deadline = std::chrono::seconds(60);
    testing::TempDir data;
    TalkingInvoke invoke(data.path());
    const std::string line = padded_call(line_bytes);
    // Just past the cap: the answer must come while the rest of the line is still unsent.
    ASSERT_TRUE(invoke.write(std::string_view(line).substr(0, hub::max_message_bytes + 1)));
    // The program cannot have seen the end of the line yet, so this answer shows that it refuses
    // on the count of bytes alone and does not collect the line first.
    EXPECT_EQ(invoke.read_line(deadline), too_long_answer());

    // Nearly 100 MB go through a small pipe here, so this returns only if the program goes on
    // reading and dropping the rest of the refused line.
    ASSERT_TRUE(invoke.write(std::string_view(line).substr(hub::max_message_bytes + 1)));
    // The first newline ends the refused line; what follows it must be read as a call of its own.
    ASSERT_TRUE(invoke.write("\n{\"cmd\":\"nope\"}\n"));
    invoke.close_input();
    EXPECT_EQ(invoke.read_line(deadline), R"({"err":"Command nope not found"})");
    // Checks that the long line got a single answer: its remainder must not be taken for another
    // request.
    EXPECT_EQ(invoke.read_line(deadline), std::nullopt);
    EXPECT_EQ(invoke.wait_for_exit(), 0);
}

// A line within the byte cap made of tiny values: refused once it passes the count of values,
// long before the reader has spent gigabytes on them, and the next line is still answered.
TEST(ZelvoInvokeLongLines, ALineOfTinyValuesIsRefusedWithoutTakingTheMemoryTheyWouldCost) {
    // Each further value costs two bytes, ",0", so the line holds about 37 million of them, far
    // more than its size in bytes would suggest.
    constexpr std::size_t line_bytes = 71 * 1024 * 1024;
    constexpr auto deadline = std::chrono::seconds(120);
    testing::TempDir data;
    TalkingInvoke invoke(data.path());
    std::string line = R"({"cmd":"nope","args":{"pad":[0)";
    // The loop below stops early enough for the four bytes of the ending: it leaves the text at
    // line_bytes - 4, and "]}}" with the newline brings it to exactly line_bytes.
    line.reserve(line_bytes);
    while (line.size() + 5 < line_bytes) line += ",0";
    line += "]}}\n";
    ASSERT_TRUE(invoke.write(line));
    // Gives the memory of the text back, which clear() need not do; the test has no more use for
    // it.
    std::string().swap(line);
    const auto refusal = invoke.read_line(deadline);
    // Must come first, as the checks below read through the optional.
    ASSERT_TRUE(refusal.has_value());
    // Compares the beginning only, so the exact column at which the reader gave up stays open.
    EXPECT_TRUE(refusal->starts_with(R"({"err":"invalid request line: more than )" +
                                     std::to_string(hub::max_message_values) + " values at line 1 column "))
        << *refusal;
    // Asked while the program still runs, since the figure is gone afterwards. The limit is 1 GiB,
    // and being a high-water mark it also catches memory that was already given back.
    EXPECT_LT(invoke.peak_memory_bytes(), std::size_t{1} << 30);
    ASSERT_TRUE(invoke.write("{\"cmd\":\"nope\"}\n"));
    EXPECT_EQ(invoke.read_line(deadline), R"({"err":"Command nope not found"})");
    // The program ends by itself once its input does, which the exit code 0 below confirms.
    invoke.close_input();
    EXPECT_EQ(invoke.wait_for_exit(), 0);
}

// ---- A simulated desktop from a scenario ----

constexpr std::string_view desktop_scenario = R"({
  "display": {"monitors": [
      {"key": "DISPLAY1", "x": 0, "y": 0, "active": true,
       "current": {"width": 1920, "height": 1080, "refreshMhz": 60000}},
      {"key": "DISPLAY2", "x": 1920, "y": 0, "active": true,
       "current": {"width": 3840, "height": 2160, "refreshMhz": 60000}}],
    "primary": "DISPLAY1"},
  "desktop": {
    "monitors": [{"key": "DISPLAY1", "taskbarHeight": 40}, {"key": "DISPLAY2", "scalePercent": 200}],
    "windows": [
      {"handle": 100, "processId": 7, "processName": "Notes.exe", "className": "Doc", "title": "notes",
       "rect": {"left": 100, "top": 100, "width": 800, "height": 600}},
      {"handle": 101, "processId": 7, "processName": "Notes.exe", "className": "Doc", "title": "hidden",
       "visible": false, "rect": {"left": 0, "top": 0, "width": 10, "height": 10}},
      {"handle": 102, "processId": 7, "processName": "Notes.exe", "className": "Doc", "title": "more",
       "rect": {"left": 2000, "top": 100, "width": 800, "height": 600}},
      {"handle": 103, "processId": 9, "processName": "admin.exe", "className": "Tool", "title": "admin",
       "processOpenable": false, "rect": {"left": 5000, "top": 5000, "width": 10, "height": 10}}],
    "faults": [{"handle": 100, "kind": "refuse", "code": 5}]}
})";

TEST(ZelvoInvokeDesktop, TheDesktopStateSeesTheScenariosScreensAndWindows) {
    testing::TempDir data;
    testing::write_text(data / "scenario.json", std::string(desktop_scenario));
    // Moves window 100, the one the scenario gives a fault. The same line is sent twice, and the
    // two answers must differ.
    const std::string move =
        R"({"cmd":"test_move_window","args":{"window":100,"rect":{"left":0,"top":0,"width":960,"height":1040}}})";
    // The display state file is pointed into the test's own folder, so the run keeps clear of any
    // state outside it.
    const auto result = run_program(
        {ZELVO_INVOKE_TESTING_PATH, "--data", data.path().string(), "--desktop", (data / "scenario.json").string()},
        R"({"cmd":"test_inspect_desktop","args":{}})"
        "\n" +
            move + "\n" + move + "\n",
        {{"ZELVO_DISPLAY_STATE", (data / "display.json").string()}});
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    const Lines lines = split_lines(result.standard_output);
    // Stops here if the count is wrong, since the lines are then read by index.
    ASSERT_EQ(lines.size(), 3U) << result.standard_output;
    const auto inspected = nlohmann::json::parse(lines[0]).at("ok");
    EXPECT_EQ(inspected.at("revision"), 1);
    // The numbers follow from the scenario. DISPLAY1 loses its taskbar of 40 from the work area:
    // 1080 - 40 = 1040. DISPLAY2 is 3840 by 2160 at 200 percent, which halves to 1920 by 1080 in
    // both its bounds and its label, and with no taskbar its work area is the whole screen.
    EXPECT_EQ(inspected.at("monitors"), nlohmann::json::parse(R"json([
        {"key": "DISPLAY1", "label": "Ecrã principal (1920×1080)", "primary": true,
         "bounds": {"left": 0, "top": 0, "width": 1920, "height": 1080},
         "workArea": {"left": 0, "top": 0, "width": 1920, "height": 1040}, "scalePercent": 100},
        {"key": "DISPLAY2", "label": "DISPLAY2 (1920×1080)", "primary": false,
         "bounds": {"left": 1920, "top": 0, "width": 1920, "height": 1080},
         "workArea": {"left": 1920, "top": 0, "width": 1920, "height": 1080}, "scalePercent": 200}])json"));
    // The hidden window 101 is not listed but still takes ordinal 1, so window 102 of the same
    // process gets 2. Names are in lower case. Window 102 starts at 2000, right of the border at
    // 1920, and so belongs to DISPLAY2. Window 103 lies at 5000, beyond both screens, which gives
    // an empty monitor, and its process cannot be opened, so it is not manageable.
    EXPECT_EQ(inspected.at("windows"), nlohmann::json::parse(R"([
        {"handle": 100, "application": "notes.exe", "instanceOrdinal": 0, "monitor": "DISPLAY1", "manageable": true},
        {"handle": 102, "application": "notes.exe", "instanceOrdinal": 2, "monitor": "DISPLAY2", "manageable": true},
        {"handle": 103, "application": "admin.exe", "instanceOrdinal": 0, "monitor": "", "manageable": false}])"));
    // No locale was set in this run, so the message is in Portuguese, like the label of the main
    // screen above.
    EXPECT_EQ(lines[1], R"({"err":"O sistema recusou esta operação. O sistema de janelas não o permitiu."})");
    // The refusal is used up by the first move, so the identical second one goes through and
    // answers with the new rectangle.
    EXPECT_EQ(lines[2], R"({"ok":{"left":0,"top":0,"width":960,"height":1040}})");
}

TEST(ZelvoInvokeDesktop, AScenarioThatDoesNotFitStopsStartUp) {
    testing::TempDir data;
    // The window has a title but no handle, which is enough for the whole scenario to be refused.
    testing::write_text(data / "scenario.json", R"({"desktop": {"windows": [{"title": "no handle"}]}})");
    const auto result =
        run_program({ZELVO_INVOKE_PATH, "--data", data.path().string(), "--desktop", (data / "scenario.json").string()},
                    std::string(), {{"ZELVO_DISPLAY_STATE", (data / "display.json").string()}});
    // Start-up ends with an error of its own, although the input is empty and no command was ever
    // sent.
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_NE(result.standard_error.find("the desktop scenario: the desktop scenario does not fit"), std::string::npos)
        << result.standard_error;
}

}  // namespace
}  // namespace zelvo::shell
