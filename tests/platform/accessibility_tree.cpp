/*
 * Writes a text report of an accessibility bus, going from the session bus to the accessibility
 * bus, its registry, the applications and their objects. Each stage needs the one before it, and
 * the first that fails ends the report with its reason, after the lines already gathered. The
 * objects are walked with an explicit stack and one count shared by all applications.
 */
#include "platform/accessibility_tree.hpp"

#include <utility>
#include <vector>

#include "platform/linux/atspi_bus.hpp"

namespace zelvo::testing {
namespace {

using namespace platform::atspi;

constexpr std::size_t object_limit = 400;

// An unreadable text shows as a bare ? and an empty one as "", so the two can be told apart.
std::string shown(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "?"; }

std::string role_of(GDBusConnection* bus, const Node& node) {
    const Variant reply = call(bus, node, accessible_interface, "GetRoleName", nullptr, "(s)");
    if (!reply) return "?";
    const gchar* role = nullptr;
    // The &s format borrows the text from reply, so it is copied into the returned string before
    // reply is released.
    g_variant_get(reply.get(), "(&s)", &role);
    return role;
}

// The objects under `top` and `top` itself in document order, a line each, indented by depth.
void describe_under(GDBusConnection* bus, const Node& top, std::string& out, std::size_t& described) {
    std::vector<std::pair<Node, std::size_t>> pending{{top, 1}};
    for (; !pending.empty() && described < object_limit; ++described) {
        // Moved out of the stack before the pop, which destroys the entry.
        auto [node, depth] = std::move(pending.back());
        pending.pop_back();
        out += std::string(2 * depth, ' ') + role_of(bus, node) + " " +
               shown(text_property(bus, node, accessible_interface, "Name")) +
               " id=" + shown(text_property(bus, node, accessible_interface, "AccessibleId")) + "\n";
        const auto children = children_of(bus, node);
        // Pushed in reverse because the last entry is taken first: for children A and B, A and
        // everything under it come out before B.
        for (auto child = children.rbegin(); child != children.rend(); ++child) pending.emplace_back(*child, depth + 1);
    }
}

}  // namespace

std::string accessibility_tree(const std::string& session_address) {
    std::string out = "the session bus: " + session_address + "\n";
    std::string why;
    const Bus session = connect_bus(session_address, &why);
    if (!session) return out + "which does not answer: " + why + "\n";
    const auto address = accessibility_bus_address(session.get(), &why);
    if (!address) return out + "no accessibility bus on it: " + why + "\n";
    out += "its accessibility bus: " + *address + "\n";
    const Bus bus = connect_bus(*address, &why);
    if (!bus) return out + "which does not answer: " + why + "\n";
    const Node root = registry_root();
    // Asked once just for its error text, as children_of below reports no reason.
    if (!call(bus.get(), root.name, root.path, accessible_interface, "GetChildren", nullptr, "(a(so))", &why))
        return out + "its registry does not answer: " + why + "\n";
    const auto applications = children_of(bus.get(), root);
    out += "the applications its registry lists: " + std::to_string(applications.size()) + "\n";
    std::size_t described = 0;
    for (const Node& application : applications) {
        const auto process = process_of(bus.get(), application.name);
        out += application.name + " (process " + (process ? std::to_string(*process) : "?") + ")\n";
        // Once the limit is reached, later applications still get their heading line but no
        // objects.
        describe_under(bus.get(), application, out, described);
    }
    if (described >= object_limit) out += "(the rest left out)\n";
    return out;
}

}  // namespace zelvo::testing
