// Copying and combining on the in-memory clipboard: the separator's forms, the copy limit in
// bytes, a copy coming back through the listener, the writer's failure, and the checks of
// assisted paste against a scripted foreground window, none of which writes when it refuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clipboard_fixture.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"

namespace zelvo::apps::clipboard {
namespace {

using testing::ClipboardStateTest;
using testing::refusal;
using testing::text;

// The count is in pieces, not bytes, so a multibyte piece grows faster than the number suggests:
// "€" taken 40 times is 120 bytes. A count of 0 gives an empty string.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t at = 0; at < count; ++at) out += piece;
    return out;
}

TEST(Separators, ReadEveryFormAndRefuseTheRest) {
    // Forty is above the limit of 32 characters for a custom separator. The case that uses it
    // expects 32 whole "€", which is 96 bytes, so the cut counts characters and never splits one.
    const std::string forty = repeated("€", 40);
    const struct {
        std::string json;
        std::string between;  // or the start of the reader's message
    } cases[] = {
        {R"({"kind":"newLine"})", "\r\n"},
        {R"({"kind":"blankLine","extra":[1]})", "\r\n\r\n"},
        {R"({"text":"ignored","kind":"space"})", " "},
        {R"(["space"])", " "},
        {R"({"kind":"comma"})", ", "},
        {R"({"kind":"custom","text":")" + forty + R"("})", repeated("€", 32)},
        {R"(["custom"," | "])", " | "},
        {R"({"kind":"Space"})", "unknown variant `Space`"},
        {R"({"kind":"custom"})", "missing field `text`"},
        {R"({"kind":"custom","text":"a","x":1})", "unknown field `x`"},
        {R"(["space","x"])", "invalid length 2"},
        {R"(["custom","a","b"])", "invalid length 3"},
        {R"({"text":"a"})", "missing field `kind`"},
        {R"([])", "invalid type: sequence, expected internally tagged enum Separator"},
        {R"("space")", "invalid type: string \"space\", expected internally tagged enum Separator"},
    };
    // The reader's outcome picks how the second column is used: a form that was read must give
    // exactly that text, a refused one must have a message beginning with it. A form that should
    // be refused but is read still fails, because its text is then compared with the message.
    for (const auto& [form, between] : cases) {
        const json::Value value = json::Value::parse(form);
        const auto separator = json::read<Separator>(value);
        if (separator) EXPECT_EQ(separator->as_text(), between) << form;
        else EXPECT_TRUE(separator.error().message.starts_with(between)) << form << ": " << separator.error().message;
    }
}

// The base fixture is built before this member and destroyed after it, so the data folder, work
// and simulator passed to the state outlive it.
class CopyTest : public ClipboardStateTest {
protected:
    ClipboardState state{data.path(), work, platform::clipboard_ports(sim), local_clock()};
};

TEST_F(CopyTest, CopiesATextOfAtMostOneMebibyte) {
    // Four characters but six bytes, as "€" takes three: the result counts characters, while the
    // copy limit counts bytes.
    const auto copied = state.copy_text("€abc");
    ASSERT_TRUE(copied.has_value()) << refusal(copied);
    EXPECT_EQ(*copied, (CopyResult{4, "The text is on the clipboard. Zelvo types and sends nothing for you."}));
    EXPECT_EQ(refusal(state.copy_text("")), "There is nothing to copy.");
    // A lone blank is text like any other; only the empty string counts as nothing to copy.
    EXPECT_EQ(refusal(state.copy_text(" ")), "(ok)");
    // 349,525 times 3 bytes is 1,048,575, and the "a" brings it exactly to the limit. The "b"
    // added below is the first byte too many.
    const std::string largest = repeated("€", 349'525) + "a";  // 1,048,576 bytes
    EXPECT_EQ(refusal(state.copy_text(largest)), "(ok)");
    EXPECT_EQ(refusal(state.copy_text(largest + "b")), "Zelvo copies a maximum of 1048576 bytes at a time.");
    sim->fail_next_write({.kind = platform::ClipboardFault::Kind::OpenRefused});
    EXPECT_EQ(refusal(state.copy_text("refused")), "The system did not allow use of the clipboard.");
    // Only the three accepted texts reached the clipboard, in order. The empty, oversized and
    // failed copies left nothing behind.
    EXPECT_EQ(sim->written(), (std::vector<std::string>{"€abc", " ", largest}));
    EXPECT_EQ(state.status()->entries, 0U);  // not collecting: the history is untouched
}

TEST_F(CopyTest, ACopiedEntryComesBackThroughTheListener) {
    ASSERT_TRUE(state.start_collecting().has_value());
    copy(text("older"));
    copy(text("newest"));
    const auto entries = state.entries("");
    ASSERT_EQ(entries->size(), 2U);
    // Entries come newest first, so index 0 holds "newest" and index 1 "older".
    const std::uint64_t older = entries->at(1).id;
    const std::uint64_t newest = entries->at(0).id;

    EXPECT_EQ(state.copy_entry(newest)->characters, 6U);
    // The copy returns before its echo is sure to be in the history, so the count is read only
    // after the listener has handled the change.
    ASSERT_TRUE(sim->wait_until_handled());
    EXPECT_EQ(state.entries("")->size(), 2U);  // the same as the newest

    // Copying an entry that is not the newest adds a new one at the front under a higher id and
    // keeps the old one. The history then reads "older", "newest", "older", so a repeat is dropped
    // only when it equals the newest entry.
    EXPECT_EQ(state.copy_entry(older)->characters, 5U);
    ASSERT_TRUE(sim->wait_until_handled());
    const auto after = state.entries("");
    ASSERT_EQ(after->size(), 3U);
    EXPECT_EQ(after->at(0).text, "older");
    EXPECT_GT(after->at(0).id, newest);
    EXPECT_EQ(refusal(state.copy_entry(99)), "This entry is no longer in the history.");
    sim->fail_next_write({.kind = platform::ClipboardFault::Kind::NoMemory});
    EXPECT_EQ(refusal(state.copy_entry(older)), "There was not enough memory to copy this text.");
}

TEST_F(CopyTest, CombinesTheEntriesFoundInRequestOrder) {
    ASSERT_TRUE(state.start_collecting().has_value());
    copy(text("a"));
    copy(text("b"));
    const Separator comma{.kind = Separator::Kind::Comma};
    // The ids 1 and 2 rely on a fresh state that numbers its entries from 1. An id asked for twice
    // is used and counted twice.
    EXPECT_EQ(state.combine({1, 1}, comma), (CombineResult{"a, a", 2, {}}));
    // Id 9 matches no entry: it leaves no stray separator in the text, and it is reported once for
    // each time it was asked for.
    EXPECT_EQ(state.combine({2, 9, 1, 9}, {.kind = Separator::Kind::NewLine}), (CombineResult{"b\r\na", 2, {9, 9}}));
    EXPECT_EQ(state.combine({1, 8}, comma), (CombineResult{"a", 1, {8}}));
    EXPECT_EQ(state.combine({}, comma), (CombineResult{"", 0, {}}));
    // This separator is built in code and never passes through the JSON reader, yet its text is
    // still cut to 32 characters.
    EXPECT_EQ(state.combine({1, 2}, {.kind = Separator::Kind::Custom, .text = repeated("x", 40)})->text,
              "a" + repeated("x", 32) + "b");
    // Combining only returns the text; putting it on the clipboard would be a separate copy.
    EXPECT_TRUE(sim->written().empty());

    // Entry 1 exists, so both refusals below can come only from the poisoned state and not from a
    // missing entry.
    state.poison_for_test();
    EXPECT_EQ(refusal(state.combine({1}, comma)), "The internal state of Zelvo became unavailable.");
    EXPECT_EQ(refusal(state.copy_entry(1)), "The internal state of Zelvo became unavailable.");
}

// ---- assisted paste ----

// The window in front as the test says, counting the questions.
class ScriptedTargets final : public platform::TargetValidator {
public:
    // The answer has three shapes: an error when the validator fails, an empty optional when no
    // window is in front, and otherwise the window itself.
    explicit ScriptedTargets(std::expected<std::optional<platform::ForegroundTarget>, std::string> answer)
        : answer_(std::move(answer)) {}
    [[nodiscard]] std::string describe() const override { return "ScriptedTargets"; }
    [[nodiscard]] std::expected<std::optional<platform::ForegroundTarget>, std::string> foreground_target() override {
        ++asked;
        return answer_;
    }
    int asked = 0;

private:
    std::expected<std::optional<platform::ForegroundTarget>, std::string> answer_;
};

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores. The refusal is compared whole, not by its beginning.
struct PasteCase {
    std::string name;
    std::string text;
    ExpectedPasteTarget expected;
    std::expected<std::optional<platform::ForegroundTarget>, std::string> foreground;
    std::string refusal;  // "(ok)" when staged
};

class AssistedPasteTest : public ClipboardStateTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(AssistedPasteTest, StagesTheTextOnlyForTheWindowMeant) {
    const PasteCase& paste = GetParam();
    // The test keeps its own share of the validator so that it can read the number of questions
    // after the state has used it.
    auto targets = std::make_shared<ScriptedTargets>(paste.foreground);
    platform::ClipboardPorts ports = platform::clipboard_ports(sim);
    // Only the validator is replaced, and before the state is built; writes still go to the
    // simulator, where they are checked.
    ports.targets = targets;
    ClipboardState state(data.path(), work, ports, local_clock());
    const auto staged = state.assisted_paste({.text = paste.text, .expected_target = paste.expected});
    EXPECT_EQ(refusal(staged), paste.refusal);
    // The size checks come first: an empty or oversized text is refused without asking for the
    // window, and any other text asks exactly once.
    EXPECT_EQ(targets->asked, paste.text.empty() || paste.text.size() > 1'048'576 ? 0 : 1);
    if (!staged) {
        EXPECT_TRUE(sim->written().empty());
        return;
    }
    EXPECT_EQ(sim->written(), std::vector<std::string>{paste.text});
    // The first star opens the expected value and the second the optional. Both hold here, because
    // a paste is staged only when a window was found, and refusals have already returned.
    const platform::ForegroundTarget& observed = **paste.foreground;
    // The result names the window observed, not the one requested: a request for "GEdit" reports
    // "gedit". Characters are counted, not bytes, so "olá" gives 3.
    EXPECT_EQ(*staged, (AssistedPasteResult{.characters = count_characters(paste.text),
                                            .target_process = observed.process_name,
                                            .target_handle = observed.handle,
                                            .staged_to_clipboard = true,
                                            .auto_submitted = false,
                                            .notice = "Text placed on the clipboard for pasting into the "
                                                      "checked destination. No message was submitted "
                                                      "automatically."}));
}

platform::ForegroundTarget window(std::string process, std::uint64_t handle = 7,
                                  std::optional<std::string> protection = std::nullopt) {
    return {.process_name = std::move(process), .protection = std::move(protection), .handle = handle};
}

// The title is set here but never in window(), and pastes still go through, so a differing title
// is no ground for refusal. Without a handle, the process name alone decides.
ExpectedPasteTarget meant(std::string process, std::optional<std::uint64_t> handle = std::nullopt) {
    return {.process_name = std::move(process), .window_title = "Untitled", .window_handle = handle};
}

// Several rows break two rules at once, or nearly so, to fix the order of the checks: size,
// validator, window present, protection, process name, then handle. A protected window with the
// wrong name is thus refused as protected. Names match regardless of case for "GEdit" and "gedit",
// but not for "É" and "é", and blanks are not trimmed. An empty observed name matches only an
// empty request.
INSTANTIATE_TEST_SUITE_P(
    Checks, AssistedPasteTest,
    ::testing::Values(
        PasteCase{"empty_before_the_window", "", meant("gedit"), window("gedit"), "the text to paste is empty"},
        PasteCase{"too_large", repeated("a", 1'048'577), meant("gedit"), window("gedit"),
                  "the text exceeds the maximum size of 1048576 bytes"},
        PasteCase{"largest", repeated("a", 1'048'576), meant("gedit"), window("gedit"), "(ok)"},
        PasteCase{"validator_failed", "hi", meant("gedit"), std::unexpected(std::string("no display (3)")),
                  "the target validator is unavailable: no display (3)"},
        PasteCase{"session_never_tells", "hi", meant("gedit"),
                  std::unexpected(std::string(platform::foreground_not_offered)),
                  "this Wayland session tells no program which window is in the foreground, so Zelvo cannot check "
                  "where the text would be pasted; assisted paste was refused"},
        PasteCase{"no_window", "hi", meant("gedit"), std::nullopt, "no window is in the foreground"},
        PasteCase{"protected_before_the_name", "hi", meant("other"), window("gedit", 7, "secure prompt"),
                  "the target window is protected and Zelvo cannot paste to it: secure prompt"},
        PasteCase{"capitals_match", "olá", meant("GEdit"), window("gedit"), "(ok)"},
        PasteCase{"trailing_blank", "hi", meant("gedit "), window("gedit"),
                  "the foreground window («gedit») does not match the intended target («gedit »); assisted "
                  "paste was refused"},
        PasteCase{"accents_exactly", "hi", meant("ÉDITEUR"), window("éditeur"),
                  "the foreground window («éditeur») does not match the intended target («ÉDITEUR»); assisted "
                  "paste was refused"},
        PasteCase{"unknown_process_only_empty", "hi", meant(""), window(""), "(ok)"},
        PasteCase{"unknown_process", "hi", meant("gedit"), window(""),
                  "the foreground window («») does not match the intended target («gedit»); assisted paste was "
                  "refused"},
        PasteCase{"same_handle", "hi", meant("gedit", 7), window("gedit", 7), "(ok)"},
        PasteCase{"other_handle", "hi", meant("gedit", 5), window("gedit", 18'446'744'073'709'551'615U),
                  "the foreground window changed ID (expected 5, observed 18446744073709551615); assisted paste "
                  "was refused"}),
    [](const auto& test) { return test.param.name; });

TEST_F(ClipboardStateTest, AssistedPasteGivesTheWritersFailureAsTheValidatorsReason) {
    ClipboardState state(data.path(), work, platform::clipboard_ports(sim), local_clock());
    // The window matches, so the check passes and the refusal below can come only from the write.
    sim->set_foreground(window("gedit"));
    sim->fail_next_write({.kind = platform::ClipboardFault::Kind::OpenRefused});
    EXPECT_EQ(refusal(state.assisted_paste({.text = "hi", .expected_target = meant("gedit")})),
              "the target validator is unavailable: The system did not allow use of the clipboard.");
    // The fault was spent on one write, so the same request now succeeds on the same state.
    EXPECT_EQ(state.assisted_paste({.text = "hi", .expected_target = meant("gedit")})->target_process, "gedit");
}

}  // namespace
}  // namespace zelvo::apps::clipboard
