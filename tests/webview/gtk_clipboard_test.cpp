// The GTK clipboard in this process, on an Xvfb display of the test's own: text that xclip
// puts on the clipboard reaches a listener, our write reads back through xclip, an owner of the
// test's own that offers a marker target or the password managers' hint is not captured, the
// owner's executable is named from its window, a stopped listener hears at most one more
// change, and the clipboard app's copies read back through xclip. This thread runs GTK's loop; each scenario runs on a
// thread of its own.
#include "webview/gtk_clipboard.hpp"

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "apps/clipboard/clipboard_history.hpp"
#include "apps/clipboard/clipboard_state.hpp"
#include "core/threads.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"
#include "webview/gtk_display.hpp"
#include "webview/main_queue.hpp"

// Last: X11's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace zelvo::webview {
namespace {

using namespace std::chrono_literals;

// Registered during static initialisation, so the display is set up before the first test calls
// gtk_init_check. GoogleTest takes ownership of the pointer and deletes it.
const auto* const display_environment = ::testing::AddGlobalTestEnvironment(new testing::GtkDisplay);

// Runs `scenario` on a thread of its own while this thread runs GTK's loop.
void on_gtk_loop(const std::function<void(GtkSystemClipboard&, MainQueue&)>& scenario) {
    // Static, so GTK is initialised once per process and later tests reuse the first answer.
    static const bool initialised = gtk_init_check(nullptr, nullptr);
    ASSERT_TRUE(initialised);
    auto queue = std::make_shared<MainQueue>();
    GtkSystemClipboard clipboard(queue);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The scenario blocks on work that only a turning GTK loop can serve, so it can't share this
    // thread. The quit is posted rather than called here: called directly, it could come before
    // g_main_loop_run has begun and be lost.
    std::thread thread([&] {
        scenario(clipboard, *queue);
        queue->post([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    // Joined before the loop is released, as the thread's last post names the loop; the queue
    // closes only once the scenario can no longer call through it.
    thread.join();
    g_main_loop_unref(loop);
    queue->close();
}

// What a listener's handler saw: the text read at each call.
class Heard {
public:
    explicit Heard(GtkSystemClipboard& clipboard) : clipboard_(clipboard) {}
    // The handler keeps `this`, so a Heard has to outlive the listener it is given to. The tests
    // declare it before the listener, which is then destroyed first.
    platform::ClipboardChangeHandler handler() {
        return std::make_shared<const std::function<void()>>([this] {
            EXPECT_EQ(current_thread_name(), "zelvo-clipboard-listener");  // never GTK's thread
            // Read before the lock is taken, so calls() and heard() never wait on a clipboard
            // read.
            auto text = clipboard_.read_text();
            std::scoped_lock lock(mutex_);
            // A change that gives no text still adds an entry, which keeps calls() a count of
            // handler calls.
            texts_.push_back(text.value_or("(none)"));
        });
    }
    [[nodiscard]] std::size_t calls() {
        std::scoped_lock lock(mutex_);
        return texts_.size();
    }
    [[nodiscard]] bool heard(const std::string& text) {
        // Polls, taking the lock afresh on each try so the handler can add texts in between. It
        // searches the whole list, so an extra or later change does not hide the one looked for.
        return zelvo::testing::eventually([&] {
            std::scoped_lock lock(mutex_);
            return std::ranges::find(texts_, text) != texts_.end();
        });
    }

private:
    GtkSystemClipboard& clipboard_;
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

// xclip owning the clipboard with the file's text until it is ended or loses the selection.
std::optional<testing::ChildProcess> xclip_owning(const std::filesystem::path& file) {
    // -quiet keeps xclip in the foreground. Without it xclip forks into the background, and ending
    // the child we started would not end the owner of the selection.
    auto xclip = testing::ChildProcess::start({"xclip", "-quiet", "-selection", "clipboard", file.string()}, {});
    EXPECT_TRUE(xclip.has_value()) << xclip.error();
    if (!xclip) return std::nullopt;
    return std::move(*xclip);
}

TEST(GtkClipboard, HearsXclipAndXclipReadsOurWrite) {
    on_gtk_loop([](GtkSystemClipboard& clipboard, MainQueue&) {
        Heard heard(clipboard);
        auto listener = clipboard.start(heard.handler());
        ASSERT_TRUE(listener.has_value());
        EXPECT_TRUE((*listener)->is_running());
        const std::uint64_t before = clipboard.sequence_number();

        zelvo::testing::TempDir folder;
        zelvo::testing::write_text(folder / "copied.txt", "copied with xclip: ação");
        // Held in a variable for the rest of the scenario: an X11 selection is served by its owner
        // on request, so the text could not be read once the process had ended.
        auto xclip = xclip_owning(folder / "copied.txt");
        EXPECT_TRUE(heard.heard("copied with xclip: ação"));
        EXPECT_GT(clipboard.sequence_number(), before);

        // Our own write is a change like any other, and offers one text target.
        ASSERT_TRUE(clipboard.write_text("written by Zelvo ✓").has_value());
        EXPECT_TRUE(heard.heard("written by Zelvo ✓"));
        const auto read_back = zelvo::testing::run_program({"xclip", "-o", "-selection", "clipboard"});
        EXPECT_EQ(read_back.standard_output, "written by Zelvo ✓");
        const auto targets = zelvo::testing::run_program({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
        std::vector<std::string> text_targets;
        std::istringstream lines(targets.standard_output);
        // Keeps only the names that offer text, such as STRING, COMPOUND_TEXT or text/plain, and
        // drops protocol targets such as TIMESTAMP and MULTIPLE. The comparison below is exact, so
        // a second text target would fail it.
        for (std::string line; std::getline(lines, line);)
            if (line.find("STRING") != std::string::npos || line.find("TEXT") != std::string::npos ||
                line.starts_with("text/"))
                text_targets.push_back(line);
        EXPECT_EQ(text_targets, std::vector<std::string>{"UTF8_STRING"}) << targets.standard_output;
        (*listener)->stop();
        EXPECT_FALSE((*listener)->is_running());
    });
}

// Owns the clipboard from this process with a text and further targets, on the main thread.
void own(MainQueue& queue, std::map<std::string, std::string> targets) {
    // `entries` points at the key strings inside `bytes`, so the two live and die together. Map
    // nodes do not move, which keeps those pointers good.
    struct Offer {
        std::map<std::string, std::string> bytes;
        std::vector<GtkTargetEntry> entries;
    };
    // On the heap because GTK asks for the data long after this function has returned. The clear
    // callback deletes it when another owner, or the next call of own(), takes the clipboard.
    auto* offer = new Offer{std::move(targets), {}};
    // Flags and info stay 0: the callback finds the bytes by target name, not by an info number.
    for (const auto& [name, value] : offer->bytes) offer->entries.push_back({const_cast<gchar*>(name.c_str()), 0, 0});
    const auto owned = queue.call([offer]() -> std::expected<bool, std::string> {
        return gtk_clipboard_set_with_data(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), offer->entries.data(),
            static_cast<guint>(offer->entries.size()),
            [](GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
                // The requested target is turned back into its name to look up the bytes; for
                // UTF8_STRING that gives the text offered. at() relies on GTK asking only for
                // targets in the list above.
                auto* held = static_cast<Offer*>(data);
                gchar* name = gdk_atom_name(gtk_selection_data_get_target(selection));
                const std::string& bytes = held->bytes.at(name);
                g_free(name);
                // 8 is the unit size in bits. The length is passed explicitly, so values that
                // contain zero bytes arrive whole.
                gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                       reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
            },
            [](GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }, offer);
    });
    // value_or folds both failures into one: the queue could not run the call, or GTK did not get
    // the selection.
    ASSERT_TRUE(owned.value_or(false));
}

TEST(GtkClipboard, OwnersThatAskNotToBeRecordedAreNotCaptured) {
    // The first marker counts by its presence, the other two by their value: four zero bytes mean
    // private and a little-endian 1 means captured, while the hint is private only for "secret".
    // The explicit length 4 is needed, as a plain literal would end at its first zero byte. The
    // last case has no marker and is the control.
    const struct {
        std::map<std::string, std::string> targets;
        apps::clipboard::ChangeOutcome outcome;
    } cases[] = {
        {{{"ExcludeClipboardContentFromMonitorProcessing", ""}}, apps::clipboard::ChangeOutcome::PrivateContent},
        {{{"CanIncludeInClipboardHistory", std::string(4, '\0')}}, apps::clipboard::ChangeOutcome::PrivateContent},
        {{{"CanIncludeInClipboardHistory", std::string("\x01\0\0\0", 4)}}, apps::clipboard::ChangeOutcome::Captured},
        {{{"x-kde-passwordManagerHint", "secret"}}, apps::clipboard::ChangeOutcome::PrivateContent},
        {{{"x-kde-passwordManagerHint", "other"}}, apps::clipboard::ChangeOutcome::Captured},
        {{}, apps::clipboard::ChangeOutcome::Captured},
    };
    on_gtk_loop([&](GtkSystemClipboard& clipboard, MainQueue& queue) {
        for (const auto& [targets, outcome] : cases) {
            auto offered = targets;
            // Text is offered in every case, so a PrivateContent outcome comes from the marker and
            // not from a lack of text.
            offered.emplace("UTF8_STRING", "owned by the test");
            own(queue, offered);
            // A new history per case: the text is the same each time, so a shared one would mix an
            // earlier capture into entries.at(0).
            apps::clipboard::ClipboardHistory history;
            history.state = apps::clipboard::CollectingState::Collecting;
            EXPECT_EQ(apps::clipboard::evaluate_change(history, clipboard, 0), outcome)
                << (targets.empty() ? "text only" : targets.begin()->first);
            if (outcome == apps::clipboard::ChangeOutcome::Captured) {
                EXPECT_EQ(history.entries.at(0).text, "owned by the test");
            }
        }
    });
}

TEST(GtkClipboard, NamesTheOwnersExecutableWhenItsWindowNamesAProcess) {
    on_gtk_loop([](GtkSystemClipboard& clipboard, MainQueue& queue) {
        own(queue, {{"UTF8_STRING", "named"}});
        const auto marked = queue.call([]() -> std::expected<void, std::string> {
            // Xlib calls go through the queue because GTK's display connection belongs to the main
            // thread.
            Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
            const Window owner = XGetSelectionOwner(x, XInternAtom(x, "CLIPBOARD", False));
            if (owner == None) return std::unexpected(std::string("no owner"));
            // Xlib takes format 32 data as an array of long, which is 8 bytes on 64-bit Linux, so
            // the pid is widened before its address is passed.
            const unsigned long pid = static_cast<unsigned long>(::getpid());
            XChangeProperty(x, owner, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
            // Waits until the server has handled the change, so the lookup that follows cannot run
            // ahead of it.
            XSync(x, False);
            return {};
        });
        ASSERT_TRUE(marked.has_value()) << marked.error();
        // This process owns the selection and put its own pid on the window, so the expected name
        // is the test program's own.
        EXPECT_EQ(clipboard.source_application(), std::filesystem::read_symlink("/proc/self/exe").filename().string());
    });
}

// The foreground window is the root's _NET_ACTIVE_WINDOW, named by its _NET_WM_PID; none while
// the root names no active window (whatever the tests before left on the display).
TEST(GtkClipboard, TheForegroundIsTheActiveWindowWithTheProcessItNames) {
    on_gtk_loop([](GtkSystemClipboard& clipboard, MainQueue& queue) {
        own(queue, {{"UTF8_STRING", "named"}});
        // Sets or removes the root's active window and returns the selection owner in both cases,
        // so the test can compare the reported handle with the window it chose.
        const auto set_active = [&](bool active) {
            return queue.call([active]() -> std::expected<std::uint64_t, std::string> {
                Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
                const Window owner = XGetSelectionOwner(x, XInternAtom(x, "CLIPBOARD", False));
                if (owner == None) return std::unexpected(std::string("no owner"));
                const Atom active_window = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
                if (!active) {
                    XDeleteProperty(x, DefaultRootWindow(x), active_window);
                } else {
                    const unsigned long pid = static_cast<unsigned long>(::getpid());
                    XChangeProperty(x, owner, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&pid), 1);
                    const unsigned long window = owner;
                    XChangeProperty(x, DefaultRootWindow(x), active_window, XA_WINDOW, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&window), 1);
                }
                XSync(x, False);
                return owner;
            });
        };
        ASSERT_TRUE(set_active(false).has_value());
        EXPECT_EQ(clipboard.foreground_target(), std::nullopt);
        const auto owner = set_active(true);
        ASSERT_TRUE(owner.has_value()) << owner.error();
        const auto foreground = clipboard.foreground_target();
        // The result has two layers, and both must hold a value before the handle and name are
        // read.
        ASSERT_TRUE(foreground.has_value() && foreground->has_value());
        EXPECT_EQ((*foreground)->handle, *owner);
        EXPECT_EQ((*foreground)->process_name, std::filesystem::read_symlink("/proc/self/exe").filename().string());
        // The display is shared with the other tests, so the root is left without an active
        // window.
        ASSERT_TRUE(set_active(false).has_value());
    });
}

TEST(GtkClipboard, AStoppedListenerHearsAtMostOneMoreChange) {
    on_gtk_loop([](GtkSystemClipboard& clipboard, MainQueue&) {
        Heard stopped(clipboard);
        // The witness stays subscribed and shows that a change was really delivered, so the
        // stopped listener's silence is checked without a fixed sleep.
        Heard witness(clipboard);
        auto first = clipboard.start(stopped.handler());
        auto second = clipboard.start(witness.handler());
        ASSERT_TRUE(first.has_value() && second.has_value());
        ASSERT_TRUE(clipboard.write_text("before the stop").has_value());
        ASSERT_TRUE(stopped.heard("before the stop"));
        (*first)->stop();
        // Taken after stop() has returned. If it is 1, three more writes may bring the count to 2,
        // for a call already under way, but not to 3.
        const std::size_t at_stop = stopped.calls();
        for (const char* text : {"after one", "after two", "after three"}) {
            ASSERT_TRUE(clipboard.write_text(text).has_value());
            // Waiting for each text keeps the changes apart. The handler reads whatever is
            // current, so faster writes could leave the witness with only the last one.
            ASSERT_TRUE(witness.heard(text));
        }
        EXPECT_LE(stopped.calls(), at_stop + 1);
        (*second)->stop();
    });
}

std::string xclip_clipboard() {
    // xclip gets the text from the owner, which may be this process, so GTK's loop has to be
    // turning meanwhile. Called on GTK's thread, this would block the loop that must answer.
    return zelvo::testing::run_program({"xclip", "-o", "-selection", "clipboard"}).standard_output;
}

TEST(GtkClipboard, TheClipboardAppsCopiesReadBackThroughXclip) {
    on_gtk_loop([](GtkSystemClipboard& clipboard, MainQueue&) {
        zelvo::testing::TempDir data;
        // A fixed identity, so the ledger does not depend on the real process.
        auto ledger = active_work::ActiveWorkLedger::create(std::make_shared<active_work::ProcessIdentityOnce>(
            []() -> std::expected<platform::ProcessIdentity, std::string> {
                return platform::ProcessIdentity{.pid = 77, .creation_time_100ns = 1};
            }));
        // The state holds its own reference; the loop's object outlives the scenario.
        const std::shared_ptr<platform::SystemClipboard> shared(&clipboard, [](platform::SystemClipboard*) {});
        apps::clipboard::ClipboardState state(data.path(), app_work::LedgerWorkPort::create(ledger),
                                              platform::clipboard_ports(shared));
        ASSERT_TRUE(state.start_collecting().has_value());
        zelvo::testing::write_text(data / "copied.txt", "from xclip");
        auto xclip = xclip_owning(data / "copied.txt");
        // Capture happens on the listener's side some time after xclip takes the clipboard, so the
        // entry is polled for before its id is read.
        ASSERT_TRUE(zelvo::testing::eventually([&] { return state.entries("from xclip")->size() == 1; }));
        const std::uint64_t entry = state.entries("from xclip")->front().id;

        // This takes the clipboard from xclip, so when "from xclip" reads back below it can only
        // have come from the stored entry.
        ASSERT_TRUE(state.copy_text("copiado pelo Zelvo: ação").has_value());
        EXPECT_EQ(xclip_clipboard(), "copiado pelo Zelvo: ação");
        const auto copied = state.copy_entry(entry);
        ASSERT_TRUE(copied.has_value());
        // "from xclip" is 4 + 1 + 5 = 10 characters.
        EXPECT_EQ(copied->characters, 10U);
        EXPECT_EQ(xclip_clipboard(), "from xclip");
        // Stopped while the loop still turns and before `state` and its folder are destroyed.
        ASSERT_TRUE(state.stop_collecting().has_value());
    });
}

}  // namespace
}  // namespace zelvo::webview
