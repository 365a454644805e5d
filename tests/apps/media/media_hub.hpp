#pragma once
// A hub run through the real zelvo-invoke in en-US, with files picked through the dialog
// answers and an output folder chosen, for tests that inspect, plan and run media batches as
// the media page does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {

struct MediaHub {
    using Json = nlohmann::json;

    testing::TempDir data;
    testing::TempDir picked;
    std::filesystem::path out = picked.path() / "out";
    testing::InvokeSession hub{data.path(), {}};
    Json tokens = Json::array();  // in the order the files were given to pick_files
    std::uint64_t revision = 0;

    MediaHub() {
        std::filesystem::create_directories(out);
        EXPECT_EQ(ask({{"cmd", "set_backend_locale"}, {"args", {{"tag", "en-US"}}}}), Json({{"ok", true}}));
    }

    // Picks the files (the picker answers them by name) and then the output folder.
    void pick_files(const std::vector<std::filesystem::path>& files) {
        Json paths = Json::array();
        for (const auto& file : files) paths.push_back(file.string());
        ask({{"dialog", paths}});
        const Json picked_files = ask(command("zelvo_media_pick_files", Json::object())).at("ok");
        for (const auto& file : files)
            for (std::size_t i = 0; i < picked_files.at("labels").size(); ++i)
                if (picked_files.at("labels")[i] == file.filename().string())
                    tokens.push_back(picked_files.at("tokens")[i]);
        revision = picked_files.at("revision");
        ask({{"dialog", {out.string()}}});
        EXPECT_EQ(ask(command("zelvo_media_pick_output_folder", Json::object())), Json({{"ok", "out"}}));
    }

    static Json command(const char* name, Json request) { return {{"cmd", name}, {"args", {{"request", request}}}}; }
    Json ask(const Json& request) { return Json::parse(hub.ask(request.dump())); }

    Json plan(const Json& operation, const std::string& suffix, std::vector<std::size_t> files = {0}) {
        return ask(
            command("zelvo_media_plan_video",
                    {{"tokens", pick(files)}, {"revision", revision}, {"operation", operation}, {"suffix", suffix}}));
    }
    Json run(const Json& planned, const Json& operation, std::vector<std::size_t> files = {0}) {
        return ask(command("zelvo_media_run_video", {{"batchId", planned.at("batch").at("batchId")},
                                                     {"revision", planned.at("plan").at("revision")},
                                                     {"tokens", pick(files)},
                                                     {"tokenRevision", revision},
                                                     {"operation", operation}}));
    }
    // zelvo_media_inspect of every picked file: the answer's files, in the order picked.
    Json inspect() {
        const Json files = ask(command("zelvo_media_inspect", {{"tokens", tokens}})).at("ok").at("files");
        Json ordered = Json::array();
        for (const Json& token : tokens)
            for (const Json& file : files)
                if (file.at("token") == token) ordered.push_back(file);
        return ordered;
    }
    Json pick(const std::vector<std::size_t>& files) const {
        Json chosen = Json::array();
        for (const std::size_t i : files) chosen.push_back(tokens.at(i));
        return chosen;
    }
};

}  // namespace zelvo::apps::media
