/*
 * Turns a saved JSON object into a StartZelvoCamInput, or into one translated text about the first
 * setting that cannot be used. read_saved_camera_settings makes sure it has an object, then passes
 * one record through read_identity, read_framing, read_image and read_effects in that order. These
 * look up a key with member, where null means absent, and hand the result to a reader that takes
 * the default or checks form and range. A failure goes straight up through TRY, so a half-filled
 * record is not returned.
 */
#include "modules/camera/saved_settings.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "modules/camera/camera_messages.hpp"
#include "modules/camera/effect_catalogue.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::camera {
namespace {

// The label is itself a message key: it is translated first, and the result is then placed in the
// sentence. Callers must pass a key, not finished text.
std::unexpected<std::string> saved_wrong_form(std::string_view label) {
    return std::unexpected(
        i18n::translate_with("backend.zelvocamRuntime.savedValueForIs", {{"label", i18n::translate(label)}}));
}
std::unexpected<std::string> saved_out_of_range(std::string_view label) {
    return std::unexpected(
        i18n::translate_with("backend.zelvocamRuntime.savedValueForIs2", {{"label", i18n::translate(label)}}));
}

// A JSON integer (no fraction or exponent) within [low, high].
template <class I>
std::optional<I> integer_within(const SavedValue& value, std::int64_t low, std::uint64_t high) {
    // The unsigned test must come first, because is_number_integer is also true for unsigned
    // values. Read as signed, a number such as 9223372036854775808 would turn negative before it
    // met the limits.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > high) return std::nullopt;
        // A low of zero or less cannot exclude an unsigned number, and casting a negative one
        // would ruin the test: -1 would become 18446744073709551615 and refuse nearly everything.
        if (low > 0 && number < static_cast<std::uint64_t>(low)) return std::nullopt;
        // The cast keeps the value only because callers choose low and high within the range of I.
        return static_cast<I>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // The parser stores negative numbers in this form, but a value built in code from a signed
        // integer may be positive here, so high is checked too. The sign test before the cast
        // keeps -5 from being compared as a huge unsigned number.
        if (number < low || (number >= 0 && static_cast<std::uint64_t>(number) > high)) return std::nullopt;
        return static_cast<I>(number);
    }
    // Fractions, strings, booleans and null end here, and so does 45.0, since a float is not
    // converted even when it is whole.
    return std::nullopt;
}

// The pointer refers into the object, so it holds only while that object lives unchanged. A key
// whose value is JSON null is present: it gives a non-null pointer, and the readers then report a
// wrong form instead of taking the default.
const SavedValue* member(const SavedValue& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

constexpr std::string_view label_resources = "backend.zelvocamRuntime.fieldResources";
// A switch and its strength share this label, so a failure of backgroundBlur or of
// backgroundBlurStrength names the same setting. The noise, enhance and vignette labels work
// alike.
constexpr std::string_view label_blur = "backend.zelvocamRuntime.fieldBlur";
constexpr std::string_view label_noise = "backend.zelvocamRuntime.fieldNoiseReduction";
constexpr std::string_view label_enhance = "backend.zelvocamRuntime.fieldAutoEnhance";
constexpr std::string_view label_vignette = "backend.zelvocamRuntime.fieldVignette";

// Ties a JSON key to the field it fills, through a pointer to member, and to the message key used
// when it fails.
struct SavedSignedKey {
    std::string_view key;
    std::int32_t LiveSettings::*member;
    std::string_view label;
};
// read_image walks this table, so a further percentage from -100 to 100 with default 0 needs a row
// and a larger array size, but no new reading code.
constexpr std::array<SavedSignedKey, 8> saved_adjustments{{
    {"gain", &LiveSettings::gain_percent, "backend.zelvocamRuntime.fieldGain"},
    {"brightness", &LiveSettings::brightness_percent, "backend.zelvocamRuntime.fieldBrightness"},
    {"contrast", &LiveSettings::contrast_percent, "backend.zelvocamRuntime.fieldContrast"},
    {"shadows", &LiveSettings::shadows_percent, "backend.zelvocamRuntime.fieldShadows"},
    {"saturation", &LiveSettings::saturation_percent, "backend.zelvocamRuntime.fieldSaturation"},
    {"warmth", &LiveSettings::warmth_percent, "backend.zelvocamRuntime.fieldWarmth"},
    {"tint", &LiveSettings::tint_percent, "backend.zelvocamRuntime.fieldTint"},
    {"sharpness", &LiveSettings::sharpness_percent, "backend.zelvocamRuntime.fieldSharpness"},
}};

// The position of a name is cast to VignetteStyleInput in read_identity, so the order must follow
// that enumeration. "teal", for example, is position 7; inserting a name before it would shift the
// later styles.
constexpr std::array<std::string_view, 10> vignette_style_names{"classic", "soft", "spotlight", "portrait", "cinema",
                                                                "amber",   "cool", "teal",      "magenta",  "frost"};

std::expected<void, std::string> read_identity(const SavedValue& saved, StartZelvoCamInput& out) {
    const SavedValue* camera = member(saved, "cameraId");
    // The order matters: get_ref throws on a value that is not a string, so the form is tested
    // before emptiness. There is no default camera, so an absent key fails as well.
    if (camera == nullptr || !camera->is_string() || camera->get_ref<const std::string&>().empty())
        return std::unexpected(
            i18n::translate_with("backend.zelvocamRuntime.mustBeSelectedIn",
                                 {{"label", i18n::translate("backend.zelvocamRuntime.fieldPhysicalCamera")}}));
    out.camera_id = camera->get<std::string>();
    if (!check_physical_camera_id(out.camera_id))
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.firstOpenZelvocamTab"));

    // An absent key means "cover". Any text other than the two known words fails instead of
    // falling back.
    const auto fit = TRY(read_saved_text(member(saved, "fitMode"), "cover", "backend.zelvocamRuntime.fieldFraming"));
    if (fit != "cover" && fit != "contain")
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.savedZelvocamFramingIs"));
    out.fit_mode = fit == "cover" ? FitModeInput::Cover : FitModeInput::Contain;

    out.background_mode = TRY(read_saved_switch(member(saved, "backgroundBlur"), false, label_blur))
                              ? BackgroundModeInput::Blur
                              : BackgroundModeInput::Off;

    const auto style =
        TRY(read_saved_text(member(saved, "vignetteStyle"), "classic", "backend.zelvocamRuntime.fieldVignetteStyle"));
    const auto found = std::ranges::find(vignette_style_names, style);
    if (found == vignette_style_names.end())
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.savedZelvocamVignetteStyle"));
    // Safe to cast only after the end test above, which keeps the offset within 0 to 9.
    out.vignette_style = static_cast<VignetteStyleInput>(found - vignette_style_names.begin());
    return {};
}

std::expected<void, std::string> read_framing(const SavedValue& saved, StartZelvoCamInput& out) {
    out.low_latency =
        TRY(read_saved_switch(member(saved, "lowLatency"), true, "backend.zelvocamRuntime.fieldLowLatency"));
    out.mirror = TRY(read_saved_switch(member(saved, "mirror"), true, "backend.zelvocamRuntime.fieldMirror"));
    out.resource_intensity = TRY(read_saved_bounded(member(saved, "resourceIntensity"), 70, 30, 100, label_resources));
    out.auto_frame = TRY(read_saved_switch(member(saved, "autoFrame"), true, "backend.zelvocamRuntime.fieldAutoFrame"));
    out.face_target_percent =
        TRY(read_saved_bounded(member(saved, "faceTarget"), 55, 20, 80, "backend.zelvocamRuntime.fieldFaceSize"));
    // The limit and its switch are read independently: maxZoom must be valid even when
    // maxZoomEnabled is false.
    out.max_zoom_enabled =
        TRY(read_saved_switch(member(saved, "maxZoomEnabled"), false, "backend.zelvocamRuntime.fieldZoomLimit"));
    // The fallback is a factor, not tenths: 2 is stored as 20, and the 1 for manualZoom as 10.
    out.max_zoom_tenths = TRY(read_saved_zoom(member(saved, "maxZoom"), 2, "backend.zelvocamRuntime.fieldMaxZoom"));
    out.manual_zoom_tenths =
        TRY(read_saved_zoom(member(saved, "manualZoom"), 1, "backend.zelvocamRuntime.fieldManualZoom"));
    out.pan_x_percent =
        TRY(read_saved_signed_percent(member(saved, "panX"), "backend.zelvocamRuntime.fieldHorizontalPan"));
    out.pan_y_percent =
        TRY(read_saved_signed_percent(member(saved, "panY"), "backend.zelvocamRuntime.fieldVerticalPan"));
    return {};
}

// Strengths are read whether or not their switch is on, so a denoiseStrength of 150 stops the
// start even with denoise false.
std::expected<void, std::string> read_image(const SavedValue& saved, StartZelvoCamInput& out) {
    out.background_blur_percent =
        TRY(read_saved_bounded(member(saved, "backgroundBlurStrength"), 60, 0, 100, label_blur));
    out.background_person_margin_px = TRY(read_saved_bounded(member(saved, "backgroundPersonMargin"), 15, 0, 50,
                                                             "backend.zelvocamRuntime.fieldPersonMargin"));
    out.denoise = TRY(read_saved_switch(member(saved, "denoise"), false, label_noise));
    out.denoise_strength_percent = TRY(read_saved_bounded(member(saved, "denoiseStrength"), 50, 0, 100, label_noise));
    out.auto_enhance = TRY(read_saved_switch(member(saved, "autoEnhance"), false, label_enhance));
    out.auto_enhance_strength_percent =
        TRY(read_saved_bounded(member(saved, "autoEnhanceStrength"), 45, 0, 100, label_enhance));
    for (const auto& adjustment : saved_adjustments)
        out.*adjustment.member = TRY(read_saved_signed_percent(member(saved, adjustment.key), adjustment.label));
    out.vignette = TRY(read_saved_switch(member(saved, "vignette"), false, label_vignette));
    out.vignette_strength_percent =
        TRY(read_saved_bounded(member(saved, "vignetteStrength"), 35, 0, 100, label_vignette));
    return {};
}

std::expected<void, std::string> read_effects(const SavedValue& saved, StartZelvoCamInput& out) {
    const auto face = TRY(
        read_saved_text(member(saved, "faceEffectId"), neutral_effect_id, "backend.zelvocamRuntime.fieldFaceEffect"));
    const auto camera = TRY(read_saved_text(member(saved, "cameraEffectId"), neutral_effect_id,
                                            "backend.zelvocamRuntime.fieldCameraEffect"));
    // An absent id has already become neutral_effect_id, and it takes the same normalisation as a
    // saved one.
    out.face_effect_id = normalise_effect_id(face, "face");
    out.camera_effect_id = normalise_effect_id(camera, "camera");
    out.face_effect_intensity = TRY(read_saved_bounded(member(saved, "faceEffectIntensity"), 70, 0, 100,
                                                       "backend.zelvocamRuntime.fieldFaceEffectIntensity"));
    out.camera_effect_intensity = TRY(read_saved_bounded(member(saved, "cameraEffectIntensity"), 70, 0, 100,
                                                         "backend.zelvocamRuntime.fieldCameraEffectIntensity"));
    out.effect_preset = TRY(read_saved_effect_preset(member(saved, "effectPreset")));
    return {};
}

}  // namespace

std::expected<bool, std::string> read_saved_switch(const SavedValue* value, bool fallback, std::string_view label) {
    if (value == nullptr) return fallback;
    if (!value->is_boolean()) return saved_wrong_form(label);
    return value->get<bool>();
}

std::expected<std::uint32_t, std::string> read_saved_bounded(const SavedValue* value, std::uint32_t fallback,
                                                             std::uint32_t low, std::uint32_t high,
                                                             std::string_view label) {
    if (value == nullptr) return fallback;
    // The first pass accepts the whole 32-bit range so that the two failures stay distinct. With
    // limits 30 to 100, a saved 120 is out of range, while -5, 70.5 and 5000000000 have the wrong
    // form.
    const auto count = integer_within<std::uint32_t>(*value, 0, std::numeric_limits<std::uint32_t>::max());
    if (!count) return saved_wrong_form(label);
    if (*count < low || *count > high) return saved_out_of_range(label);
    return *count;
}

std::expected<std::int32_t, std::string> read_saved_signed_percent(const SavedValue* value, std::string_view label) {
    if (value == nullptr) return 0;
    // Negative numbers are legal here, so -150 passes this step and is reported as out of range by
    // the next check, not as a wrong form.
    const auto percent = integer_within<std::int32_t>(*value, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max());
    if (!percent) return saved_wrong_form(label);
    if (*percent < -100 || *percent > 100) return saved_out_of_range(label);
    return *percent;
}

std::expected<std::uint32_t, std::string> read_saved_zoom(const SavedValue* value, double fallback,
                                                          std::string_view label) {
    double factor = fallback;
    if (value != nullptr) {
        // Unlike the integer readers, this takes any JSON number, so 3 and 3.0 both give 30.
        if (!value->is_number()) return saved_wrong_form(label);
        factor = value->get<double>();
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused. The
    // fallback passes through the same test.
    if (!(factor >= 1.0 && factor <= 4.0)) return saved_out_of_range(label);
    // The result lies between 10 and 40: 2.25 gives 22.5 and becomes 23, while 1.04 gives 10.4 and
    // becomes 10.
    return static_cast<std::uint32_t>(std::round(factor * 10.0));
}

std::expected<std::string, std::string> read_saved_text(const SavedValue* value, std::string_view fallback,
                                                        std::string_view label) {
    // Only absence brings the fallback; a saved empty string is returned as it stands, for the
    // caller to judge.
    if (value == nullptr) return std::string(fallback);
    if (!value->is_string()) return saved_wrong_form(label);
    return value->get<std::string>();
}

std::expected<std::string, std::string> read_saved_effect_preset(const SavedValue* value) {
    auto preset = TRY(read_saved_text(value, "", "backend.zelvocamRuntime.fieldEffectPreset"));
    // The check reports an engine error, which is turned into display text here so that this
    // reader fails with a string like the others. The fallback for an absent key is checked too.
    if (auto checked = check_effect_preset(preset); !checked)
        return std::unexpected(render(engine_error_message(checked.error())));
    return preset;
}

std::expected<StartZelvoCamInput, std::string> read_saved_camera_settings(const SavedValue& settings,
                                                                          std::uint64_t expected_revision) {
    // Checked before any lookup, so that a saved array or string fails as a whole and not as a
    // missing camera. Keys that the readers do not ask for are ignored.
    if (!settings.is_object())
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.savedZelvocamSettingsAre"));
    StartZelvoCamInput out;
    TRY_VOID(read_identity(settings, out));
    TRY_VOID(read_framing(settings, out));
    TRY_VOID(read_image(settings, out));
    TRY_VOID(read_effects(settings, out));
    // Format, frame rates and preview come from the program, not from the saved object; width or
    // fps keys in it have no effect.
    out.width = saved_start_width;
    out.height = saved_start_height;
    out.requested_fps = saved_start_fps;
    out.output_fps = saved_start_fps;
    out.preview_enabled = false;
    // Passed through from the caller unchanged and not compared with anything here.
    out.expected_revision = expected_revision;
    return out;
}

}  // namespace zelvo::camera
