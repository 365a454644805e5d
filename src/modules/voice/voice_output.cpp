/*
 * Runs one voice output on a render endpoint under an exclusive device lease. start takes the
 * lease first and then spawns the worker that owns the bus subscription; stop undoes this in
 * reverse.
 */
#include "modules/voice/voice_output.hpp"

#include "services/device_leases/lease_refusal.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {
namespace {

constexpr std::string_view voice_lease_namespace = "com.zelvo.voice";

// Voice's own other output holding the device is said as such; another tool is named.
std::string output_refusal(const device_leases::DeviceLeaseError& error) {
    const auto* conflict = std::get_if<device_leases::DeviceLeaseError::ModeConflict>(&error.detail);
    // For example, the monitor asking for the endpoint that the cable output already holds gets
    // this text.
    if (conflict && conflict->holder.name_space() == voice_lease_namespace)
        return i18n::translate("backend.voiceOutput.outputInUse");
    return device_leases::refusal_text(error);
}

}  // namespace

std::string_view output_lease_instance(VoiceOutputRole role) {
    // Different instance names make the two roles separate lease owners.
    return role == VoiceOutputRole::Monitor ? "monitor-output" : "virtual-cable-output";
}

std::expected<std::unique_ptr<VoiceOutput>, std::string> VoiceOutput::start(
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases, const VoiceOutputContext& context,
    VoiceOutputRole role, std::string endpointId, std::shared_ptr<AudioBusSubscription> subscription) {
    // Until the worker takes the subscription over, every refusal has to close it here.
    const auto refuse = [&](std::string text) {
        subscription->close();
        return std::unexpected(std::move(text));
    };
    auto key = device_leases::ResourceKey::create(device_leases::ResourceKind::AudioOutput, endpointId);
    if (!key) return refuse(text(key.error()));
    auto owner =
        device_leases::LeaseOwner::create(std::string(voice_lease_namespace), std::string(output_lease_instance(role)));
    if (!owner) return refuse(text(owner.error()));
    const device_leases::LeaseClaim claim{
        .key = *key, .producer = std::nullopt, .budget_units = 0, .mode = device_leases::LeaseMode::ExclusiveWrite};
    if (auto acquired = leases->acquire({claim}, *owner); !acquired) return refuse(output_refusal(acquired.error()));

    auto worker = VoiceOutputWorker::spawn(context, role, std::move(endpointId), std::move(subscription));
    // The subscription has already been handed to spawn, so refuse is not used; only the lease is
    // given back.
    if (!worker) {
        (void)leases->release_one(*key, *owner);
        return std::unexpected(worker.error());
    }
    return std::unique_ptr<VoiceOutput>(
        new VoiceOutput(std::move(leases), std::move(*key), std::move(*owner), std::move(*worker)));
}

std::expected<void, std::string> VoiceOutput::stop() {
    // The worker stops before the lease goes, so nobody else can acquire the device while it is
    // still being written.
    const auto stopped = worker_.stop();
    std::expected<bool, device_leases::DeviceLeaseError> released = true;
    // The flag is set before the release, so a repeated stop never releases twice.
    if (!std::exchange(released_, true)) released = leases_->release_one(key_, owner_);
    // When both steps fail, the worker's error is the one reported.
    if (!stopped) return stopped;
    if (!released) return std::unexpected(released.error().text());
    return {};
}

}  // namespace zelvo::voice
