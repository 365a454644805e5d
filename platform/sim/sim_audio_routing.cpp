// The routing side of the simulated audio system: role defaults, endpoint state, sessions,
// per-application routes and their faults, shared with other processes through a locked
// state file, and the topology and policy port that views them.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::platform {

namespace {
// Names the environment variable that holds the state file's path. Processes given the same path
// share one model.
constexpr const char* state_variable = "ZELVO_SIM_AUDIO_STATE";
using Json = nlohmann::ordered_json;
using RouteKey = std::tuple<std::uint32_t, DataFlow, AudioRole>;

// What another process needs to open streams on an endpoint it learnt from the state file:
// its default configuration as its one range, and the signal a live microphone hears.
void read_stream_facts(const Json& e, SimEndpoint& endpoint) {
    // The JSON object is const here, so a key must exist before it is read. load_state tests only
    // for the rate, which save_state writes together with the other stream facts.
    const auto channels = e["channels"].get<std::uint16_t>();
    const auto rate = e["rate"].get<std::uint32_t>();
    const auto format = static_cast<SampleFormat>(e["format"].get<int>());
    std::optional<BufferSizeRange> buffer;
    // Null stands for an endpoint without a buffer range, and the optional stays empty; the live
    // signal below follows the same rule.
    if (const Json& range = e["buffer"]; !range.is_null()) buffer = BufferSizeRange{range[0], range[1]};
    endpoint.default_config = DefaultConfig{channels, rate, format, buffer};
    // A rate of 48000 becomes one range from 48000 to 48000. A rate of 0 describes no usable
    // configuration and leaves the ranges as they were.
    if (rate != 0) endpoint.ranges = {ConfigRange{channels, rate, rate, format, std::nullopt}};
    if (const Json& live = e["live"]; !live.is_null())
        endpoint.live_signal = SimSignal{static_cast<SimSignal::Shape>(live[0].get<int>()), live[1], live[2]};
}
}  // namespace

// With a state file, load_state replaces this whole object on each synced call. A field added here
// therefore needs a line in both load_state and save_state, or it falls back to its initial value
// at the next call.
struct SimAudioSystem::Routing {
    // Ids that are switched off. An endpoint not named here is active, and an id may be listed
    // without a matching endpoint.
    std::vector<std::string> inactive;
    // Three cases: no entry means full volume and not muted, an entry with a pair gives level and
    // mute, and an entry holding nullopt means the endpoint offers no volume control.
    std::map<std::string, std::optional<std::pair<float, bool>>, std::less<>> volumes;
    std::vector<SimSession> sessions;
    std::map<RouteKey, std::string> routes;
    // An entry is used up by one call with the same label.
    std::vector<AudioCallError> call_faults;
    std::size_t refuse_write_in = 0;  // 0: none armed
    bool ignore_writes = false;
    std::vector<SimPolicyInterface> withheld;
};

// The constructor and destructor create and delete a Routing, which is complete only in this file,
// so both must be defined below the struct.
SimAudioSystem::SimAudioSystem() : routing_(std::make_unique<Routing>()) {}

SimAudioSystem::~SimAudioSystem() {
    if (state_fd_ >= 0) ::close(state_fd_);
}

// Runs `body` under the model's lock and, with a state file, under the file's lock between
// reading the file and writing it back.
template <class F>
auto SimAudioSystem::synced(F&& body) {
    // The mutex separates threads of this process, which share one descriptor and so one file
    // lock; the file lock separates processes. The body must work on the members directly and not
    // call another synced method, whose own unlock would end the file lock too early. The return
    // type is deduced, so this definition must stand above its callers.
    const std::lock_guard lock(mutex_);
    // Without a state file the model lives in this process alone, and the mutex is enough.
    if (state_fd_ < 0) return body();
    ::flock(state_fd_, LOCK_EX);
    // Even a plain query reads the file again, since another process may have changed it after the
    // last call.
    load_state();
    struct Unlock {
        SimAudioSystem& system;
        // Runs after the body's result has been built and before the mutex is released. The save
        // must come before the unlock, or another process could read the old state and then write
        // it back over this change.
        ~Unlock() {
            system.save_state();
            ::flock(system.state_fd_, LOCK_UN);
        }
    } unlock{*this};
    return body();
}

// Replaces the local model with the file's content. The caller holds both locks. The descriptor's
// offset stays at the end after an earlier read, so it is first moved back to the start.
void SimAudioSystem::load_state() {
    std::string text;
    char chunk[4096];
    ::lseek(state_fd_, 0, SEEK_SET);
    for (ssize_t count; (count = ::read(state_fd_, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(count));
    if (text.empty()) return;  // a new file: this process's model is the first state
    const Json state = Json::parse(text);
    std::vector<SimEndpoint> endpoints;
    for (const auto& e : state["endpoints"]) {
        const std::string id = e["id"];
        const auto known = std::ranges::find(endpoints_, id, &SimEndpoint::id);
        // An endpoint this process already knows keeps its local facts, such as its failure flags
        // and full list of ranges, because the file does not carry them. Only the name and flow
        // are taken over.
        SimEndpoint endpoint = known != endpoints_.end() ? *known : SimEndpoint{.id = id, .name = {}};
        endpoint.name = e["name"];
        endpoint.flow = static_cast<DataFlow>(e["flow"].get<int>());
        // Only an endpoint first learnt from the file gets its stream facts from there; for a
        // known one they would replace richer local ones.
        if (e.contains("rate") && known == endpoints_.end()) read_stream_facts(e, endpoint);
        endpoints.push_back(std::move(endpoint));
    }
    // Local endpoints that the file does not list disappear here, which is how a removal by
    // another process arrives.
    endpoints_ = std::move(endpoints);
    role_defaults_.clear();
    for (const auto& d : state["defaults"])
        role_defaults_[{static_cast<DataFlow>(d[0].get<int>()), static_cast<AudioRole>(d[1].get<int>())}] = d[2];
    // Filled apart from the live object and moved over it at the end, so nothing from the previous
    // state is left in the lists and maps.
    Routing r;
    r.inactive = state["inactive"].get<std::vector<std::string>>();
    for (const auto& v : state["volumes"]) {
        // Keeps the difference between an endpoint without a volume control, stored as null, and
        // one with no entry at all.
        if (v[1].is_null()) {
            r.volumes[v[0]] = std::nullopt;
        } else {
            r.volumes[v[0]] = std::pair{v[1].get<float>(), v[2].get<bool>()};
        }
    }
    // The second argument only names the type to read; its value is not used.
    auto optional_of = [](const Json& j, auto tag) -> std::optional<decltype(tag)> {
        if (j.is_null()) return std::nullopt;
        return j.get<decltype(tag)>();
    };
    for (const auto& s : state["sessions"]) {
        // The positions must match the order in which save_state writes a session: index 0 is the
        // endpoint id, index 3 the process id, index 8 the peak.
        r.sessions.push_back({s[0], s[1], s[2], s[3], s[4], optional_of(s[5], std::string()), optional_of(s[6], 0.0f),
                              optional_of(s[7], false), optional_of(s[8], 0.0f)});
    }
    for (const auto& route : state["routes"]) {
        r.routes[{route[0], static_cast<DataFlow>(route[1].get<int>()), static_cast<AudioRole>(route[2].get<int>())}] =
            route[3];
    }
    for (const auto& f : state["callFaults"]) r.call_faults.push_back({f[0], f[1], f[2]});
    r.refuse_write_in = state["refuseWriteIn"];
    r.ignore_writes = state["ignoreWrites"];
    for (const auto& w : state["withheld"]) r.withheld.push_back(static_cast<SimPolicyInterface>(w.get<int>()));
    *routing_ = std::move(r);
}

void SimAudioSystem::save_state() const {
    // Enumerations are stored as their numbers, and most records as plain arrays. Renumbering an
    // enumerator or moving an array element changes the format for each process that shares the
    // file.
    Json state;
    state["endpoints"] = Json::array();
    for (const auto& e : endpoints_) {
        // Only the default configuration and live signal are stored. Other facts, such as the
        // manufacturer or the failure flags, remain with the process that added the endpoint.
        const DefaultConfig& config = e.default_config;
        Json endpoint = {{"id", e.id},
                         {"name", e.name},
                         {"flow", static_cast<int>(e.flow)},
                         {"channels", config.channels},
                         {"rate", config.sample_rate},
                         {"format", static_cast<int>(config.format)},
                         {"buffer", nullptr},
                         {"live", nullptr}};
        // Both keys were written as null above, so a reader finds them in either case.
        if (config.buffer) endpoint["buffer"] = {config.buffer->min_frames, config.buffer->max_frames};
        if (e.live_signal)
            endpoint["live"] = {static_cast<int>(e.live_signal->shape), e.live_signal->hz, e.live_signal->amplitude};
        state["endpoints"].push_back(std::move(endpoint));
    }
    state["defaults"] = Json::array();
    for (const auto& [key, id] : role_defaults_)
        state["defaults"].push_back({static_cast<int>(key.first), static_cast<int>(key.second), id});
    const Routing& r = *routing_;
    state["inactive"] = r.inactive;
    state["volumes"] = Json::array();
    for (const auto& [id, volume] : r.volumes) {
        if (volume) {
            state["volumes"].push_back({id, volume->first, volume->second});
        } else {
            state["volumes"].push_back({id, nullptr, nullptr});
        }
    }
    auto json_of = [](const auto& optional) { return optional ? Json(*optional) : Json(nullptr); };
    state["sessions"] = Json::array();
    for (const auto& s : r.sessions) {
        state["sessions"].push_back({s.endpoint_id, s.instance_id, s.session_id, s.process_id, s.system_sounds,
                                     json_of(s.display_name), json_of(s.volume), json_of(s.muted), json_of(s.peak)});
    }
    state["routes"] = Json::array();
    for (const auto& [key, path] : r.routes) {
        state["routes"].push_back(
            {std::get<0>(key), static_cast<int>(std::get<1>(key)), static_cast<int>(std::get<2>(key)), path});
    }
    state["callFaults"] = Json::array();
    for (const auto& f : r.call_faults) state["callFaults"].push_back({f.label, f.description, f.code});
    state["refuseWriteIn"] = r.refuse_write_in;
    state["ignoreWrites"] = r.ignore_writes;
    state["withheld"] = Json::array();
    for (auto w : r.withheld) state["withheld"].push_back(static_cast<int>(w));
    const std::string text = state.dump();
    // The old text is cut off first because the new one may be shorter: writing 700 bytes over 900
    // would leave 200 old bytes behind it, and the parse would fail. The write names offset 0,
    // since reading has moved the descriptor's own offset.
    if (::ftruncate(state_fd_, 0) != 0) return;
    (void)::pwrite(state_fd_, text.data(), text.size(), 0);
}

void SimAudioSystem::attach_state_file(std::string path) {
    {
        // The mutex is held only for these two assignments and let go before synced takes it
        // again.
        const std::lock_guard lock(mutex_);
        // The descriptor stays open for the object's lifetime and closes on exec, so a child
        // program must open the path itself. A newly created file is readable and writable by its
        // owner only.
        state_fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        state_path_ = std::move(path);
    }
    synced([] {});  // a new file takes this model; an existing one replaces it
}

std::shared_ptr<SimAudioSystem> SimAudioSystem::from_environment() {
    auto system = std::make_shared<SimAudioSystem>();
    // Without the variable the system starts as a model private to this process.
    if (const char* path = std::getenv(state_variable)) system->attach_state_file(path);
    return system;
}

void SimAudioSystem::add(SimEndpoint endpoint) {
    synced([&] {
        // An endpoint with the same id is replaced and moves to the end of the list, which can
        // shift the indexes handed out by later listings. The erase must come first, because the
        // move empties the id it compares with.
        std::erase_if(endpoints_, [&](const SimEndpoint& e) { return e.id == endpoint.id; });
        endpoints_.push_back(std::move(endpoint));
    });
}

void SimAudioSystem::remove(std::string_view id) {
    // Defaults, sessions, volumes and the inactive mark stored for this id stay in the model. They
    // apply again if an endpoint with the id is added later, and readers must expect a default
    // that names no endpoint.
    synced([&] { std::erase_if(endpoints_, [&](const SimEndpoint& e) { return e.id == id; }); });
}

void SimAudioSystem::set_default(DataFlow flow, std::optional<std::string> id) {
    // Each role is a synced step of its own, so a reading taken in between can show the first role
    // changed and the others not yet. The id is copied for each role because the setter moves from
    // its argument.
    for (AudioRole role : {AudioRole::Console, AudioRole::Multimedia, AudioRole::Communications})
        set_role_default(flow, role, id);
}

// The console role stands for the flow's default when no role is given.
std::optional<std::string> SimAudioSystem::default_id(DataFlow flow) { return role_default(flow, AudioRole::Console); }

void SimAudioSystem::set_role_default(DataFlow flow, AudioRole role, std::optional<std::string> id) {
    synced([&] {
        if (id) {
            role_defaults_[{flow, role}] = std::move(*id);
        } else {
            // No id clears the role's entry, so role_default then answers nullopt.
            role_defaults_.erase({flow, role});
        }
    });
}

std::optional<std::string> SimAudioSystem::role_default(DataFlow flow, AudioRole role) {
    return synced([&]() -> std::optional<std::string> {
        const auto found = role_defaults_.find({flow, role});
        if (found == role_defaults_.end()) return std::nullopt;
        return found->second;
    });
}

void SimAudioSystem::set_active(std::string_view id, bool active) {
    synced([&] {
        // Erasing first keeps an id from being listed twice: switching off twice leaves one entry,
        // and one switch on clears it.
        std::erase(routing_->inactive, id);
        if (!active) routing_->inactive.emplace_back(id);
    });
}

void SimAudioSystem::set_volume(std::string_view id, std::optional<float> level, bool muted) {
    synced([&] {
        // Without a level an explicit nullopt is stored, which is not the same as no entry, and
        // the mute flag is dropped.
        routing_->volumes[std::string(id)] = level ? std::optional(std::pair{*level, muted}) : std::nullopt;
    });
}

void SimAudioSystem::add_session(SimSession session) {
    // Neither the endpoint nor a repeated instance id is checked; remove_session later takes out
    // all sessions with that instance id.
    synced([&] { routing_->sessions.push_back(std::move(session)); });
}

void SimAudioSystem::remove_session(std::string_view instance_id) {
    synced(
        [&] { std::erase_if(routing_->sessions, [&](const SimSession& s) { return s.instance_id == instance_id; }); });
}

// Takes the whole picture under one lock, so the endpoints, defaults, sessions and routes in it
// belong to the same moment. Everything is copied, and the caller can keep the view while the
// model changes.
SimRoutingView SimAudioSystem::routing_view() {
    return synced([&] {
        SimRoutingView view;
        for (const auto& e : endpoints_) {
            const bool active = std::ranges::find(routing_->inactive, e.id) == routing_->inactive.end();
            view.endpoints.push_back({e.id, e.flow, e.name, active});
        }
        view.defaults = role_defaults_;
        view.sessions = routing_->sessions;
        // Routes are gathered by process: two routes of process 7 become one entry with two paths.
        // The map is ordered by process, flow and role, so unchanged routes give the same list in
        // each view and two views can be compared directly.
        for (const auto& [key, path] : routing_->routes) view.routes[std::get<0>(key)].push_back(path);
        return view;
    });
}

void SimAudioSystem::mark_packaged(std::uint32_t process_id, SimPackage package) {
    // Packages are not part of the state file, so the mutex alone is enough, and another process
    // does not see the mark.
    const std::lock_guard lock(mutex_);
    packages_[process_id] = std::move(package);
}

std::optional<SimPackage> SimAudioSystem::package_of(std::uint32_t process_id) const {
    const std::lock_guard lock(mutex_);
    const auto found = packages_.find(process_id);
    if (found == packages_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> SimAudioSystem::persisted_route(std::uint32_t process_id, DataFlow flow, AudioRole role) {
    return synced([&]() -> std::optional<std::string> {
        const auto found = routing_->routes.find({process_id, flow, role});
        if (found == routing_->routes.end()) return std::nullopt;
        return found->second;
    });
}

void SimAudioSystem::set_route(std::uint32_t process_id, DataFlow flow, AudioRole role,
                               std::optional<std::string> device_path) {
    synced([&] {
        if (device_path) {
            routing_->routes[{process_id, flow, role}] = std::move(*device_path);
        } else {
            // Clearing a route that does not exist changes nothing.
            routing_->routes.erase({process_id, flow, role});
        }
    });
}

void SimAudioSystem::fail_next_call(AudioCallError error) {
    // Faults are kept in the state file, so one armed here can be answered by a call in another
    // process that shares it.
    synced([&] { routing_->call_faults.push_back(std::move(error)); });
}

void SimAudioSystem::refuse_policy_write(std::size_t nth) {
    // With 2, the next policy write goes through and the one after it is refused; with 1 the next
    // is refused; 0 disarms. The count is shared through the state file.
    synced([&] { routing_->refuse_write_in = nth; });
}

void SimAudioSystem::ignore_policy_writes(bool ignore) {
    synced([&] { routing_->ignore_writes = ignore; });
}

void SimAudioSystem::withhold(SimPolicyInterface interface) {
    synced([&] { routing_->withheld.push_back(interface); });
}

std::expected<void, AudioCallError> SimAudioSystem::call(std::string_view label) {
    return synced([&]() -> std::expected<void, AudioCallError> {
        auto& faults = routing_->call_faults;
        // Labels must match exactly. The first match is taken, so two faults armed at one label
        // fail two calls, in the order they were armed.
        const auto fault = std::ranges::find(faults, label, &AudioCallError::label);
        if (fault == faults.end()) return {};
        // Copied before the erase, which destroys the entry the iterator points to.
        AudioCallError error = *fault;
        faults.erase(fault);
        return std::unexpected(std::move(error));
    });
}

std::vector<SimEndpoint> SimAudioSystem::active_endpoints(DataFlow flow) {
    return synced([&] {
        std::vector<SimEndpoint> out;
        for (const auto& e : endpoints_) {
            // Keeps the order of the endpoint list, which gives meaning to the indexes used by
            // callers.
            if (e.flow == flow && std::ranges::find(routing_->inactive, e.id) == routing_->inactive.end())
                out.push_back(e);
        }
        return out;
    });
}

std::optional<std::pair<float, bool>> SimAudioSystem::volume_of(std::string_view id) {
    return synced([&]() -> std::optional<std::pair<float, bool>> {
        const auto found = routing_->volumes.find(id);
        // An endpoint whose volume was never set counts as full and not muted; a stored nullopt is
        // passed on below as no volume control.
        if (found == routing_->volumes.end()) return std::pair{1.0f, false};
        return found->second;
    });
}

std::vector<SimSession> SimAudioSystem::sessions_on(std::string_view endpoint_id) {
    return synced([&] {
        std::vector<SimSession> out;
        for (const auto& s : routing_->sessions) {
            if (s.endpoint_id == endpoint_id) out.push_back(s);
        }
        return out;
    });
}

bool SimAudioSystem::offers(SimPolicyInterface interface) {
    return synced([&] { return std::ranges::find(routing_->withheld, interface) == routing_->withheld.end(); });
}

// Gives a policy write one of three outcomes: refused with an error, accepted without effect, or
// carried out.
std::expected<void, AudioCallError> SimAudioSystem::write_policy(std::string_view label,
                                                                 const std::function<void(SimAudioSystem&)>& change) {
    const bool refused = synced([&] {
        // The count drops before ignoring is looked at, so an ignored write uses up a step as
        // well. From 2, the first write leaves 1 and passes, the second reaches 0 and is refused,
        // and later writes find 0 and pass.
        auto& countdown = routing_->refuse_write_in;
        if (countdown == 0) return false;
        return --countdown == 0;
    });
    if (refused) return std::unexpected(AudioCallError{std::string(label), "Access is denied.", 0x80070005});
    // The change calls setters that are synced themselves, so it must run outside synced. An
    // ignored write still reports success, and the caller notices only by reading the value back.
    if (!synced([&] { return routing_->ignore_writes; })) change(*this);
    return {};
}

namespace {

// One app-model query as the system answers it: a length query (empty buffer) answers the
// length code; a read answers 122 when the buffer is short, else writes the text and answers
// the read code.
std::uint32_t app_model_answer(std::uint32_t length_code, std::uint32_t read_code, const std::u16string& text,
                               std::uint32_t& length, std::span<char16_t> buffer) {
    // Counts the terminating zero: a text of 3 units needs 4.
    const auto needed = static_cast<std::uint32_t>(text.size() + 1);
    if (buffer.empty()) {
        length = needed;
        return length_code;
    }
    // Both the stated length and the real buffer must be large enough. A buffer of 3 for that text
    // gets nothing written, and length is set to 4 so the caller can try again.
    if (length < needed || buffer.size() < needed) {
        length = needed;
        return app_model_insufficient_buffer;
    }
    std::ranges::copy(text, buffer.begin());
    buffer[text.size()] = u'\0';
    // On success length reports the units used with the terminator, even when the buffer was
    // larger.
    length = needed;
    return read_code;
}

// The port over the model. Policy objects hold the model, so they outlive a read.
class SimDefaultDevicePolicy final : public DefaultDevicePolicy {
public:
    explicit SimDefaultDevicePolicy(std::shared_ptr<SimAudioSystem> system) : system_(std::move(system)) {}
    std::expected<void, AudioCallError> set_default_endpoint(std::string_view endpoint_id, AudioRole role) override {
        // The call names no flow, but defaults are stored by flow, so it is looked up among the
        // active endpoints. An id found in neither listing stays with Render.
        DataFlow flow = DataFlow::Render;
        for (DataFlow f : {DataFlow::Render, DataFlow::Capture}) {
            for (const auto& e : system_->active_endpoints(f))
                if (e.id == endpoint_id) flow = f;
        }
        return system_->write_policy("set default endpoint", [&](SimAudioSystem& system) {
            system.set_role_default(flow, role, std::string(endpoint_id));
        });
    }

private:
    std::shared_ptr<SimAudioSystem> system_;
};

class SimApplicationRoutePolicy final : public ApplicationRoutePolicy {
public:
    explicit SimApplicationRoutePolicy(std::shared_ptr<SimAudioSystem> system) : system_(std::move(system)) {}
    std::expected<void, AudioCallError> set_persisted_endpoint(std::uint32_t process_id, DataFlow flow, AudioRole role,
                                                               const std::optional<std::string>& device_path) override {
        // Without a path the route is cleared, under the same refusal and ignore rules as setting
        // one.
        return system_->write_policy("set persisted default audio endpoint", [&](SimAudioSystem& system) {
            system.set_route(process_id, flow, role, device_path);
        });
    }
    std::expected<std::optional<std::string>, AudioCallError> persisted_endpoint(std::uint32_t process_id,
                                                                                 DataFlow flow,
                                                                                 AudioRole role) override {
        // Only this read goes through the label faults; the write above has its own way to fail in
        // write_policy.
        if (auto called = system_->call("get persisted default audio endpoint"); !called)
            return std::unexpected(std::move(called).error());
        return system_->persisted_route(process_id, flow, role);
    }

private:
    std::shared_ptr<SimAudioSystem> system_;
};

// Answers topology questions straight from the model and keeps no listing between calls. Most
// operations first pass the labels of the system steps they stand for, so a fault can be armed at
// any one of them.
class SimAudioTopology final : public AudioTopologyPort {
public:
    explicit SimAudioTopology(std::shared_ptr<SimAudioSystem> system) : system_(std::move(system)) {}

    std::expected<void, AudioCallError> begin_read() override {
        // The notification port asks for this label too, and one armed fault goes to whichever of
        // them calls first.
        if (auto called = system_->call("initialize COM"); !called) return called;
        return system_->call("create MMDevice enumerator");
    }
    void end_read() override {}

    std::optional<std::string> default_endpoint(DataFlow flow, AudioRole role) override {
        // A default can name an endpoint that is inactive, removed or of the other flow; the id is
        // returned only if it is in the active list of the requested flow.
        auto id = system_->role_default(flow, role);
        if (!id) return std::nullopt;
        for (const auto& e : system_->active_endpoints(flow))
            if (e.id == *id) return id;
        return std::nullopt;  // the system reports no default when it is not active
    }
    std::expected<std::size_t, AudioCallError> count_endpoints(DataFlow flow) override {
        if (auto called = calls({"enumerate active endpoints", "count active endpoints"}); !called)
            return std::unexpected(std::move(called).error());
        return system_->active_endpoints(flow).size();
    }
    std::expected<std::string, AudioCallError> endpoint_id(DataFlow flow, std::size_t index) override {
        if (auto called = calls({"read active endpoint", "read endpoint identifier", "decode endpoint identifier"});
            !called)
            return std::unexpected(std::move(called).error());
        // Read afresh on each call, so an index from an earlier count can point to another
        // endpoint or past the end once the model has changed.
        const auto endpoints = system_->active_endpoints(flow);
        if (index >= endpoints.size())
            return std::unexpected(AudioCallError{"read active endpoint", "Element not found.", 0x80070490});
        return endpoints[index].id;
    }
    std::expected<std::string, AudioCallError> endpoint_name(std::string_view id) override {
        if (auto called = calls(
                {"open endpoint property store", "read endpoint friendly name", "convert endpoint friendly name"});
            !called)
            return std::unexpected(std::move(called).error());
        for (DataFlow flow : {DataFlow::Render, DataFlow::Capture})
            for (const auto& e : system_->active_endpoints(flow))
                if (e.id == id) return e.name;
        // An unknown or inactive id is not an error here; its name is empty.
        return std::string();
    }
    std::expected<EndpointVolume, AudioCallError> endpoint_volume(std::string_view id) override {
        if (auto called = calls({"activate endpoint volume", "read endpoint volume", "read endpoint mute"}); !called)
            return std::unexpected(std::move(called).error());
        const auto volume = system_->volume_of(id);
        // Reached when set_volume was called without a level, not when no volume was set.
        if (!volume)
            return std::unexpected(
                AudioCallError{"activate endpoint volume", "No such interface supported.", 0x80004002});
        return EndpointVolume{volume->first, volume->second};
    }
    std::expected<std::size_t, AudioCallError> count_sessions(std::string_view endpoint_id) override {
        if (auto called = calls({"activate audio session manager", "enumerate audio sessions", "count audio sessions"});
            !called)
            return std::unexpected(std::move(called).error());
        return system_->sessions_on(endpoint_id).size();
    }
    std::expected<SessionIdentity, AudioCallError> session_identity(std::string_view endpoint_id,
                                                                    std::size_t index) override {
        if (auto called = calls({"read audio session", "query audio session details", "query audio session volume",
                                 "read session instance identifier", "decode session instance identifier",
                                 "read stable session identifier", "decode stable session identifier",
                                 "read session process identifier"});
            !called)
            return std::unexpected(std::move(called).error());
        const auto sessions = system_->sessions_on(endpoint_id);
        if (index >= sessions.size())
            return std::unexpected(AudioCallError{"read audio session", "Element not found.", 0x80070490});
        const auto& s = sessions[index];
        return SessionIdentity{s.instance_id, s.session_id, s.process_id};
    }
    SessionDetails session_details(std::string_view endpoint_id, std::size_t index) override {
        const auto sessions = system_->sessions_on(endpoint_id);
        // Details have no error channel: a bad index gives empty details, and no label is asked,
        // so armed faults do not reach this method.
        if (index >= sessions.size()) return {};
        const auto& s = sessions[index];
        return {s.system_sounds, s.display_name, s.volume, s.muted, s.peak};
    }
    std::optional<std::string> load_indirect_string(std::string_view reference) override {
        // The simulated resources: "@res:" + text resolves to text; anything else does not load.
        if (reference.starts_with("@res:")) return std::string(reference.substr(5));
        return std::nullopt;
    }
    std::optional<std::string> process_image_path(std::uint32_t process_id) override {
        std::error_code error;
        // Looks at the real process table, not the model, so the id must belong to a running
        // process. The error overload turns a missing process or a denied read into nullopt
        // instead of an exception.
        const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(process_id) + "/exe", error);
        if (error) return std::nullopt;
        return path.string();
    }
    std::uint32_t package_family_name(std::uint32_t process_id, std::uint32_t& length,
                                      std::span<char16_t> buffer) override {
        return app_model_query(process_id, false, length, buffer);
    }
    std::uint32_t application_user_model_id(std::uint32_t process_id, std::uint32_t& length,
                                            std::span<char16_t> buffer) override {
        return app_model_query(process_id, true, length, buffer);
    }
    std::unique_ptr<DefaultDevicePolicy> default_device_policy() override {
        // Asked at each request, so withholding the interface later does not affect a policy
        // already handed out.
        if (!system_->offers(SimPolicyInterface::DefaultDevice)) return nullptr;
        return std::make_unique<SimDefaultDevicePolicy>(system_);
    }
    std::unique_ptr<ApplicationRoutePolicy> application_route_policy() override {
        // One of the two factories is enough; the policy is missing only when both are withheld.
        if (!system_->offers(SimPolicyInterface::FirstFactory) && !system_->offers(SimPolicyInterface::SecondFactory))
            return nullptr;
        return std::make_unique<SimApplicationRoutePolicy>(system_);
    }

private:
    // Every process not marked packaged has no package; a packaged one answers by its marks.
    std::uint32_t app_model_query(std::uint32_t process_id, bool model_id, std::uint32_t& length,
                                  std::span<char16_t> buffer) {
        // The package's own codes decide the answer, so a query can be made to fail at its length
        // step or its read step without an armed fault.
        const auto package = system_->package_of(process_id);
        if (!package) return app_model_no_package;
        if (model_id)
            return app_model_answer(package->model_length_code, package->model_read_code, package->model_id, length,
                                    buffer);
        return app_model_answer(package->family_length_code, package->family_read_code, package->family, length,
                                buffer);
    }
    std::expected<void, AudioCallError> calls(std::initializer_list<std::string_view> labels) {
        for (auto label : labels) {
            // Stops at the first fault, so the remaining labels are not asked and faults armed at
            // them stay for a later call. Each label is a separate synced step.
            if (auto called = system_->call(label); !called) return called;
        }
        return {};
    }

    std::shared_ptr<SimAudioSystem> system_;
};

}  // namespace

std::unique_ptr<AudioTopologyPort> SimAudioSystem::topology_port() {
    // Shares ownership with the port, so the system must already be held by a shared pointer, as
    // from_environment arranges; otherwise shared_from_this throws.
    return std::make_unique<SimAudioTopology>(shared_from_this());
}

}  // namespace zelvo::platform
