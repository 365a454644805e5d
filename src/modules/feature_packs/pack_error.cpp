/*
 * Turns a feature pack failure into text for display and looks up the packs compiled into this
 * build. A failure carries a kind and, for some kinds, a detail; the text is built from a
 * catalogue key chosen by the kind, at the moment it is asked for. Pack lookups go through one
 * constant table, so a module id outside it gets no pack and a general name. Nothing here changes
 * at run time, so no call depends on an earlier one.
 */
#include "modules/feature_packs/pack_error.hpp"

#include <algorithm>
#include <array>

#include "services/i18n/i18n.hpp"

namespace zelvo::feature_packs {
namespace {

// The order of the labels counts: capabilities_equal compares them place by place.
constexpr std::string_view camera_labels[] = {"Câmara", "Enquadramento", "Câmara virtual"};
constexpr std::string_view audio_labels[] = {"Áudio", "Diagnóstico de dispositivos", "Inspector de ficheiros",
                                             "Gravação", "Análise"};
constexpr std::string_view voice_labels[] = {"Microfone", "Voz", "Efeitos"};
constexpr std::string_view stream_labels[] = {"Streaming", "Cenas", "Captura"};
constexpr std::string_view karaoke_labels[] = {"Karaoke", "Salas", "LiveKit"};
constexpr std::string_view cinderhoof_labels[] = {"Party game", "Criar sala", "Controladores", "LAN"};
constexpr std::string_view eye_tracker_labels[] = {"Olhar", "Acessibilidade", "Arena", "Gaze Lab"};

// Each row holds the module id, the folder key, the labels and the display name. The id and the
// folder key can differ, as in com.zelvo.cam with camera, so neither can be derived from the
// other. The rows only view the label arrays, which must therefore have static storage.
constexpr std::array built_in_packs{
    BuiltInPack{"com.zelvo.cam", "camera", camera_labels, "ZelvoCam"},
    BuiltInPack{"com.zelvo.audio", "audio", audio_labels, "Zelvo Audio"},
    BuiltInPack{"com.zelvo.voice", "voice", voice_labels, "Zelvo Voice"},
    BuiltInPack{"com.zelvo.stream", "stream", stream_labels, "Zelvo Corvane"},
    BuiltInPack{"com.zelvo.karaoke", "karaoke", karaoke_labels, "Zelvo Karaoke"},
    BuiltInPack{"com.zelvo.cinderhoof", "cinderhoof", cinderhoof_labels, "Cinderhoof"},
    BuiltInPack{"com.zelvo.eye-tracker", "eye_tracker", eye_tracker_labels, "Zelvo Eye Tracker"},
};

}  // namespace

std::string FeaturePackError::message() const {
    switch (kind) {
        case Kind::NoServer: return i18n::translate("backend.featurePacks.errNoServer");
        case Kind::NotConfigured: return i18n::translate("backend.featurePacks.errNotConfigured");
        case Kind::InvalidEnvelope: return translate_with_detail("backend.featurePacks.errInvalidEnvelope", detail);
        case Kind::InvalidSignature: return i18n::translate("backend.featurePacks.errInvalidSignature");
        case Kind::InvalidCatalogue: return translate_with_detail("backend.featurePacks.errInvalidCatalogue", detail);
        case Kind::UnknownPack: return i18n::translate("backend.featurePacks.errUnknownPack");
        case Kind::Download: return translate_with_detail("backend.featurePacks.errDownload", detail);
        case Kind::HashMismatch: return i18n::translate("backend.featurePacks.errHashMismatch");
        case Kind::InvalidArchive: return translate_with_detail("backend.featurePacks.errInvalidArchive", detail);
        case Kind::Activation: return translate_with_detail("backend.featurePacks.errActivation", detail);
        case Kind::Busy: return translate_with_detail("backend.featurePacks.errBusy", detail);
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new kind has no text.
    return detail;
}

// The detail is translated here, when the error is made, while the text around it is translated
// later in message().
FeaturePackError pack_error_keyed(FeaturePackError::Kind kind, std::string_view detail_key) {
    return FeaturePackError{kind, i18n::translate(detail_key)};
}

std::string translate_with_detail(std::string_view key, std::string_view detail) {
    return i18n::translate_with(key, {{"detail", std::string(detail)}});
}

std::optional<BuiltInPack> built_in_pack(std::string_view module_id) {
    const auto found = std::ranges::find(built_in_packs, module_id, &BuiltInPack::module_id);
    if (found == built_in_packs.end()) return std::nullopt;
    // The copy holds views into constant data, so it stays valid for the whole run.
    return *found;
}

std::string pack_display_name(std::string_view module_id) {
    if (const auto pack = built_in_pack(module_id)) return i18n::translate_name(pack->display_name);
    return i18n::translate("backend.featurePacks.thePack");
}

bool capabilities_equal(std::span<const std::string> texts, std::span<const std::string_view> labels) {
    // Cutting the labels to the number of texts means surplus labels are ignored: two texts
    // against three labels can compare equal, while four texts against three cannot. That is why
    // the lengths have to be compared beforehand.
    return std::ranges::equal(texts, labels.first(std::min(labels.size(), texts.size())));
}

}  // namespace zelvo::feature_packs
