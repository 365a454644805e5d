#pragma once
// The camera commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp).
#include <cstdint>
#include <string>
#include <tuple>

#include "core/json_typescript.hpp"
#include "hub/command_contract.hpp"
#include "modules/camera/camera_readiness.hpp"
#include "modules/camera/camera_runtime.hpp"
#include "modules/camera/camera_safe_mode.hpp"
#include "modules/camera/live_input_json.hpp"

namespace zelvo::camera {

// A patch holds any of the start record's live settings; null leaves one unchanged, except
// for the manual zoom and the two pans. Stated by hand: the page leaves out what it does not
// change, and a form written from the patch's table would ask for every member (`key: T | null`).
constexpr json::TypeScript json_typescript(json::For<ZelvoCamLivePatchInput>) {
    return {"ZelvoCamLivePatchInput",
            "Partial<Omit<StartZelvoCamInput, 'cameraId' | 'width' | 'height' | 'requestedFps' | 'outputFps' | "
            "'lowLatency' | 'previewEnabled' | 'expectedRevision'>>"};
}
constexpr auto json_typescript_uses(json::For<ZelvoCamLivePatchInput>) {
    return std::tuple<json::For<StartZelvoCamInput>>{};
}

namespace contract {

struct UpdateLiveArgs {
    ZelvoCamLivePatchInput patch;
    std::uint64_t expected_revision = 0;
};
constexpr auto json_record(json::For<UpdateLiveArgs>) {
    return json::record("ZelvoCamUpdateLiveArgs", json::field("patch", &UpdateLiveArgs::patch),
                        json::field("expectedRevision", &UpdateLiveArgs::expected_revision));
}

// A point of the preview in ten-thousandths of its width and height, 0..10000.
struct InteractionArgs {
    std::uint32_t x_ten_thousandths = 0;
    std::uint32_t y_ten_thousandths = 0;
    bool pressed = false;
    std::string slot;
    bool resolved = false;
    std::uint64_t expected_revision = 0;
};
constexpr auto json_record(json::For<InteractionArgs>) {
    using json::field;
    using A = InteractionArgs;
    return json::record("ZelvoCamInteractionArgs", field("xTenThousandths", &A::x_ten_thousandths),
                        field("yTenThousandths", &A::y_ten_thousandths), field("pressed", &A::pressed),
                        field("slot", &A::slot), field("resolved", &A::resolved),
                        field("expectedRevision", &A::expected_revision));
}

// `command`: toggle_animation, next_variant or reset; `slot`: face or camera.
struct EffectCommandArgs {
    std::string command;
    std::string slot;
    std::uint64_t expected_revision = 0;
};
constexpr auto json_record(json::For<EffectCommandArgs>) {
    using json::field;
    return json::record("ZelvoCamEffectCommandArgs", field("command", &EffectCommandArgs::command),
                        field("slot", &EffectCommandArgs::slot),
                        field("expectedRevision", &EffectCommandArgs::expected_revision));
}

struct EnabledArgs {
    bool enabled = false;
    std::uint64_t expected_revision = 0;
};
constexpr auto json_record(json::For<EnabledArgs>) {
    return json::record("ZelvoCamEnabledArgs", json::field("enabled", &EnabledArgs::enabled),
                        json::field("expectedRevision", &EnabledArgs::expected_revision));
}

struct RevisionArgs {
    std::uint64_t expected_revision = 0;
};
constexpr auto json_record(json::For<RevisionArgs>) {
    return json::record("ZelvoCamRevisionArgs", json::field("expectedRevision", &RevisionArgs::expected_revision));
}

// The previews are raw bodies: one JPEG (empty when none), and the before/after pair.
inline constexpr auto camera_contract = std::tuple{
    hub::command<void, ZelvoCamStatus>("get_zelvocam_status"),
    hub::command<void, ZelvoCamCameraList>("list_zelvocam_cameras"),
    hub::command<hub::InRequest<StartZelvoCamInput>, ZelvoCamStatus>("start_zelvocam_virtual_camera"),
    hub::command<UpdateLiveArgs, ZelvoCamStatus>("update_zelvocam_live"),
    hub::command<InteractionArgs, std::nullptr_t>("set_zelvocam_interaction"),
    hub::command<EffectCommandArgs, ZelvoCamStatus>("send_zelvocam_effect_command"),
    hub::command<EnabledArgs, ZelvoCamStatus>("set_zelvocam_preview_enabled"),
    hub::command<RevisionArgs, ZelvoCamStatus>("stop_zelvocam_virtual_camera"),
    hub::command<void, hub::RawBytes>("get_zelvocam_preview"),
    hub::command<void, hub::RawBytes>("get_zelvocam_preview_pair"),
    hub::command<void, CameraSafeModeSnapshot>("get_camera_safe_mode"),
    hub::command<EnabledArgs, CameraSafeModeSnapshot>("set_camera_safe_mode"),
    hub::command<void, VirtualCameraReadiness>("get_zelvocam_virtual_camera_readiness"),
};

}  // namespace contract

using contract::camera_contract;

}  // namespace zelvo::camera
