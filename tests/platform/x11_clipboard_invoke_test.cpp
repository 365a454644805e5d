// Assisted paste on a real X11 session through zelvo-invoke: the hub lists the session's real
// windows to choose from (the X11 back-end chosen for the DISPLAY it is given), and a paste for
// the window chosen is staged once that window is the one in front, as the X server reports it,
// and refused while another is.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/linux/x11_window_system.hpp"
#include "platform/x11_session.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;
using zelvo::testing::TestClient;
using zelvo::testing::X11Session;

Json answer(zelvo::testing::InvokeSession& invoke, std::string_view name, const Json& request) {
    return Json::parse(invoke.ask(Json{{"cmd", name}, {"args", {{"request", request}}}}.dump()));
}

// The windows listed that this test program made, by title.
Json ours(const Json& listed, std::string_view program) {
    Json found = Json::array();
    for (const Json& window : listed.at("windows"))
        if (window.at("processName") == program) found.push_back(window);
    return found;
}

TEST(X11ClipboardThroughInvoke, OffersTheSessionsWindowsAndStagesTheTextForTheOneChosenOnceInFront) {
    auto session = X11Session::shared();
    ASSERT_TRUE(session) << session.error();
    TestClient client((*session)->display());
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const xcb_window_t notes =
        client.open_window({.class_name = "ZelvoNotes", .title = "Notas — editor", .process_id = pid});
    const xcb_window_t mail = client.open_window(
        {.class_name = "ZelvoMail", .title = "Nova mensagem", .process_id = pid, .x = 400, .y = 300});
    const xcb_window_t tools = client.open_window(
        {.class_name = "ZelvoTools", .title = "Ferramentas", .process_id = pid, .type = "_NET_WM_WINDOW_TYPE_UTILITY"});
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();

    zelvo::testing::TempDir data;
    // The test build's door, whose commands script the in-memory clipboard.
    zelvo::testing::InvokeSession invoke(data.path(), {{"DISPLAY", (*session)->display()}, {"ZELVO_DISPLAY_STATE", ""}},
                                         ZELVO_INVOKE_TESTING_PATH);
    ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    const Json listed = answer(invoke, "zelvo_clipboard_paste_targets", Json::object());
    ASSERT_TRUE(listed.contains("ok")) << listed.dump();
    EXPECT_EQ(listed["ok"].at("unavailable"), nullptr);
    // The newest window is on top; the utility window is none a person pastes into.
    EXPECT_EQ(ours(listed["ok"], program),
              (Json{{{"processName", program}, {"title", "Nova mensagem"}, {"handle", mail}},
                    {{"processName", program}, {"title", "Notas — editor"}, {"handle", notes}}}));

    // The person brings the mail window to the front; the hub's clipboard here is the in-memory
    // one, told what the X server reports as the active window.
    client.activate(mail);
    X11WindowSystem windows(X11Connection::open((*session)->display()));
    const auto in_front = windows.foreground_window();
    ASSERT_TRUE(in_front.has_value());
    ASSERT_EQ(in_front->handle, mail);
    ASSERT_EQ(windows.process_names()[in_front->process_id], program);
    ASSERT_EQ(invoke.ask(Json{{"cmd", "test_clipboard_foreground"},
                              {"args", {{"process", program}, {"handle", in_front->handle}}}}
                             .dump()),
              R"({"ok":null})");

    const auto paste_into = [&](const Json& chosen) {
        return answer(invoke, "zelvo_clipboard_assisted_paste",
                      {{"text", "Bom dia"},
                       {"expectedTarget",
                        {{"processName", chosen.at("processName")},
                         {"windowTitle", chosen.at("title")},
                         {"windowHandle", chosen.at("handle")}}}});
    };
    const Json refused = paste_into(ours(listed["ok"], program)[1]);
    EXPECT_EQ(refused.value("err", ""), "the foreground window changed ID (expected " + std::to_string(notes) +
                                            ", observed " + std::to_string(mail) + "); assisted paste was refused");
    const Json staged = paste_into(ours(listed["ok"], program)[0]);
    ASSERT_TRUE(staged.contains("ok")) << staged.dump();
    EXPECT_EQ(staged["ok"].at("targetHandle"), mail);
    EXPECT_EQ(Json::parse(invoke.ask(R"({"cmd":"test_clipboard_written","args":{}})")).at("ok"),
              Json::array({"Bom dia"}));
    EXPECT_EQ(invoke.finish(), 0);
    for (const xcb_window_t window : {notes, mail, tools}) client.destroy(window);
}

}  // namespace
}  // namespace zelvo::platform
