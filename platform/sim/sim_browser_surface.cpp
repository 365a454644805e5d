/*
 * Answers browser engine calls from in-memory state and logs them, so a caller can be checked
 * without a real engine. Most tab operations go through on_live, which logs the call and then
 * looks the id up in the live set; create_tab_view adds ids to that set and close takes them out.
 * One non-recursive mutex guards the shared state, so the hooks and the event sink are copied out
 * under the lock and called after its release. Scripted creation failures and suspension outcomes
 * wait in queues, one used up per call.
 */
#include "platform/sim/sim_browser_surface.hpp"

#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/simulated_ports.hpp"

namespace zelvo::platform {
namespace {

std::string_view level_name(TrackingPrevention level) {
    switch (level) {
        case TrackingPrevention::Off: return "off";
        case TrackingPrevention::Basic: return "basic";
        case TrackingPrevention::Balanced: return "balanced";
        case TrackingPrevention::Strict: return "strict";
    }
    // Reached only by a value outside the named enumerators, such as one cast from an integer.
    // Without a default label the compiler can still warn when a new level has no case above.
    return "balanced";
}

}  // namespace

void SimBrowserSurface::set_supported(bool supported) {
    const std::scoped_lock lock(mutex_);
    supported_ = supported;
}

void SimBrowserSurface::set_capabilities(EngineCapabilities capabilities) {
    const std::scoped_lock lock(mutex_);
    capabilities_ = capabilities;
}

void SimBrowserSurface::fail_next_creation(SurfaceError error) {
    const std::scoped_lock lock(mutex_);
    creation_failures_.push_back(std::move(error));
}

void SimBrowserSurface::on_create(std::function<void(const SurfaceCreateRequest&)> hook) {
    const std::scoped_lock lock(mutex_);
    // Replaces the earlier hook. An empty function removes it, because create_tab_view tests the
    // hook before calling it.
    create_hook_ = std::move(hook);
}

void SimBrowserSurface::on_suspend(std::function<void(std::string_view surface_id)> hook) {
    const std::scoped_lock lock(mutex_);
    suspend_hook_ = std::move(hook);
}

void SimBrowserSurface::script_suspend(std::expected<SuspendOutcome, SurfaceError> outcome) {
    const std::scoped_lock lock(mutex_);
    suspensions_.push_back(std::move(outcome));
}

void SimBrowserSurface::attach_sink(std::shared_ptr<BrowserEventSink> sink) {
    const std::scoped_lock lock(mutex_);
    sink_ = std::move(sink);
}

void SimBrowserSurface::emit(BrowserPlatformEvent event) {
    std::shared_ptr<BrowserEventSink> sink;
    {
        const std::scoped_lock lock(mutex_);
        // The copied pointer keeps the sink alive during the call even if attach_sink replaces it
        // meanwhile, and with the mutex free the sink may call back into this surface.
        sink = sink_;
    }
    if (sink) sink->handle_event(std::move(event));
}

std::vector<SurfaceCall> SimBrowserSurface::calls() const {
    const std::scoped_lock lock(mutex_);
    return calls_;
}

std::vector<SurfaceCall> SimBrowserSurface::calls_of(std::string_view operation) const {
    const std::scoped_lock lock(mutex_);
    std::vector<SurfaceCall> found;
    for (const SurfaceCall& call : calls_)
        if (call.operation == operation) found.push_back(call);
    return found;
}

void SimBrowserSurface::clear_calls() {
    const std::scoped_lock lock(mutex_);
    // Empties the log only: creations_, the live ids and the queued outcomes stay as they are.
    calls_.clear();
}

std::vector<SurfaceCreateRequest> SimBrowserSurface::creations() const {
    const std::scoped_lock lock(mutex_);
    return creations_;
}

std::set<std::string> SimBrowserSurface::live_surfaces() const {
    const std::scoped_lock lock(mutex_);
    // live_ uses std::less<> so that it can be searched by string_view. The returned set has a
    // different comparator type, so it is built from the iterators.
    return {live_.begin(), live_.end()};
}

bool SimBrowserSurface::is_supported() const {
    const std::scoped_lock lock(mutex_);
    return supported_;
}

EngineCapabilities SimBrowserSurface::capabilities() const {
    const std::scoped_lock lock(mutex_);
    return capabilities_;
}

// Logs the request, runs the hook, and only then chooses between a queued failure and success. On
// success the caller's own surface_id comes back as the id. A failed creation is still listed in
// calls() and creations().
std::expected<std::string, SurfaceError> SimBrowserSurface::create_tab_view(const SurfaceCreateRequest& request) {
    std::function<void(const SurfaceCreateRequest&)> hook;
    {
        const std::scoped_lock lock(mutex_);
        record("create_tab_view", request.surface_id, request.address);
        creations_.push_back(request);
        hook = create_hook_;
    }
    if (hook) hook(request);
    // The queue is read after the hook, so with an empty queue a hook that calls
    // fail_next_creation makes this same creation fail. A new id is not live until the hook has
    // returned: navigating to it from inside the hook answers TabGone.
    const std::scoped_lock lock(mutex_);
    if (!creation_failures_.empty()) {
        SurfaceError error = std::move(creation_failures_.front());
        creation_failures_.pop_front();
        return std::unexpected(std::move(error));
    }
    // Creating an id that is already live succeeds and leaves one entry here, while calls_ and
    // creations_ each gain another.
    live_.insert(request.surface_id);
    return request.surface_id;
}

// Takes no lock: the caller must already hold mutex_, and locking it here again on the same thread
// would be undefined behaviour.
void SimBrowserSurface::record(std::string_view operation, std::string_view id, std::string argument) {
    calls_.push_back({std::string(operation), std::string(id), std::move(argument)});
}

std::expected<void, SurfaceError> SimBrowserSurface::on_live(std::string_view operation, std::string_view surface_id,
                                                             std::string argument) {
    const std::scoped_lock lock(mutex_);
    // Logged before the lookup, so a call on a closed or unknown tab still shows in calls()
    // although it answers TabGone.
    record(operation, surface_id, std::move(argument));
    if (!live_.contains(surface_id)) return std::unexpected(SurfaceError{SurfaceError::Kind::TabGone});
    return {};
}

std::expected<void, SurfaceError> SimBrowserSurface::navigate(std::string_view surface_id, std::string_view address) {
    return on_live("navigate", surface_id, std::string(address));
}
std::expected<void, SurfaceError> SimBrowserSurface::go_back(std::string_view surface_id) {
    return on_live("go_back", surface_id);
}
std::expected<void, SurfaceError> SimBrowserSurface::go_forward(std::string_view surface_id) {
    return on_live("go_forward", surface_id);
}
std::expected<void, SurfaceError> SimBrowserSurface::stop(std::string_view surface_id) {
    return on_live("stop", surface_id);
}
std::expected<void, SurfaceError> SimBrowserSurface::reload(std::string_view surface_id) {
    return on_live("reload", surface_id);
}
std::expected<void, SurfaceError> SimBrowserSurface::set_bounds(std::string_view surface_id, SurfaceBounds bounds) {
    // SurfaceCall compares this as text, so another order or separator would change which calls
    // count as equal.
    return on_live("set_bounds", surface_id,
                   fmt::format("{} {} {} {}", bounds.x, bounds.y, bounds.width, bounds.height));
}
std::expected<void, SurfaceError> SimBrowserSurface::show(std::string_view surface_id) {
    return on_live("show", surface_id);
}
std::expected<void, SurfaceError> SimBrowserSurface::hide(std::string_view surface_id) {
    return on_live("hide", surface_id);
}
std::expected<void, SurfaceError> SimBrowserSurface::focus(std::string_view surface_id) {
    return on_live("focus", surface_id);
}

std::expected<SuspendOutcome, SurfaceError> SimBrowserSurface::suspend(std::string_view surface_id) {
    // An id that is not live returns here, before the hook runs, and leaves the scripted outcomes
    // queued for a later suspension. on_live locks and unlocks the mutex itself, so it has to
    // finish before the locks below.
    if (auto live = on_live("suspend", surface_id); !live) return std::unexpected(live.error());
    std::function<void(std::string_view)> hook;
    {
        const std::scoped_lock lock(mutex_);
        hook = suspend_hook_;
    }
    if (hook) hook(surface_id);
    // Taken after the hook, so the hook may still script this answer. The live set is not
    // consulted again: a hook that closes the tab does not turn the outcome into TabGone.
    const std::scoped_lock lock(mutex_);
    if (suspensions_.empty()) return SuspendOutcome::Requested;
    auto outcome = std::move(suspensions_.front());
    suspensions_.pop_front();
    return outcome;
}

std::expected<void, SurfaceError> SimBrowserSurface::resume(std::string_view surface_id) {
    return on_live("resume", surface_id);
}
std::expected<void, SurfaceError> SimBrowserSurface::set_zoom(std::string_view surface_id, double factor) {
    return on_live("set_zoom", surface_id, fmt::format("{}", factor));
}

std::expected<FindOutcome, SurfaceError> SimBrowserSurface::find_in_page(std::string_view surface_id,
                                                                         std::string_view term, FindStep step) {
    constexpr std::array steps{"", " next", " previous"};
    // The enumerator's number is the index, so the array must keep the order of FindStep. With the
    // term "cat", index 1 logs "cat next" and index 0 just "cat"; at() throws for an index past 2.
    const std::string argument = std::string(term) + steps.at(static_cast<std::size_t>(step));
    if (auto live = on_live("find_in_page", surface_id, argument); !live) return std::unexpected(live.error());
    return FindOutcome{.kind = FindOutcome::Kind::Native, .matches = std::nullopt, .found = false};
}

std::expected<PrintOutcome, SurfaceError> SimBrowserSurface::print(std::string_view surface_id) {
    if (auto live = on_live("print", surface_id); !live) return std::unexpected(live.error());
    return PrintOutcome::NativeDialog;
}

std::expected<void, SurfaceError> SimBrowserSurface::set_tracking_prevention(std::string_view surface_id,
                                                                             TrackingPrevention level) {
    return on_live("set_tracking_prevention", surface_id, std::string(level_name(level)));
}

std::expected<void, SurfaceError> SimBrowserSurface::close(std::string_view surface_id) {
    const std::scoped_lock lock(mutex_);
    record("close", surface_id);
    // Unlike the on_live operations, closing an id that is not live succeeds, so close can be
    // repeated; each attempt is logged.
    if (const auto live = live_.find(surface_id); live != live_.end()) live_.erase(live);
    return {};
}

std::expected<void, SurfaceError> SimBrowserSurface::cancel_download(std::string_view download_id) {
    const std::scoped_lock lock(mutex_);
    // No download state is kept here, so the three download calls accept whatever id they get and
    // succeed.
    record("cancel_download", download_id);
    return {};
}
std::expected<void, SurfaceError> SimBrowserSurface::pause_download(std::string_view download_id) {
    const std::scoped_lock lock(mutex_);
    record("pause_download", download_id);
    return {};
}
std::expected<void, SurfaceError> SimBrowserSurface::resume_download(std::string_view download_id) {
    const std::scoped_lock lock(mutex_);
    record("resume_download", download_id);
    return {};
}
std::expected<void, SurfaceError> SimBrowserSurface::open_externally(std::string_view address) {
    const std::scoped_lock lock(mutex_);
    record("open_externally", {}, std::string(address));
    return {};
}
void SimBrowserSurface::set_download_directory(const std::filesystem::path& folder) {
    const std::scoped_lock lock(mutex_);
    record("set_download_directory", {}, folder.string());
}

std::shared_ptr<BrowserSurface> make_simulated_browser_surface(std::shared_ptr<BrowserEventSink> sink) {
    auto surface = std::make_shared<SimBrowserSurface>();
    // Attached before the surface is handed out, so the first emit already reaches the sink. With
    // a null sink emit drops its events.
    surface->attach_sink(std::move(sink));
    return surface;
}

}  // namespace zelvo::platform
