// The simulated machine's Bluetooth: a scripted association endpoints query and the container
// ids of the audio endpoints.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::platform {

// The id the system gives the machine's own container: built-in devices sit in it.
constexpr std::u16string_view machine_container = u"{00000000-0000-0000-FFFF-FFFFFFFFFFFF}";

// Has its own mutex, so mutex_ of the system is held only while the pointer is fetched and the two
// locks are never nested here.
struct SimAudioSystem::Bluetooth {
    std::mutex mutex;
    SimBluetoothScript script;
    std::map<std::string, std::expected<std::u16string, AudioCallError>, std::less<>> containers;
    std::size_t cancellations = 0;
};

std::shared_ptr<SimAudioSystem::Bluetooth> SimAudioSystem::bluetooth_state() {
    const std::lock_guard lock(mutex_);
    if (!bluetooth_) bluetooth_ = std::make_shared<Bluetooth>();
    return bluetooth_;
}

void SimAudioSystem::script_bluetooth(SimBluetoothScript script) {
    const auto state = bluetooth_state();
    const std::lock_guard lock(state->mutex);
    state->script = std::move(script);
}

SimBluetoothScript SimAudioSystem::bluetooth_script() {
    const auto state = bluetooth_state();
    const std::lock_guard lock(state->mutex);
    // Returns a copy, so a caller works on a snapshot that later scripting does not change.
    return state->script;
}

void SimAudioSystem::set_container_id(std::string_view endpoint_id,
                                      std::expected<std::u16string, AudioCallError> text) {
    const auto state = bluetooth_state();
    const std::lock_guard lock(state->mutex);
    state->containers.insert_or_assign(std::string(endpoint_id), std::move(text));
}

std::expected<std::u16string, AudioCallError> SimAudioSystem::container_id_of(std::string_view endpoint_id) {
    const auto state = bluetooth_state();
    const std::lock_guard lock(state->mutex);
    const auto found = state->containers.find(endpoint_id);
    // A scripted failure is handed back as stored; only an endpoint without an entry falls back to
    // the machine's container.
    return found != state->containers.end() ? found->second : std::u16string(machine_container);
}

void SimAudioSystem::count_bluetooth_cancellation() {
    const auto state = bluetooth_state();
    const std::lock_guard lock(state->mutex);
    ++state->cancellations;
}

std::size_t SimAudioSystem::bluetooth_cancellations() {
    const auto state = bluetooth_state();
    const std::lock_guard lock(state->mutex);
    return state->cancellations;
}

namespace {

std::expected<void, AudioCallError> unless(const std::optional<AudioCallError>& fault) {
    if (fault) return std::unexpected(*fault);
    return {};
}

// One running query. A delayed completion runs on a thread of the query, which ends when the
// delay has passed or the query goes, whichever comes first.
class SimQuery final : public BluetoothQuery {
public:
    SimQuery(std::shared_ptr<SimAudioSystem> system, SimBluetoothScript script)
        : system_(std::move(system)), script_(std::move(script)) {}
    SimQuery(const SimQuery&) = delete;
    SimQuery& operator=(const SimQuery&) = delete;
    // gone_ is set under the mutex so the completer cannot miss the wake between testing it and
    // going to sleep. The join comes after the unlock because the completer needs the mutex to
    // leave its wait. If the handler is already running, the join waits for it, so the handler
    // must not destroy the query.
    ~SimQuery() override {
        {
            const std::lock_guard lock(mutex_);
            gone_ = true;
        }
        wake_.notify_all();
        if (completer_.joinable()) completer_.join();
    }

    // A registration fault wins over a dropped handler, and both win over the completion delay.
    // With a delay above zero, call this once per query: assigning over a joinable completer_ ends
    // the program.
    std::expected<void, AudioCallError> on_completed(std::function<void(AsyncStatus)> handler) override {
        if (script_.registration_fault) return std::unexpected(*script_.registration_fault);
        if (script_.drops_handler) return {};
        if (!script_.completion_delay) {
            const std::lock_guard lock(mutex_);
            waiting_ = std::move(handler);
        } else if (script_.completion_delay->count() == 0) {
            // Runs on the caller's thread before on_completed() returns, so the caller must not
            // hold a lock that the handler takes.
            handler(script_.status);
        } else {
            completer_ = std::thread([this, handler = std::move(handler)] {
                std::unique_lock lock(mutex_);
                // True means the query went first and the handler is skipped. With a delay of 50
                // ms, a query destroyed after 20 ms ends the thread then, without a call.
                if (wake_.wait_for(lock, *script_.completion_delay, [this] { return gone_; })) return;
                // The handler runs unlocked so that it may call cancel(), which can take this
                // mutex.
                lock.unlock();
                handler(script_.status);
            });
        }
        return {};
    }

    std::expected<void, AudioCallError> cancel() override {
        // Counted before the fault is checked, so a cancel that fails counts too.
        system_->count_bluetooth_cancellation();
        if (script_.cancel_fault) return std::unexpected(*script_.cancel_fault);
        // A query that reports nothing when cancelled keeps its handler until it goes.
        if (!script_.status_after_cancel) return {};
        std::function<void(AsyncStatus)> handler;
        {
            const std::lock_guard lock(mutex_);
            // Takes the handler out under the lock, so a second cancel finds none and reports
            // nothing twice. A delayed query never fills waiting_, so cancelling it calls nothing
            // here and its completion still arrives with the scripted status.
            handler = std::exchange(waiting_, nullptr);
        }
        if (handler) handler(*script_.status_after_cancel);
        return {};
    }

    std::expected<BluetoothDeviceCollection, AudioCallError> results() override {
        if (script_.results_fault) return std::unexpected(*script_.results_fault);
        BluetoothDeviceCollection collection{script_.records.size(), script_.records};
        // Only the size fails; the records stay in the collection. Three records with a size fault
        // give an error as size and still three records.
        if (script_.size_fault) collection.size = std::unexpected(*script_.size_fault);
        return collection;
    }

    std::expected<void, AudioCallError> close() override { return unless(script_.close_fault); }

private:
    std::shared_ptr<SimAudioSystem> system_;
    SimBluetoothScript script_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool gone_ = false;
    std::function<void(AsyncStatus)> waiting_;  // the handler of a query that never completes by itself
    std::thread completer_;
};

// Each step reads the script afresh, so a fault scripted between two steps shows at the next one,
// while a query already started keeps the script it was given.
class SimBluetoothPort final : public BluetoothInventoryPort {
public:
    explicit SimBluetoothPort(std::shared_ptr<SimAudioSystem> system) : system_(std::move(system)) {}
    std::expected<void, AudioCallError> begin_inventory() override {
        return unless(system_->bluetooth_script().apartment_fault);
    }
    void end_inventory() override {}
    std::expected<std::unique_ptr<BluetoothQuery>, AudioCallError> find_association_endpoints(
        std::string_view, std::span<const std::string_view>) override {
        auto script = system_->bluetooth_script();
        if (script.start_fault) return std::unexpected(*script.start_fault);
        return std::make_unique<SimQuery>(system_, std::move(script));
    }
    std::expected<void, AudioCallError> open_endpoint_enumerator() override {
        return unless(system_->bluetooth_script().enumerator_fault);
    }
    std::expected<std::u16string, AudioCallError> endpoint_container_id(std::string_view endpoint_id) override {
        return system_->container_id_of(endpoint_id);
    }

private:
    std::shared_ptr<SimAudioSystem> system_;
};

}  // namespace

std::unique_ptr<BluetoothInventoryPort> SimAudioSystem::bluetooth_port() {
    // The system must already be owned by a shared_ptr, or shared_from_this() throws
    // std::bad_weak_ptr. The port, and each query it starts, then shares that ownership.
    return std::make_unique<SimBluetoothPort>(shared_from_this());
}

}  // namespace zelvo::platform
