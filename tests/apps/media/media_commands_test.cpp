// The queue commands through the real zelvo-invoke, with the dialogs answered from its input.
#include <regex>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::apps::media {
namespace {

// Every "{root}" of the text replaced.
std::string with_root(std::string text, const std::string& root) {
    // The search starts again from the beginning after each replacement, so root itself must not
    // contain "{root}", or the loop would not end. The 6 is the length of that mark.
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
    return text;
}

TEST(MediaCommands, AnswerThroughZelvoInvoke) {
    testing::TempDir data;
    testing::TempDir chosen;
    const std::string root = chosen.path().string();
    std::filesystem::create_directories(chosen.path() / "out");
    // One character is enough, because picking answers with a token and a label and does not look
    // at whether the content is a video.
    testing::write_text(chosen.path() / "a.mp4", "x");
    // A dialog line sets the answer for the command after it, so it has to come first; null stands
    // for a cancelled dialog. It gets an answer line of its own, {"ok":null}, which counts in the
    // expected list. The output folder is offered twice, before one is chosen and after, to see
    // both results.
    const std::vector<std::string> lines = {
        R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
        R"({"cmd":"zelvo_media_list_batches","args":{"request":{}}})",
        R"({"cmd":"zelvo_media_failed_items","args":{"request":{"batchId":1}}})",
        R"({"cmd":"zelvo_media_stop_batch","args":{"request":{"batchId":1}}})",
        R"({"cmd":"zelvo_media_discard_batch","args":{"request":{"batchId":-1}}})",
        R"({"cmd":"zelvo_media_list_batches","args":{"request":{"all":true}}})",
        R"({"cmd":"zelvo_media_list_batches","args":{}})",
        R"({"dialog":["{root}/a.mp4"]})",
        R"({"cmd":"zelvo_media_pick_files","args":{"request":{}}})",
        R"({"dialog":null})",
        R"({"cmd":"zelvo_media_pick_files","args":{"request":{}}})",
        R"({"cmd":"zelvo_intents_offer_output_folder","args":{"request":{}}})",
        R"({"dialog":["{root}/out"]})",
        R"({"cmd":"zelvo_media_pick_output_folder","args":{"request":{}}})",
        R"({"dialog":null})",
        R"({"cmd":"zelvo_media_pick_output_folder","args":{"request":{}}})",
        R"({"cmd":"zelvo_intents_offer_output_folder","args":{"request":{}}})",
    };
    std::vector<std::string> input;
    for (const auto& line : lines) input.push_back(with_root(line, root));
    const auto result = testing::run_invoke(data.path(), input);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    // Tokens and intent ids are random.
    const std::string output = std::regex_replace(result.standard_output, std::regex("\"[0-9a-f]{32,64}\""), "\"ID\"");
    const std::string invalid = "invalid args `request` for command ";
    // These are the answers to the first sixteen of the seventeen lines, in order. The batch id -1
    // is refused while the arguments are read, so it gets a type error and not the text about a
    // job that has left the queue.
    const std::vector<std::string> expected = {
        R"({"ok":true})",
        R"({"ok":[]})",
        R"({"err":"This job is no longer in the queue."})",
        R"({"err":"This job is no longer in the queue."})",
        R"({"err":")" + invalid + R"(`zelvo_media_discard_batch`: invalid value: integer `-1`, expected u64"})",
        R"({"err":")" + invalid + R"(`zelvo_media_list_batches`: unknown field `all`, there are no fields"})",
        R"({"err":")" + invalid +
            R"(`zelvo_media_list_batches`: command zelvo_media_list_batches missing required key request"})",
        R"({"ok":null})",
        R"({"ok":{"tokens":["ID"],"labels":["a.mp4"],"revision":2}})",
        R"({"ok":null})",
        R"({"err":"Nothing was selected."})",
        R"({"err":"You have not chosen an output folder yet."})",
        R"({"ok":null})",
        R"({"ok":"out"})",
        R"({"ok":null})",
        R"({"err":"Nothing was selected."})",
    };
    auto answers = testing::split_lines(output);
    ASSERT_EQ(answers.size(), expected.size() + 1);
    // The chosen folder stays after the cancelled dialog, and the intents offer it.
    EXPECT_NE(answers.back().find(R"("items":[{"label":"out","payload":"folder"}])"), std::string::npos)
        << answers.back();
    // The last answer was checked only for the part that matters, so it is taken off before the
    // exact comparison.
    answers.pop_back();
    EXPECT_EQ(answers, expected);
}

// The output folder chosen in one run is the output folder of the next.
TEST(MediaCommands, TheOutputFolderIsKeptFromOneRunToTheNext) {
    testing::TempDir data;
    testing::TempDir chosen;
    std::filesystem::create_directories(chosen.path() / "Exportados");
    const std::string ask = R"({"cmd":"zelvo_media_output_folder","args":{"request":{}}})";
    // Each call starts zelvo-invoke anew on the same data folder, which is the only thing the runs
    // share.
    const auto run = [&](std::vector<std::string> lines) {
        const auto result = testing::run_invoke(data.path(), lines);
        EXPECT_EQ(result.exit_code, 0) << result.standard_error;
        return testing::split_lines(result.standard_output);
    };
    // The first ask shows that no folder is set at the start, so the later answers must come from
    // the dialog. Four lines give four answers, the dialog line included.
    const auto first = run({ask, R"({"dialog":[")" + (chosen.path() / "Exportados").string() + R"("]})",
                            R"({"cmd":"zelvo_media_pick_output_folder","args":{"request":{}}})", ask});
    EXPECT_EQ(first, (std::vector<std::string>{R"({"ok":null})", R"({"ok":null})", R"({"ok":"Exportados"})",
                                               R"({"ok":"Exportados"})"}));
    // This run has no dialog line, so the name can only come from what the first run stored. The
    // answer is the folder's name, not its full path.
    EXPECT_EQ(run({ask}), std::vector<std::string>{R"({"ok":"Exportados"})"});
}

}  // namespace
}  // namespace zelvo::apps::media
