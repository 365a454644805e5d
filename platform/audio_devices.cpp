/*
 * Maps enumerators to their names, and a callback's variant alternative to its sample format, by
 * position in constant tables. Nothing here changes state, so calls need no order.
 */
#include "platform/audio_devices.hpp"

#include <array>

namespace zelvo::platform {

namespace {

// Indexed by the enumerator's value, so the order must follow SampleFormat: F32 is 10 and finds
// "F32". An entry left out at the end would still compile and give an empty name.
constexpr std::array<std::string_view, 15> format_names = {
    "I8", "I16", "I24", "I32", "I64", "U8", "U16", "U24", "U32", "U64", "F32", "F64", "DsdU8", "DsdU16", "DsdU32",
};
constexpr std::array<std::string_view, 11> kind_labels = {
    "Speaker",    "Microphone", "Headphones", "Headset", "Earpiece", "Handset",
    "HearingAid", "Dock",       "Tuner",      "Virtual", "Unknown",
};
constexpr std::array<std::string_view, 14> interface_labels = {
    "BuiltIn", "Usb",   "Bluetooth", "Pci",     "FireWire",    "Thunderbolt", "Hdmi",
    "Line",    "Spdif", "Network",   "Virtual", "DisplayPort", "Aggregate",   "Unknown",
};
// The callbacks' alternatives, in their order.
constexpr std::array<SampleFormat, 6> stream_formats = {
    SampleFormat::I8, SampleFormat::I16, SampleFormat::I32, SampleFormat::U8, SampleFormat::U16, SampleFormat::F32,
};

}  // namespace

std::string_view sample_format_name(SampleFormat format) { return format_names.at(static_cast<std::size_t>(format)); }

bool is_stream_format(SampleFormat format) {
    for (const SampleFormat f : stream_formats)
        if (f == format) return true;
    return false;
}

std::string_view device_kind_label(DeviceKind kind) { return kind_labels.at(static_cast<std::size_t>(kind)); }

std::string_view device_interface_label(DeviceInterface interface) {
    return interface_labels.at(static_cast<std::size_t>(interface));
}

// A callback taking floats has index 5 and gives F32; a valueless variant's index is variant_npos,
// for which at() throws std::out_of_range.
SampleFormat format_of(const CaptureCallback& callback) { return stream_formats.at(callback.index()); }
SampleFormat format_of(const RenderCallback& callback) { return stream_formats.at(callback.index()); }

}  // namespace zelvo::platform
