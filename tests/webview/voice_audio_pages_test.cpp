// The voice and audio pages in zelvo's own window (Xvfb, WebKitGTK's WebDriver) on a simulated
// machine shared with the test through its state file: a recording of the speakers started and
// stopped from the page, which then says where the file went; an effect preview of the
// speakers heard before and after; a playing application routed to another output, with the
// outcome of the change and its read-back; the voice session on a simulated microphone heard on
// the speakers; the voice session on a private sound server, heard on the output the page
// chose as its monitor; and the hub closed with the voice session and a browser tab live, or
// with a sound server that stopped answering, which ends within the shared deadline.
#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/voice/sim_audio.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "support/pulse_daemon.hpp"
#include "support/test_support.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;
using platform::AudioRole;
using platform::DataFlow;

// Speakers playing a tone at real pace (the default output), an HDMI output, a microphone
// hearing a tone, and one application playing on the speakers.
struct AudioMachine {
    TempDir folder;
    std::string state_file = (folder / "audio-state.json").string();
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    ChildProcess player = *ChildProcess::start({"sleep", "120"}, {});

    AudioMachine() {
        system->attach_state_file(state_file);
        auto speakers = voice::testing::speaker("speakers");
        speakers.name = "Speakers";
        speakers.live_signal = platform::SimSignal{};
        system->add(speakers);
        auto hdmi = voice::testing::speaker("hdmi");
        hdmi.name = "HDMI";
        system->add(hdmi);
        system->set_default(DataFlow::Render, "speakers");
        auto microphone = voice::testing::microphone("mic");
        microphone.live_signal = platform::SimSignal{};
        system->add(microphone);
        system->set_default(DataFlow::Capture, "mic");
        system->add_session({"speakers", "instance-player", "session", player_pid(), false, "Player"});
    }
    [[nodiscard]] std::uint32_t player_pid() const { return static_cast<std::uint32_t>(player.pid()); }
};

// Opens a module's tab from the home page, once the introduction of a first start is skipped;
// answers what `SHOWN` finds on the page once it is there.
constexpr std::string_view open_tab = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    await waitFor(() => !$('[data-onboarding-step]'));
    $('[data-open-module="MODULE"]').click();
    await waitFor(() => $('[data-tab-panel="MODULE"] [data-rendered="true"]'));
    return SHOWN;)";

std::string opening(std::string_view module, std::string_view shown) {
    std::string script(open_tab);
    for (auto at = script.find("MODULE"); at != std::string::npos; at = script.find("MODULE"))
        script.replace(at, 6, module);
    script.replace(script.find("SHOWN"), 5, shown);
    return page_steps(script);
}

// Reading the status of the recording and of the voice session shows the pages.
constexpr std::string_view recording_phase =
    "(await waitFor(() => $('[data-recording-phase]'))).dataset.recordingPhase";
constexpr std::string_view voice_phase = "(await waitFor(() => $('[data-voice-phase]'))).dataset.voicePhase";

// A recording with a limit, shown while it runs. A click waits for the page to show what was
// typed before it, as a user's would.
constexpr std::string_view start_recording = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    const limit = $('#recording-limit');
    limit.value = '600';
    limit.dispatchEvent(new Event('input', { bubbles: true }));
    await rendered();
    $('[data-audio="record"]').click();
    await waitFor(() => $('[data-recording-phase="recording"]'));
    await waitFor(() => parseFloat($('[data-recording-phase="recording"] dd:nth-of-type(2)')?.textContent) >= 1, 10000);
    const running = $('[data-recording-phase]').textContent;
    const folder = $('[data-recording-folder]')?.textContent ?? null;
    $('.audio-recording').scrollIntoView();
    return { running, folder };)";

// The stop; when nothing comes of it in time, what the section shows and whether the page
// still waits for the backend.
constexpr std::string_view stop_recording = R"(
    await waitFor(() => !$('[data-audio="stop-recording"]').disabled);
    $('[data-audio="stop-recording"]').click();
    const failure = () => $('.workspace > .error-text');
    try {
      await waitFor(() => $('[data-recording-file]') || failure());
    } catch {
      return { shown: $('.audio-recording').textContent, waiting: $('.workspace > [role=status]') !== null };
    }
    return { file: $('[data-recording-file]')?.title ?? null, name: $('[data-recording-file]')?.textContent ?? null,
             format: $('[data-recording-phase] dd:nth-of-type(3)').textContent, phase: $('[data-recording-phase]').dataset.recordingPhase,
             error: failure()?.textContent ?? null };)";

// A five-second clip of the speakers, then the clip before and after the reverb.
constexpr std::string_view preview_speakers = R"(
    $('[data-audio="preview-capture"]').click();
    await waitFor(() => $('[data-preview-phase="ready"]'), 20000);
    const effect = $('.preview-effect select');
    effect.value = 'reverb';
    effect.dispatchEvent(new Event('change', { bubbles: true }));
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    $('[data-audio="preview-render"]').click();
    const pair = await waitFor(() => $('[data-preview-render]'));
    const players = [...pair.querySelectorAll('audio')];
    pair.scrollIntoView({ block: 'center' });
    return { sources: players.map((player) => player.src.slice(0, 22)), differ: players[0].src !== players[1].src };)";

// The snapshot refreshed, the player sent to HDMI, then read back.
constexpr std::string_view route_player = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    $('[data-audio="routing-refresh"]').click();
    const row = await waitFor(() => $('[data-application="Player"]'));
    const select = row.querySelector('select');
    const hdmi = [...select.options].find((option) => option.textContent === 'HDMI');
    select.value = hdmi.value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await rendered();
    row.querySelector('[data-route]').click();
    const change = await waitFor(() => row.querySelector('[data-outcome="change"]'));
    await waitFor(() => !row.querySelector('[data-read-back]').disabled);
    row.querySelector('[data-read-back]').click();
    const readBack = await waitFor(() => row.querySelector('[data-outcome="read-back"]'));
    row.scrollIntoView({ block: 'center' });
    const outcome = (element) => ({ state: element.dataset.state, observed: element.querySelector('[data-observed]').textContent,
                                    message: element.querySelector('[data-message]').textContent });
    return { change: outcome(change), readBack: outcome(readBack), error: $('.workspace .error-text')?.textContent ?? null };)";

// The microphone chosen from a refresh and started, then heard on the default output through
// the monitor.
constexpr std::string_view start_voice = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    $('[data-voice="refresh-inputs"]').click();
    const microphone = (await waitFor(() => $('#voice-input option'))).textContent;
    await rendered();
    $('[data-voice="start"]').click();
    await waitFor(() => $('[data-voice-phase="running"]'));
    $('[data-voice="refresh-outputs"]').click();
    const monitor = await waitFor(() => $('[data-voice-output="monitor"] select option[value]:not([value=""])') &&
                                        $('[data-voice-output="monitor"]'));
    await rendered();
    monitor.querySelector('button').click();
    const failure = () => $('.workspace > .error-text');
    await waitFor(() => monitor.textContent.includes('A tocar em') || failure(), 20000);
    return { microphone, playing: monitor.querySelector('td').textContent, error: failure()?.textContent ?? null };)";

constexpr std::string_view stop_voice = R"(
    const monitor = $('[data-voice-output="monitor"]');
    await waitFor(() => !monitor.querySelector('button').disabled);
    monitor.querySelector('button').click();
    await waitFor(() => monitor.textContent.includes('Desligada'));
    await waitFor(() => !$('[data-voice="stop"]').disabled);
    $('[data-voice="stop"]').click();
    return (await waitFor(() => $('[data-voice-phase="stopped"]'))).dataset.voicePhase;)";

class AudioPages : public DrivenWindowTest {};

TEST_F(AudioPages, RecordsTheSpeakersAndRoutesAnApplicationFromThePage) {
    AudioMachine machine;
    const auto music = home.path() / "music";
    ASSERT_NO_FATAL_FAILURE(start({{"ZELVO_SIM_AUDIO_STATE", machine.state_file}, {"XDG_MUSIC_DIR", music.string()}}));
    auto& session = run->session;

    // Showing the page only reads the recording's status: nothing records.
    auto opened = session.execute_async(opening("com.zelvo.audio", recording_phase));
    ASSERT_TRUE(opened.has_value()) << opened.error() << "\n" << read_text(home.log());
    ASSERT_EQ(*opened, "idle") << opened->dump();

    auto recording = session.execute_async(page_steps(start_recording));
    ASSERT_TRUE(recording.has_value()) << recording.error();
    ASSERT_FALSE(recording->contains("error")) << recording->dump() << "\n" << read_text(home.log());
    EXPECT_NE((*recording)["running"].get<std::string>().find(" s de 600 s"), std::string::npos) << recording->dump();
    EXPECT_EQ((*recording)["folder"], "Zelvo Audio");
    run->photograph("zelvo-audio-recording.png");

    auto stopped = session.execute_async(page_steps(stop_recording));
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    ASSERT_TRUE(!stopped->contains("shown") && (*stopped)["error"].is_null()) << stopped->dump() << "\n"
                                                                              << read_text(home.log());
    EXPECT_EQ((*stopped)["phase"], "complete");
    const std::filesystem::path file = (*stopped)["file"].get<std::string>();
    EXPECT_EQ(file.parent_path(), music / "Zelvo Audio");
    // The page names the file as the folder holds it: by the recording's local start time.
    EXPECT_EQ((*stopped)["name"], file.filename().string());
    EXPECT_TRUE(file.filename().string().starts_with("Gravação 20")) << file;
    EXPECT_TRUE((*stopped)["format"].get<std::string>().ends_with(" Hz, 2 canais")) << stopped->dump();
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
    // A second of 48 kHz stereo 16-bit sound at least, after the 44-byte header.
    EXPECT_GT(std::filesystem::file_size(file), 44u + 48000u * 4u);
    run->photograph("zelvo-audio-recorded.png");

    auto previewed = session.execute_async(page_steps(preview_speakers));
    ASSERT_TRUE(previewed.has_value()) << previewed.error() << "\n" << read_text(home.log());
    ASSERT_FALSE(previewed->contains("error")) << previewed->dump() << "\n" << read_text(home.log());
    EXPECT_EQ((*previewed)["sources"], (Json{"data:audio/wav;base64,", "data:audio/wav;base64,"}));
    EXPECT_EQ((*previewed)["differ"], true);
    run->photograph("zelvo-audio-preview.png");

    auto routed = session.execute_async(page_steps(route_player));
    ASSERT_TRUE(routed.has_value()) << routed.error();
    ASSERT_TRUE((*routed)["error"].is_null()) << routed->dump() << "\n" << read_text(home.log());
    EXPECT_EQ((*routed)["change"]["state"], "applied") << routed->dump();
    EXPECT_EQ((*routed)["change"]["observed"], "saída HDMI");
    EXPECT_EQ((*routed)["readBack"]["state"], "applied");
    EXPECT_EQ((*routed)["readBack"]["observed"], "saída HDMI");
    EXPECT_FALSE((*routed)["readBack"]["message"].get<std::string>().empty());
    const auto route = machine.system->persisted_route(machine.player_pid(), DataFlow::Render, AudioRole::Multimedia);
    ASSERT_TRUE(route.has_value());
    EXPECT_NE(route->find("hdmi"), std::string::npos) << *route;
    run->photograph("zelvo-audio-routing.png");

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

class VoicePage : public DrivenWindowTest {};

TEST_F(VoicePage, RunsTheSimulatedMicrophoneAndHearsItOnTheSpeakers) {
    AudioMachine machine;
    ASSERT_NO_FATAL_FAILURE(start({{"ZELVO_SIM_AUDIO_STATE", machine.state_file}}));
    auto& session = run->session;

    auto opened = session.execute_async(opening("com.zelvo.voice", voice_phase));
    ASSERT_TRUE(opened.has_value()) << opened.error() << "\n" << read_text(home.log());
    ASSERT_EQ(*opened, "stopped") << opened->dump();

    auto started = session.execute_async(page_steps(start_voice));
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE((*started)["error"].is_null()) << started->dump() << "\n" << read_text(home.log());
    EXPECT_EQ((*started)["microphone"], "Microfone mic (predefinido)");
    EXPECT_EQ((*started)["playing"].get<std::string>().rfind("A tocar em Speakers", 0), 0) << started->dump();
    run->photograph("zelvo-voice-running.png");
    const auto heard = [&] {
        return std::ranges::count_if(machine.system->rendered("speakers"), [](float x) { return x != 0; });
    };
    EXPECT_TRUE(eventually([&] { return heard() > 4800; })) << heard();

    auto stopped = session.execute_async(page_steps(stop_voice));
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(*stopped, "stopped") << stopped->dump();
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// With the voice session running, a page of the test's server open in a browser tab; then the
// window closed through its close control, and the work stopped for exit when the hub asks
// (after walk_helpers, whose rendered() it uses).
constexpr std::string_view browse_then_close = R"(
    const browser = () => $('[data-tab-panel="com.zelvo.browser"]');
    $('[data-tab-id="home"] .tab-title').click();
    (await waitFor(() => $('[data-tab-panel="home"]:not([hidden]) [data-open-module="com.zelvo.browser"]'))).click();
    const address = await waitFor(() => browser()?.querySelector('[data-browser="address"]'));
    await waitFor(() => browser().querySelector('[data-browser="tab-title"]'));
    await rendered();
    address.value = 'ADDRESS';
    address.dispatchEvent(new Event('input', { bubbles: true }));
    (await waitFor(() => !browser().querySelector('[data-browser="go"]').disabled && browser().querySelector('[data-browser="go"]'))).click();
    await waitFor(() => [...browser().querySelectorAll('[data-browser="tab-title"]')].some((title) => title.textContent === 'Página viva'));
    await rendered();
    $('[data-action="close"]').click();
    const asked = await waitFor(() => $('[data-exit="stop"]'), 5000).catch(() => null);
    if (asked) asked.click();
    return { asked: asked !== null };)";

TEST_F(VoicePage, EndsWithinTheDeadlineWithTheVoiceSessionAndABrowserTabLive) {
    AudioMachine machine;
    LoopbackServer server([](std::string_view) {
        return std::string("<!doctype html><title>Página viva</title><p>Uma página que fica aberta.</p>");
    });
    ASSERT_NO_FATAL_FAILURE(start({{"ZELVO_SIM_AUDIO_STATE", machine.state_file}}));
    auto& session = run->session;
    auto opened = session.execute_async(opening("com.zelvo.voice", voice_phase));
    ASSERT_TRUE(opened.has_value()) << opened.error() << "\n" << read_text(home.log());
    auto started = session.execute_async(page_steps(start_voice));
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE((*started)["error"].is_null()) << started->dump() << "\n" << read_text(home.log());
    std::string script(browse_then_close);
    script.replace(script.find("ADDRESS"), 7, "http://127.0.0.1:" + std::to_string(server.port()) + "/live");
    auto closed = session.execute_async(guarded_page_steps(walk_helpers, script));
    ASSERT_TRUE(closed.has_value()) << closed.error() << "\n" << read_text(home.log());
    ASSERT_FALSE(closed->contains("error")) << closed->dump() << "\n" << read_text(home.log());
    const auto asked = std::chrono::steady_clock::now();
    const auto code = run->zelvo.wait_for_exit(std::chrono::seconds(10));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_EQ(code, 0) << "still running " << took.count() << " ms after the close; its log:\n"
                       << read_text(home.log());
    // The running session asked for the decision; the stop for exit, then the page, closed the window.
    EXPECT_EQ((*closed)["asked"], true);
    const std::string log = read_text(home.log());
    EXPECT_NE(log.find("window `main`: the close was refused"), std::string::npos) << log;
    EXPECT_NE(log.find("window `main`: its page, once the work was stopped for exit, asked to close it"),
              std::string::npos)
        << log;
}

// The microphone named `MIC` and the monitor output `SINK` chosen from the refreshes, the session
// started, then the monitor turned on; what the session and the monitor say once it plays.
constexpr std::string_view hear_on_chosen_sink = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    const choose = (select, name) => {
      select.value = [...select.options].find((option) => option.textContent.startsWith(name)).value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    };
    const failure = () => $('.workspace > .error-text');
    $('[data-voice="refresh-outputs"]').click();
    const monitor = await waitFor(() => $('[data-voice-output="monitor"] select') && $('[data-voice-output="monitor"]'));
    const before = { why: monitor.querySelector('[data-voice-output-why]').textContent,
                     disabled: monitor.querySelector('button').disabled };
    $('[data-voice="refresh-inputs"]').click();
    choose(await waitFor(() => $('#voice-input option') && $('#voice-input')), 'MIC');
    await rendered();
    const below = $('.voice-outputs').getBoundingClientRect().top;
    $('[data-voice="start"]').click();
    await waitFor(() => $('[data-voice-phase="running"]') || failure(), 20000);
    const moved = $('.voice-outputs').getBoundingClientRect().top - below;
    choose(monitor.querySelector('select'), 'SINK');
    await rendered();
    $('[data-voice="refresh-outputs"]').click();
    await rendered();
    await waitFor(() => !$('[data-voice="refresh-outputs"]').disabled);
    await rendered();
    monitor.querySelector('button').click();
    await waitFor(() => monitor.textContent.includes('A tocar em') || failure(), 20000);
    try { await waitFor(() => /dB/.test($('[data-voice-level]').textContent) || failure(), 10000); } catch {}
    const facts = Object.fromEntries([...$('[data-voice-phase]').querySelectorAll('dt')]
      .map((dt) => [dt.textContent, dt.nextElementSibling.textContent.trim()]));
    return { before, moved, facts, playing: monitor.querySelector('td').textContent, error: failure()?.textContent ?? null };)";

// The sound server's microphone "Mic", hearing what plays into the sink "room": a source made of
// that sink's monitor (the hub offers no monitor source as a microphone), made the default.
void make_room_microphone(const PulseDaemon& daemon) {
    ASSERT_EQ(
        daemon.pactl({"load-module", "module-null-sink", "sink_name=room", "sink_properties=device.description=Room"})
            .exit_code,
        0);
    ASSERT_EQ(daemon
                  .pactl({"load-module", "module-remap-source", "source_name=mic", "master=room.monitor",
                          "source_properties=device.description=Mic"})
                  .exit_code,
              0);
    ASSERT_EQ(daemon.pactl({"set-default-source", "mic"}).exit_code, 0);
}

// hear_on_chosen_sink for the microphone `mic` and the monitor output `sink`.
std::string hearing_on(std::string_view mic, std::string_view sink) {
    std::string script(hear_on_chosen_sink);
    script.replace(script.find("MIC"), 3, mic);
    script.replace(script.find("SINK"), 4, sink);
    return script;
}

// The loudest sample of a second of what `sink` plays, through its monitor source.
int loudest_second_of(const PulseDaemon& daemon, const std::string& sink) {
    auto environment = daemon.environment();
    const auto heard = run_program({"parec", "--raw", "--format=s16le", "--channels=1", "--rate=48000",
                                    "--latency-msec=20", "-d", sink + ".monitor"},
                                   std::nullopt, environment, std::chrono::seconds(1));
    int loudest = 0;
    const std::string& bytes = heard.standard_output;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    return loudest;
}

TEST_F(VoicePage, HearsTheProcessedVoiceOnTheMonitorOutputChosenOnThePage) {
    PulseDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(make_room_microphone(daemon));
    TempDir folder;
    const auto tone = folder / "tone.wav";
    ASSERT_EQ(run_program({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.string(), "synth", "120", "sine",
                           "440", "vol", "0.5"})
                  .exit_code,
              0);
    const pid_t player =
        spawn_child({"pacat", "--playback", "-d", "room", "--file-format=wav", tone.string()}, daemon.environment());
    ASSERT_GT(player, 0);
    ASSERT_EQ(loudest_second_of(daemon, "second"), 0);

    ASSERT_NO_FATAL_FAILURE(start({{"PULSE_SERVER", daemon.server()}}));
    auto& session = run->session;
    auto opened = session.execute_async(opening("com.zelvo.voice", voice_phase));
    ASSERT_TRUE(opened.has_value()) << opened.error() << "\n" << read_text(home.log());
    run->photograph("zelvo-voice-pulse-stopped.png");

    const std::string script = hearing_on("Mic", "Second");
    auto heard = session.execute_async(page_steps(script));
    ASSERT_TRUE(heard.has_value()) << heard.error() << "\n" << read_text(home.log());
    ASSERT_TRUE((*heard)["error"].is_null()) << heard->dump() << "\n" << read_text(home.log());
    // Before the session runs, "Ligar" cannot act and says why beside it.
    EXPECT_EQ((*heard)["before"]["disabled"], true);
    EXPECT_EQ((*heard)["before"]["why"], "Inicia a sessão de voz para ligar uma saída.");
    // Starting the session moves nothing below its figures.
    EXPECT_EQ((*heard)["moved"], 0) << heard->dump();
    EXPECT_EQ((*heard)["playing"].get<std::string>().rfind("A tocar em Second", 0), 0) << heard->dump();
    EXPECT_NE((*heard)["facts"]["Nível do microfone"].get<std::string>().find(" dB"), std::string::npos)
        << heard->dump();
    EXPECT_TRUE(eventually([&] { return loudest_second_of(daemon, "second") > 1000; }));
    run->photograph("zelvo-voice-pulse-monitor.png");

    auto stopped = session.execute_async(page_steps(stop_voice));
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(*stopped, "stopped") << stopped->dump();
    ::kill(player, SIGTERM);
    ::waitpid(player, nullptr, 0);
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
    // The log says why the hub ended: the title bar's close control, then the last window.
    const std::string log = read_text(home.log());
    EXPECT_NE(log.find("window `main`: its page, from the close control clicked, asked to close it"), std::string::npos)
        << log;
    EXPECT_NE(log.find("zelvo ends with code 0"), std::string::npos) << log;
}

// The voice session heard on a private sound server's second output, then the server stops
// answering (SIGSTOP) and the window is closed, the work stopped for exit when the hub asks: each
// output that cannot be stopped is let go after its time, and the hub ends within the deadline.
TEST_F(VoicePage, EndsWithinTheDeadlineWhenTheSoundServerStopsAnswering) {
    PulseDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(make_room_microphone(daemon));
    ASSERT_NO_FATAL_FAILURE(start({{"PULSE_SERVER", daemon.server()}}));
    auto& session = run->session;
    auto opened = session.execute_async(opening("com.zelvo.voice", voice_phase));
    ASSERT_TRUE(opened.has_value()) << opened.error() << "\n" << read_text(home.log());
    const std::string script = hearing_on("Mic", "Second");
    auto heard = session.execute_async(page_steps(script));
    ASSERT_TRUE(heard.has_value()) << heard.error() << "\n" << read_text(home.log());
    ASSERT_TRUE((*heard)["error"].is_null()) << heard->dump() << "\n" << read_text(home.log());
    ASSERT_EQ(::kill(daemon.pid(), SIGSTOP), 0);
    auto closed = session.execute_async(page_steps(R"(
        $('[data-action="close"]').click();
        (await waitFor(() => $('[data-exit="stop"]'))).click();
        return {};)"));
    const auto code = closed ? run->zelvo.wait_for_exit(std::chrono::seconds(10)) : std::nullopt;
    ::kill(daemon.pid(), SIGCONT);
    ASSERT_TRUE(closed.has_value()) << closed.error() << "\n" << read_text(home.log());
    EXPECT_EQ(code, 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
