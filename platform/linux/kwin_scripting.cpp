#include "platform/linux/kwin_scripting.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/linux/system_bus.hpp"
#include "platform/window_system.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto answer_limit = 5s;
constexpr int call_limit_ms = 5000;
constexpr const char* kwin_name = "org.kde.KWin";
constexpr const char* answer_xml = R"(<node><interface name="org.zelvo.KWinAnswer"><method name="Answer">)"
                                   R"(<arg type="s" name="json" direction="in"/></method></interface></node>)";

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Reply = std::unique_ptr<GVariant, VariantUnref>;

Reply call(GDBusConnection* bus, const char* name, const std::string& path, const char* interface, const char* method,
           GVariant* arguments, const char* reply_type) {
    return Reply(g_dbus_connection_call_sync(bus, name, path.c_str(), interface, method, arguments,
                                             G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, call_limit_ms, nullptr,
                                             nullptr));
}

// KWin's unique name on the bus, the one sender whose answer counts; empty when it has none.
std::string kwin_owner(GDBusConnection* bus) {
    const Reply reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", g_variant_new("(s)", kwin_name), "(s)");
    if (!reply) return {};
    const gchar* owner = nullptr;
    g_variant_get(reply.get(), "(&s)", &owner);
    return owner;
}

struct Pending {
    std::string kwin;
    std::optional<std::string> answer;
    bool timed_out = false;
};

void on_answer(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
    auto& pending = *static_cast<Pending*>(data);
    if (sender == nullptr || pending.kwin != sender) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "only KWin answers here");
        return;
    }
    const gchar* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    pending.answer = text;
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

gboolean on_limit(gpointer data) {
    static_cast<Pending*>(data)->timed_out = true;
    return G_SOURCE_REMOVE;
}

GDBusInterfaceInfo* answer_interface() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(answer_xml, nullptr);
    return node->interfaces[0];
}

// The answering object of one request, served on a main context of its own for the request's
// length: the calls to it come while this thread waits for them.
class AnswerObject {
public:
    AnswerObject(GDBusConnection* bus, std::string path, Pending& pending)
        : bus_(bus), path_(std::move(path)), context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
        static const GDBusInterfaceVTable vtable{
            .method_call = on_answer, .get_property = nullptr, .set_property = nullptr, .padding = {}};
        registration_ = g_dbus_connection_register_object(bus_, path_.c_str(), answer_interface(), &vtable, &pending,
                                                          nullptr, nullptr);
    }
    ~AnswerObject() {
        if (registration_ != 0) (void)g_dbus_connection_unregister_object(bus_, registration_);
        g_main_context_pop_thread_default(context_);
        // Calls that came too late were queued here: dispatch them, so nothing they hold stays.
        while (g_main_context_iteration(context_, FALSE)) {}
        g_main_context_unref(context_);
    }
    AnswerObject(const AnswerObject&) = delete;
    AnswerObject& operator=(const AnswerObject&) = delete;

    [[nodiscard]] bool registered() const { return registration_ != 0; }
    [[nodiscard]] const std::string& path() const { return path_; }

    // Until the answer or the limit.
    void wait(Pending& pending) {
        GSource* limit = g_timeout_source_new(std::chrono::milliseconds(answer_limit).count());
        g_source_set_callback(limit, on_limit, &pending, nullptr);
        (void)g_source_attach(limit, context_);
        while (!pending.answer && !pending.timed_out) g_main_context_iteration(context_, TRUE);
        g_source_destroy(limit);
        g_source_unref(limit);
    }

private:
    GDBusConnection* bus_;
    std::string path_;
    GMainContext* context_;
    guint registration_ = 0;
};

// The script KWin runs: `answer` sends a value back to the request's object, and a script that
// fails answers with its error rather than leave the request waiting.
std::string script_text(std::string_view body, const std::string& service, const std::string& path) {
    return fmt::format(
        "function answer(value) {{\n"
        "    callDBus({}, {}, \"org.zelvo.KWinAnswer\", \"Answer\", JSON.stringify(value));\n"
        "}}\n"
        "try {{\n{}\n}} catch (error) {{\n    answer({{scriptError: String(error)}});\n}}\n",
        Json(service).dump(), Json(path).dump(), body);
}

bool write_script(const std::string& file, const std::string& text) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) return false;
    const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(descriptor) == 0 && written;
}

}  // namespace

std::shared_ptr<KWinScripting> KWinScripting::connect(const std::string& address) {
    GDBusConnection* bus = open_named_bus(address);
    if (bus == nullptr) return nullptr;
    // The folder is the hub's alone to write; others may read a file in it by name only, as
    // KWin does (it runs as the session's user, who need not be the hub's).
    std::string folder = (std::filesystem::temp_directory_path() / "zelvo-kwin-XXXXXX").string();
    if (!name_has_owner(bus, kwin_name) || ::mkdtemp(folder.data()) == nullptr || ::chmod(folder.c_str(), 0711) != 0) {
        close_bus(bus);
        return nullptr;
    }
    return std::shared_ptr<KWinScripting>(new KWinScripting(bus, address, std::move(folder)));
}

KWinScripting::KWinScripting(GDBusConnection* bus, std::string address, std::string folder)
    : bus_(bus), address_(std::move(address)), folder_(std::move(folder)) {}

KWinScripting::~KWinScripting() {
    close_bus(bus_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::expected<Json, std::uint32_t> KWinScripting::run(std::string_view body) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t request = ++requests_;
    Pending pending{.kwin = kwin_owner(bus_)};
    if (pending.kwin.empty()) return std::unexpected(no_answer);
    AnswerObject object(bus_, fmt::format("/org/zelvo/KWinAnswer/{}", request), pending);
    const std::string file = fmt::format("{}/request-{}.js", folder_, request);
    const std::string plugin = fmt::format("zelvo-{}-{}", ::getpid(), request);
    const char* service = g_dbus_connection_get_unique_name(bus_);
    if (!object.registered() || service == nullptr || !write_script(file, script_text(body, service, object.path())))
        return std::unexpected(no_answer);
    const Reply loaded = call(bus_, kwin_name, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                              g_variant_new("(ss)", file.c_str(), plugin.c_str()), "(i)");
    std::int32_t script = -1;
    if (loaded) g_variant_get(loaded.get(), "(i)", &script);
    if (script >= 0 && call(bus_, kwin_name, fmt::format("/{}", script), "org.kde.kwin.Script", "run", nullptr, "()"))
        object.wait(pending);
    if (loaded)
        (void)call(bus_, kwin_name, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                   g_variant_new("(s)", plugin.c_str()), "(b)");
    (void)::unlink(file.c_str());
    if (!pending.answer) return std::unexpected(no_answer);
    Json answer = Json::parse(*pending.answer, nullptr, false);
    if (answer.is_discarded() || (answer.is_object() && answer.contains("scriptError")))
        return std::unexpected(no_answer);
    return answer;
}

}  // namespace zelvo::platform
