/*
 * Reads the server's RandR state into a Screen, a plain copy the helpers plan on without further
 * requests, and does so anew for every change. A new layout is a list of Placements, one for each
 * CRTC that is to show something; lay_out compares it with the reading and sends the differences.
 * change_mode edits the present layout, apply_topology has plan_topology build one, and
 * validate_topology builds the same plan but sends nothing. The changing methods hold
 * changes_mutex_ from the reading on, and stored_ supplies modes for outputs that are off.
 */
#include "platform/linux/x11_display_config.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>
#include <xcb/randr.h>

#include "platform/linux/x11_connection.hpp"

namespace zelvo::platform {
namespace {

// The error active_paths answers when the server's state could not be read.
constexpr std::uint32_t unanswered = 1460;
using namespace display_results;

struct Output {
    xcb_randr_output_t id = 0;
    std::string name;
    xcb_randr_crtc_t crtc = 0;  // 0: drives none
    std::vector<xcb_randr_crtc_t> crtcs;
    std::vector<xcb_randr_mode_t> modes;  // offered, preferred ones first
    std::uint16_t preferred = 0;
};

struct Crtc {
    xcb_randr_crtc_t id = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    xcb_randr_mode_t mode = 0;  // 0: off
    std::uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
    std::vector<xcb_randr_output_t> outputs;
};

// One reading of the server's RandR state.
struct Screen {
    // Sent back with each CRTC change, so that the server can refuse a plan made from an outdated
    // reading.
    xcb_timestamp_t config_time = 0;
    std::vector<Output> outputs;
    std::vector<Crtc> crtcs;
    std::map<xcb_randr_mode_t, xcb_randr_mode_info_t> modes;
    xcb_randr_output_t primary = 0;
    std::uint16_t min_width = 0, min_height = 0, max_width = 0, max_height = 0;  // the screen's size range

    [[nodiscard]] const Output* output(std::string_view name) const {
        const auto found = std::ranges::find(outputs, name, &Output::name);
        return found == outputs.end() ? nullptr : &*found;
    }
    [[nodiscard]] const Crtc* crtc(xcb_randr_crtc_t id) const {
        const auto found = std::ranges::find(crtcs, id, &Crtc::id);
        // The id 0 means "no CRTC" in an Output, so it finds nothing whatever the list holds.
        return found == crtcs.end() || id == 0 ? nullptr : &*found;
    }
    // The CRTC the output shows a mode on; none when it is off.
    [[nodiscard]] const Crtc* showing(const Output& output) const {
        const Crtc* shown = crtc(output.crtc);
        // An output can name a CRTC whose mode is 0; that counts as off, just as having no CRTC
        // does.
        return shown != nullptr && shown->mode != 0 ? shown : nullptr;
    }
};

template <class T>
bool held(const std::vector<T>& items, T item) {
    return std::ranges::find(items, item) != items.end();
}

// Copies an array that lies inside an XCB reply, since the reply frees it when it goes out of
// scope. With a count of 0 the pointer is not touched.
template <class T>
std::vector<T> copied(const T* first, int count) {
    return count > 0 ? std::vector<T>(first, first + count) : std::vector<T>{};
}

std::optional<Screen> read_screen(X11Connection& x) {
    xcb_connection_t* c = x.get();
    // The "current" request returns what the server already knows and does not make it probe the
    // outputs again, which can be slow.
    const XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, x.root()), nullptr));
    if (!resources) return std::nullopt;
    Screen screen;
    screen.config_time = resources->config_timestamp;
    const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
    for (int at = 0; at < xcb_randr_get_screen_resources_current_modes_length(resources.get()); ++at)
        screen.modes.emplace(modes[at].id, modes[at]);
    for (const xcb_randr_crtc_t id : copied(xcb_randr_get_screen_resources_current_crtcs(resources.get()),
                                            xcb_randr_get_screen_resources_current_crtcs_length(resources.get()))) {
        const XcbReply<xcb_randr_get_crtc_info_reply_t> info(
            xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, id, screen.config_time), nullptr));
        // One missing answer voids the whole reading, so that no plan is built on a layout known
        // only in part.
        if (!info) return std::nullopt;
        screen.crtcs.push_back(
            {id, info->x, info->y, info->mode, info->rotation,
             copied(xcb_randr_get_crtc_info_outputs(info.get()), xcb_randr_get_crtc_info_outputs_length(info.get()))});
    }
    for (const xcb_randr_output_t id : copied(xcb_randr_get_screen_resources_current_outputs(resources.get()),
                                              xcb_randr_get_screen_resources_current_outputs_length(resources.get()))) {
        const XcbReply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, id, screen.config_time), nullptr));
        if (!info) return std::nullopt;
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        // The name in the reply has no terminating null, so its length comes from the reply too.
        screen.outputs.push_back(
            {id, std::string(name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get()))),
             info->crtc,
             copied(xcb_randr_get_output_info_crtcs(info.get()), xcb_randr_get_output_info_crtcs_length(info.get())),
             copied(xcb_randr_get_output_info_modes(info.get()), xcb_randr_get_output_info_modes_length(info.get())),
             info->num_preferred});
    }
    const XcbReply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, x.root()), nullptr));
    // A missing answer is tolerated here: primary stays 0, which primary_monitor reports as none
    // and apply_topology treats as not shown.
    if (primary) screen.primary = primary->output;
    const XcbReply<xcb_randr_get_screen_size_range_reply_t> range(
        xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, x.root()), nullptr));
    if (!range) return std::nullopt;
    screen.min_width = range->min_width;
    screen.min_height = range->min_height;
    screen.max_width = range->max_width;
    screen.max_height = range->max_height;
    return screen;
}

// The value is a bit mask that can carry reflection bits beside the rotation, so bits are tested
// instead of comparing the whole value. Reflection is dropped.
std::uint16_t degrees_of(std::uint16_t rotation) {
    if ((rotation & XCB_RANDR_ROTATION_ROTATE_90) != 0) return 90;
    if ((rotation & XCB_RANDR_ROTATION_ROTATE_180) != 0) return 180;
    if ((rotation & XCB_RANDR_ROTATION_ROTATE_270) != 0) return 270;
    return 0;
}

std::uint16_t rotation_of(std::uint16_t degrees) {
    switch (degrees) {
        case 90: return XCB_RANDR_ROTATION_ROTATE_90;
        case 180: return XCB_RANDR_ROTATION_ROTATE_180;
        case 270: return XCB_RANDR_ROTATION_ROTATE_270;
        default: return XCB_RANDR_ROTATION_ROTATE_0;
    }
}

// Pixels a second over pixels a frame, in thousandths of a hertz, rounded.
std::uint32_t refresh_mhz(const xcb_randr_mode_info_t& mode) {
    // Totals include the blanking. With a dot clock of 85,500,000 and totals of 1792 by 798, a
    // frame is 1,430,016 pixels; the quotient 59,789.54 is rounded to 59,790. A double-scanned
    // mode sends each line twice, and an interlaced one sends half the lines per field. The sums
    // are in 64 bits because the clock times 1000 exceeds 32.
    std::uint64_t frame = std::uint64_t{mode.htotal} * mode.vtotal;
    if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0) frame *= 2;
    if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0) frame /= 2;
    if (frame == 0) return 0;
    return static_cast<std::uint32_t>((std::uint64_t{mode.dot_clock} * 1000 + frame / 2) / frame);
}

// The mode as the port speaks of it; an id the server does not list is an empty entry.
MonitorMode monitor_mode(const Screen& screen, xcb_randr_mode_t id, std::uint16_t rotation) {
    const auto found = screen.modes.find(id);
    if (found == screen.modes.end()) return {};
    const xcb_randr_mode_info_t& info = found->second;
    return {info.width, info.height, refresh_mhz(info), degrees_of(rotation)};
}

// Leaves out the orientation: RandR modes have none, it belongs to the CRTC. This is why
// offered_id can pass any rotation to monitor_mode.
bool same_timing(const MonitorMode& a, const MonitorMode& b) {
    return a.width == b.width && a.height == b.height && a.refresh_mhz == b.refresh_mhz;
}

std::optional<xcb_randr_mode_t> offered_id(const Screen& screen, const Output& output, const MonitorMode& mode) {
    // Modes can differ in their timings and still agree in size and rounded refresh; the first one
    // listed is then taken, which favours the preferred ones.
    for (const xcb_randr_mode_t id : output.modes)
        if (same_timing(monitor_mode(screen, id, 0), mode)) return id;
    return std::nullopt;
}

// What one CRTC is to show: the rectangle it covers follows from its mode and rotation.
struct Placement {
    xcb_randr_crtc_t crtc = 0;
    xcb_randr_mode_t mode = 0;
    std::uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::vector<xcb_randr_output_t> outputs;
};

std::pair<std::int32_t, std::int32_t> extent(const Screen& screen, const Placement& placement) {
    const MonitorMode mode = monitor_mode(screen, placement.mode, placement.rotation);
    // Mode sizes are those before rotation, so a quarter turn swaps them: 1920 by 1080 at 90
    // degrees covers 1080 by 1920 of the screen.
    const bool turned = mode.orientation_degrees == 90 || mode.orientation_degrees == 270;
    return {static_cast<std::int32_t>(turned ? mode.height : mode.width),
            static_cast<std::int32_t>(turned ? mode.width : mode.height)};
}

// Every CRTC that shows something now, as it is.
std::vector<Placement> current_placements(const Screen& screen) {
    std::vector<Placement> placements;
    for (const Crtc& crtc : screen.crtcs)
        if (crtc.mode != 0) placements.push_back({crtc.id, crtc.mode, crtc.rotation, crtc.x, crtc.y, crtc.outputs});
    return placements;
}

bool shows_as_planned(const Crtc& crtc, const std::vector<Placement>& plan) {
    const auto planned = std::ranges::find(plan, crtc.id, &Placement::crtc);
    // A CRTC the plan does not mention is meant to be off.
    if (planned == plan.end()) return crtc.mode == 0;
    // The output lists are compared in order, so the same outputs in another order count as a
    // change.
    return crtc.mode == planned->mode && crtc.rotation == planned->rotation && crtc.x == planned->x &&
           crtc.y == planned->y && crtc.outputs == planned->outputs;
}

// Holds back the requests of other clients while it lives, so that none of them sees or alters a
// half-made layout. Being an object, it ends the grab on every return path of lay_out.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t* c) : c_(c) { xcb_grab_server(c_); }
    ~ServerGrab() {
        xcb_ungrab_server(c_);
        // The ungrab request would otherwise wait in XCB's output buffer and the server would stay
        // closed to other clients until something else flushed it.
        xcb_flush(c_);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    xcb_connection_t* c_;
};

// Sends one CRTC's complete state and waits for the answer. Mode 0 with no outputs turns the CRTC
// off. No reply and a status other than success both count as failure; the server answers with
// such a status when its configuration is newer than config_time.
bool set_crtc(X11Connection& x, const Screen& screen, const Placement& placement) {
    xcb_connection_t* c = x.get();
    const XcbReply<xcb_randr_set_crtc_config_reply_t> reply(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, placement.crtc, XCB_CURRENT_TIME, screen.config_time,
                                  static_cast<std::int16_t>(placement.x), static_cast<std::int16_t>(placement.y),
                                  placement.mode, placement.rotation,
                                  static_cast<std::uint32_t>(placement.outputs.size()), placement.outputs.data()),
        nullptr));
    return reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

// The screen as large as the placements need (at least the server's smallest); none when the
// server cannot make it that large.
std::optional<std::pair<std::int32_t, std::int32_t>> screen_size_for(const Screen& screen,
                                                                     const std::vector<Placement>& plan) {
    std::int32_t width = screen.min_width;
    std::int32_t height = screen.min_height;
    // The size reaches to the farthest right and bottom edges, not the sum of the areas: two
    // screens of 1920 by 1080 with the second at x 1920 need 3840 by 1080.
    for (const Placement& placement : plan) {
        const auto [w, h] = extent(screen, placement);
        width = std::max(width, placement.x + w);
        height = std::max(height, placement.y + h);
    }
    if (width > screen.max_width || height > screen.max_height) return std::nullopt;
    return std::pair(width, height);
}

// The millimetres keep the resolution the server started with.
bool set_screen_size(X11Connection& x, std::int32_t width, std::int32_t height) {
    xcb_connection_t* c = x.get();
    const xcb_screen_t& setup = x.screen();
    const auto millimetres = [](std::int32_t pixels, std::uint16_t setup_mm, std::uint16_t setup_pixels) {
        // A server with 1920 pixels on 508 mm that grows to 3840 pixels reports 1016 mm. The setup
        // data stays as it was when the connection was opened, so repeated changes do not add up
        // rounding errors. When it gives no pixels, the pixel count itself is passed and the
        // division by zero avoided.
        return static_cast<std::uint32_t>(setup_pixels == 0 ? pixels : std::int64_t{pixels} * setup_mm / setup_pixels);
    };
    const XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_randr_set_screen_size_checked(
                                 c, x.root(), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                 millimetres(width, setup.width_in_millimeters, setup.width_in_pixels),
                                 millimetres(height, setup.height_in_millimeters, setup.height_in_pixels))));
    return error == nullptr;
}

// Turns off the CRTCs that change, sizes the screen for the plan, then shows the plan: the
// screen never has to hold a CRTC that lies outside it.
std::int32_t lay_out(X11Connection& x, const Screen& screen, const std::vector<Placement>& plan) {
    // Checked before the grab, so a plan that does not fit leaves the server untouched.
    const auto size = screen_size_for(screen, plan);
    if (!size) return change_failed;
    const ServerGrab grab(x.get());
    for (const Crtc& crtc : screen.crtcs) {
        // CRTCs that stay as they are keep their picture without a blink, and they cannot lie
        // outside the new size because the plan contains them. The others must go first: RandR
        // refuses a screen size that cuts off an active CRTC, such as 3840 to 1920 while one still
        // shows at x 1920.
        if (crtc.mode == 0 || shows_as_planned(crtc, plan)) continue;
        if (!set_crtc(x, screen, {crtc.id, 0, XCB_RANDR_ROTATION_ROTATE_0, 0, 0, {}})) return change_failed;
    }
    if (!set_screen_size(x, size->first, size->second)) return change_failed;
    for (const Placement& placement : plan) {
        // Compares with the reading from before the first loop, on purpose the same one: a CRTC
        // turned off above still differs from its placement here and is set again, and one that
        // was skipped above is skipped here too.
        const Crtc* now = screen.crtc(placement.crtc);
        if (now != nullptr && shows_as_planned(*now, {placement})) continue;
        if (!set_crtc(x, screen, placement)) return change_failed;
    }
    return 0;
}

bool is_panel(const Output& output) {
    return output.name.starts_with("eDP") || output.name.starts_with("LVDS") || output.name.starts_with("DSI");
}

// The mode an output comes up in: its current one, the one stored for it, its preferred one,
// its first one; none when it offers nothing.
std::optional<std::pair<xcb_randr_mode_t, std::uint16_t>> usable_mode(const Screen& screen, const Output& output,
                                                                      const StoredModes::Modes& stored) {
    // What is on screen wins over the stored mode, so a topology change does not alter the mode of
    // an output that stays on.
    if (const Crtc* shown = screen.showing(output)) return std::pair(shown->mode, shown->rotation);
    if (const auto kept = stored.find(output.name); kept != stored.end())
        if (auto id = offered_id(screen, output, kept->second))
            return std::pair(*id, rotation_of(kept->second.orientation_degrees));
    if (output.modes.empty()) return std::nullopt;
    // The list has the preferred modes first, so its front is the preferred one if there is any.
    return std::pair(output.modes.front(), std::uint16_t{XCB_RANDR_ROTATION_ROTATE_0});
}

// An output chosen for a topology, with what it is to show. The pointer leads into
// Screen::outputs, so the Screen must outlive the member and its list must not change;
// in_row_order also computes list positions from it.
struct Member {
    const Output* output;
    xcb_randr_mode_t mode;
    std::uint16_t rotation;
};

// Picks the outputs a topology shows, in RandR's order. An empty result means the topology cannot
// be shown: nothing is usable, there is no second output for External, or fewer than two for Clone
// and Extend.
std::vector<Member> topology_members(const Screen& screen, DisplayTopology topology, const StoredModes::Modes& stored) {
    std::vector<Member> usable;
    for (const Output& output : screen.outputs)
        if (auto mode = usable_mode(screen, output, stored)) usable.push_back({&output, mode->first, mode->second});
    if (usable.empty()) return {};
    auto built_in = std::ranges::find_if(usable, [](const Member& member) { return is_panel(*member.output); });
    // Without a panel the first usable output plays its part, so a desktop with DP-1 and HDMI-1
    // has DP-1 as internal and HDMI-1 as external.
    if (built_in == usable.end()) built_in = usable.begin();
    switch (topology) {
        case DisplayTopology::Internal: return {*built_in};
        case DisplayTopology::External: {
            const auto other =
                std::ranges::find_if(usable, [&](const Member& member) { return member.output != built_in->output; });
            return other == usable.end() ? std::vector<Member>{} : std::vector<Member>{*other};
        }
        case DisplayTopology::Clone:
        case DisplayTopology::Extend: return usable.size() >= 2 ? usable : std::vector<Member>{};
    }
    return {};
}

// The screens shown now keep their left-to-right order; one that comes up goes before the first
// shown screen that RandR lists after it (so a laptop's panel comes back to the left of the
// monitor it was left of, as RandR usually lists them).
std::vector<Member> in_row_order(const Screen& screen, const std::vector<Member>& members) {
    const auto listed_at = [&](const Member& member) { return member.output - screen.outputs.data(); };
    const auto shown = [&](const Member& member) { return screen.showing(*member.output) != nullptr; };
    std::vector<Member> row;
    std::ranges::copy_if(members, std::back_inserter(row), shown);
    // Stable, so mirrored screens that share an x keep RandR's order.
    std::ranges::stable_sort(row, {}, [&](const Member& member) { return screen.showing(*member.output)->x; });
    for (const Member& member : members) {
        if (shown(member)) continue;
        // With eDP-1 off, HDMI-1 at x 0 and DP-1 at 1920, listed in that order, eDP-1 goes before
        // HDMI-1. Only screens shown now serve as the mark, so several that come up at the same
        // place keep their own order: A and B before C give A, B, C. Without a later shown screen
        // the member goes to the end.
        const auto before = std::ranges::find_if(
            row, [&](const Member& other) { return shown(other) && listed_at(other) > listed_at(member); });
        row.insert(before, member);
    }
    return row;
}

// Each member on a CRTC of its own (the one it has when it can keep it), the screens of an
// extended desktop in their row order; none when the CRTCs or the screen's size cannot hold it.
std::optional<std::vector<Placement>> plan_topology(const Screen& screen, DisplayTopology topology,
                                                    const StoredModes::Modes& stored) {
    const std::vector<Member> members = in_row_order(screen, topology_members(screen, topology, stored));
    if (members.empty()) return std::nullopt;
    std::vector<Placement> plan;
    std::vector<xcb_randr_crtc_t> taken;
    // The CRTCs in use by members are reserved before any is handed out; otherwise a screen that
    // comes up early in the row could take the one a later member is showing on. CRTCs of outputs
    // that are not members stay free, since lay_out turns them off before it reuses them.
    for (const Member& member : members)
        if (const Crtc* shown = screen.showing(*member.output); shown != nullptr && !held(taken, shown->id))
            taken.push_back(shown->id);
    std::int32_t next_x = 0;
    for (const Member& member : members) {
        xcb_randr_crtc_t crtc = member.output->crtc;
        // Mirrored outputs can share one CRTC. The first of them keeps it, and the next finds it
        // already in the plan and needs another, as each member gets its own.
        if (crtc == 0 || std::ranges::count(plan, crtc, &Placement::crtc) != 0) {
            // An output can be driven only by the CRTCs it lists, so the search stays within
            // those.
            const auto free = std::ranges::find_if(member.output->crtcs,
                                                   [&](xcb_randr_crtc_t candidate) { return !held(taken, candidate); });
            if (free == member.output->crtcs.end()) return std::nullopt;
            crtc = *free;
            taken.push_back(crtc);
        }
        // The position 0, 0 stands for a single screen and for clones; only Extend moves it.
        Placement placement{crtc, member.mode, member.rotation, 0, 0, {member.output->id}};
        if (topology == DisplayTopology::Extend) {
            placement.x = next_x;
            // Advances by the width after rotation: after a 1920 by 1080 screen turned by 90
            // degrees, the next one starts at x 1080.
            next_x += extent(screen, placement).first;
        }
        plan.push_back(std::move(placement));
    }
    // lay_out checks the size again, but validate_topology never gets there and has to learn it
    // from the plan.
    if (!screen_size_for(screen, plan)) return std::nullopt;
    return plan;
}

}  // namespace

X11DisplayConfig::X11DisplayConfig(std::shared_ptr<X11Connection> connection, std::string authority)
    : x_(std::move(connection)), authority_(std::move(authority)) {
    // Remembers the modes shown at start, so an output turned off later can come back in its mode.
    // When the server does not answer, nothing is stored.
    if (auto paths = active_paths()) stored_.remember(*paths);
}

std::string X11DisplayConfig::describe() const {
    return fmt::format("X11DisplayConfig {{ display: \"{}\" }}", x_->display());
}

bool X11DisplayConfig::remote_session() { return remote_display_name(x_->display()); }

DisplayRestoreTarget X11DisplayConfig::restore_target() const {
    DisplayRestoreTarget target{{{"DISPLAY", x_->display()}}};
    if (!authority_.empty()) target.environment.emplace("XAUTHORITY", authority_);
    return target;
}

// An empty list means that no output is on, while an error means the state could not be read.
// Outputs that share a CRTC each give a path, with the same position and mode.
std::expected<std::vector<DisplayPath>, std::uint32_t> X11DisplayConfig::active_paths() {
    const auto screen = read_screen(*x_);
    if (!screen) return std::unexpected(unanswered);
    std::vector<DisplayPath> paths;
    for (const Output& output : screen->outputs)
        if (const Crtc* shown = screen->showing(output))
            paths.push_back({output.name, shown->x, shown->y, monitor_mode(*screen, shown->mode, shown->rotation)});
    return paths;
}

std::optional<std::string> X11DisplayConfig::primary_monitor() {
    const auto screen = read_screen(*x_);
    if (!screen) return std::nullopt;
    const auto found = std::ranges::find(screen->outputs, screen->primary, &Output::id);
    // The id 0 stands for no primary. An output that is primary but off is still named.
    if (found == screen->outputs.end() || screen->primary == 0) return std::nullopt;
    return found->name;
}

std::vector<MonitorMode> X11DisplayConfig::offered_modes(std::string_view monitor, std::size_t limit) {
    const auto screen = read_screen(*x_);
    const Output* output = screen ? screen->output(monitor) : nullptr;
    if (output == nullptr) return {};
    const Crtc* shown = screen->showing(*output);
    // The modes are given in the monitor's present orientation, or unrotated when it is off.
    const std::uint16_t rotation = shown != nullptr ? shown->rotation : std::uint16_t{XCB_RANDR_ROTATION_ROTATE_0};
    std::vector<MonitorMode> modes;
    for (const xcb_randr_mode_t id : output->modes) {
        if (modes.size() == limit) break;
        modes.push_back(monitor_mode(*screen, id, rotation));
    }
    return modes;
}

std::optional<MonitorMode> X11DisplayConfig::current_mode(std::string_view monitor) {
    const auto screen = read_screen(*x_);
    const Output* output = screen ? screen->output(monitor) : nullptr;
    const Crtc* shown = output != nullptr ? screen->showing(*output) : nullptr;
    if (shown == nullptr) return std::nullopt;
    return monitor_mode(*screen, shown->mode, shown->rotation);
}

std::optional<MonitorMode> X11DisplayConfig::stored_mode(std::string_view monitor) { return stored_.of(monitor); }

std::int32_t X11DisplayConfig::change_mode(std::string_view monitor, const MonitorMode& mode) {
    const std::scoped_lock changing(changes_mutex_);
    const auto screen = read_screen(*x_);
    const Output* output = screen ? screen->output(monitor) : nullptr;
    const Crtc* shown = output != nullptr ? screen->showing(*output) : nullptr;
    if (shown == nullptr) return bad_param;
    const auto id = offered_id(*screen, *output, mode);
    if (!id) return bad_mode;
    // Starts from the whole present layout, so the other screens keep their place and lay_out
    // finds just this CRTC changed. The screen's size is still computed from all of them.
    std::vector<Placement> plan = current_placements(*screen);
    // The search cannot miss: showing returned a CRTC with a mode, and current_placements holds
    // each of those.
    const auto changed = std::ranges::find(plan, shown->id, &Placement::crtc);
    changed->mode = *id;
    changed->rotation = rotation_of(mode.orientation_degrees);
    if (const std::int32_t result = lay_out(*x_, *screen, plan); result != 0) return result;
    // Stored only after the server took the change, so a refused mode does not become the one to
    // return to.
    stored_.remember(monitor, mode);
    return 0;
}

std::int32_t X11DisplayConfig::set_primary(std::string_view monitor) {
    const std::scoped_lock changing(changes_mutex_);
    const auto screen = read_screen(*x_);
    const Output* output = screen ? screen->output(monitor) : nullptr;
    // RandR would accept an output that is off as primary; it is refused here, with the same code
    // as an unknown name.
    if (output == nullptr || screen->showing(*output) == nullptr) return bad_param;
    const XcbReply<xcb_generic_error_t> error(
        xcb_request_check(x_->get(), xcb_randr_set_output_primary_checked(x_->get(), x_->root(), output->id)));
    return error == nullptr ? 0 : change_failed;
}

std::int32_t X11DisplayConfig::validate_topology(DisplayTopology topology) {
    const auto screen = read_screen(*x_);
    if (!screen) return not_supported;
    // Plans under the stored modes' lock, since the plan reads them by reference. changes_mutex_
    // is not needed, as nothing is sent; the answer holds for this reading, and apply_topology
    // plans anew from its own.
    return stored_.with([&](const StoredModes::Modes& stored) { return plan_topology(*screen, topology, stored); })
               ? 0
               : not_supported;
}

std::int32_t X11DisplayConfig::apply_topology(DisplayTopology topology) {
    const std::scoped_lock changing(changes_mutex_);
    const auto screen = read_screen(*x_);
    if (!screen) return not_supported;
    const auto plan =
        stored_.with([&](const StoredModes::Modes& stored) { return plan_topology(*screen, topology, stored); });
    if (!plan) return not_supported;
    if (const std::int32_t result = lay_out(*x_, *screen, *plan); result != 0) return result;
    // The primary screen stays when it is still shown, else the first one shown becomes it.
    const bool primary_shown = std::ranges::any_of(
        *plan, [&](const Placement& placement) { return held(placement.outputs, screen->primary); });
    if (!primary_shown) {
        // front is valid because plan_topology returns no empty plan and gives each placement one
        // output. For Extend it is the leftmost screen. This runs after lay_out, when that output
        // is already on.
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(
            x_->get(), xcb_randr_set_output_primary_checked(x_->get(), x_->root(), plan->front().outputs.front())));
        if (error) return change_failed;
    }
    return 0;
}

}  // namespace zelvo::platform
