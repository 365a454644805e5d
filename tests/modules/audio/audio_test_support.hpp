#pragma once
// What the audio module's zelvo-invoke tests share: a machine whose default speakers play a
// tone at real pace, shared with the child through a state file, and one request and its answer.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "modules/voice/sim_audio.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::audio::testing {

struct PlayingSpeakers {
    zelvo::testing::TempDir folder;
    std::string state_file = (folder / "audio-state.json").string();
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();

    PlayingSpeakers() {
        system->attach_state_file(state_file);
        auto speakers = voice::testing::speaker("speakers");
        speakers.live_signal = platform::SimSignal{};
        system->add(speakers);
        system->set_default(platform::DataFlow::Render, "speakers");
    }
};

inline nlohmann::json ask_hub(zelvo::testing::InvokeSession& invoke, const std::string& command,
                              const nlohmann::json& args = nlohmann::json::object()) {
    const std::string line = invoke.ask(nlohmann::json{{"cmd", command}, {"args", args}}.dump());
    const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(answer.is_discarded()) << line;
    return answer;
}

}  // namespace zelvo::audio::testing
