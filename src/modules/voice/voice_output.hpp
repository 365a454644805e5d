#pragma once
// One running voice output: the exclusive audio_output lease of its endpoint, held for the
// role's owner, and the render worker that plays on it. The lease is released exactly once,
// by stop() or by the destructor.
#include <memory>
#include <string>

#include "modules/voice/voice_output_worker.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo::voice {

// "com.zelvo.voice" with "monitor-output" or "virtual-cable-output".
[[nodiscard]] std::string_view output_lease_instance(VoiceOutputRole role);

class VoiceOutput {
public:
    // The translated "already in use" text when the coordinator refuses the lease; the
    // worker's text when it does not start (the lease is then released again). When the lease
    // step fails the subscription is closed; from the worker's start on the worker owns it.
    [[nodiscard]] static std::expected<std::unique_ptr<VoiceOutput>, std::string> start(
        std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases, const VoiceOutputContext& context,
        VoiceOutputRole role, std::string endpointId, std::shared_ptr<AudioBusSubscription> subscription);

    VoiceOutput(const VoiceOutput&) = delete;
    VoiceOutput& operator=(const VoiceOutput&) = delete;
    ~VoiceOutput() { (void)stop(); }

    // Stops the worker, then releases the lease unless it was released before. The worker's
    // failure text first, else the release's.
    [[nodiscard]] std::expected<void, std::string> stop();

    [[nodiscard]] const std::shared_ptr<VoiceOutputStats>& stats() const { return worker_.stats(); }
    [[nodiscard]] bool worker_ended() const { return worker_.ended(); }

private:
    VoiceOutput(std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases, device_leases::ResourceKey key,
                device_leases::LeaseOwner owner, VoiceOutputWorker worker)
        : leases_(std::move(leases)), key_(std::move(key)), owner_(std::move(owner)), worker_(std::move(worker)) {}

    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_;
    device_leases::ResourceKey key_;
    device_leases::LeaseOwner owner_;
    VoiceOutputWorker worker_;
    bool released_ = false;
};

}  // namespace zelvo::voice
