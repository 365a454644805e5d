/*
 * Turns a refused device lease into one sentence in the hub's language. refusal_text chooses by
 * the alternative held in the error's detail: where a holder is known, the sentence names the tool
 * and the device, otherwise it wraps the error's own text. The tool's name is found by searching
 * the module catalogue with the holder's namespace.
 */
#include "services/device_leases/lease_refusal.hpp"

#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "core/json_table.hpp"
#include "core/overloaded.hpp"
#include "services/i18n/i18n.hpp"
#include "services/modules/module_catalogue.hpp"

namespace zelvo::device_leases {
namespace {

std::string_view device_key(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Camera: return "backend.deviceLeases.device.camera";
        case ResourceKind::Microphone: return "backend.deviceLeases.device.microphone";
        case ResourceKind::AudioOutput: return "backend.deviceLeases.device.audioOutput";
        case ResourceKind::Gpu: return "backend.deviceLeases.device.gpu";
        case ResourceKind::VirtualCamera: return "backend.deviceLeases.device.virtualCamera";
        case ResourceKind::SystemDiagnostics: return "backend.deviceLeases.device.systemDiagnostics";
        case ResourceKind::StorageIo: return "backend.deviceLeases.device.storage";
    }
    return "backend.deviceLeases.device.storage";
}

std::string in_use(ResourceKind kind, const LeaseOwner& holder) {
    return i18n::translate_with("backend.deviceLeases.inUseBy",
                                {{"tool", holder_display_name(holder)}, {"device", i18n::translate(device_key(kind))}});
}

// A refusal that only a fault of the hub explains: the coordinator's own words inside the
// person's sentence.
std::string fault_text(const DeviceLeaseError& error) {
    return i18n::translate_with("backend.deviceLeases.refused", {{"detail", error.text()}});
}

// The module whose id is `name_space` or a dotted prefix of it.
const modules::ModuleDefinition* owning_module(std::string_view name_space) {
    const auto& catalogue = modules::load_module_registry();
    // Without a catalogue no owner can be found, and holder_display_name falls back to "Zelvo".
    if (!catalogue) return nullptr;
    // Tries the longest id first, so the most specific module wins: "a.b.preview" is looked up
    // whole, then as "a.b", then as "a". Cutting only at dots keeps "ab" from matching a module
    // "a".
    for (std::string_view id = name_space;;) {
        if (const auto* module = catalogue->find(id)) return module;
        const auto dot = id.rfind('.');
        if (dot == std::string_view::npos) return nullptr;
        id = id.substr(0, dot);
    }
}

}  // namespace

std::string holder_display_name(const LeaseOwner& holder) {
    const auto* module = owning_module(holder.name_space());
    if (!module) return "Zelvo";
    // The apps' names are translated in the catalogue; the others are the same in every language.
    const std::string key = fmt::format("catalogue.{}.name", json::name_of(module->entry_key));
    // A result equal to the key is taken to mean that the catalogue has no translation, and the
    // module's own name is used.
    std::string name = i18n::translate(key);
    return name == key ? module->name : name;
}

std::string refusal_text(const DeviceLeaseError& error) {
    using E = DeviceLeaseError;
    return std::visit(Overloaded{
                          [](const E::KindAlreadyLeased& e) { return in_use(e.resource, e.holder); },
                          [](const E::ModeConflict& e) { return in_use(e.key.resource(), e.holder); },
                          [&error](const E::BudgetExceeded& e) {
                              // front() on an empty list is undefined, so a refusal without
                              // holders takes the fault sentence. With several holders only the
                              // first is named.
                              return e.holders.empty() ? fault_text(error)
                                                       : in_use(ResourceKind::Gpu, e.holders.front());
                          },
                          [&error](const auto&) { return fault_text(error); },
                      },
                      error.detail);
}

}  // namespace zelvo::device_leases
