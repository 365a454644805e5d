#include "modules/camera/effect_catalogue.hpp"

#include <algorithm>
#include <cstdio>

namespace zelvo::camera {

const std::array<std::string_view, 25> face_effect_ids{
    "f01_cabeca_xxl",
    "f02_olhos_de_susto",
    "f03_boca_megafone",
    "f04_nariz_pinoquio",
    "f05_maxilar_de_tita",
    "f06_testa_infinita",
    "f07_bochechas_insuflaveis",
    "f08_orelhas_de_radar",
    "f09_sorriso_impossivel",
    "f10_cara_iman",
    "f11_espelho_facial",
    "f12_feicoes_ao_contrario",
    "f13_troca_feicoes",
    "f14_feicoes_em_orbita",
    "f15_feicoes_atrasadas",
    "f16_duas_metades_desencontradas",
    "f17_cara_acordeao",
    "f18_cara_de_cera",
    "f19_tunel_de_vento",
    "f20_cara_contra_o_vidro",
    "f21_cara_cubica",
    "f22_maxilar_de_marioneta",
    "f23_cara_origami",
    "f24_perspetiva_facial_impossivel",
    "f25_cara_amolgavel",
};

const std::array<std::string_view, 25> camera_effect_ids{
    "c26_fisheye_extremo",          "c27_espelho_de_feira",    "c28_vortice",
    "c29_camara_de_gelatina",       "c30_ondas_de_piscina",    "c31_bolhas_deformadoras",
    "c32_mundo_cilindrico",         "c33_mini_planeta",        "c34_calidoscopio_humano",
    "c35_tunel_infinito",           "c36_zoom_de_vertigem",    "c37_sala_aos_tombos",
    "c38_varrimento_temporal",      "c39_eco_temporal",        "c40_arrastamento_de_tinta",
    "c41_persianas_desencontradas", "c42_puzzle_desobediente", "c43_ecra_de_tecido",
    "c44_amarrotar_o_mundo",        "c45_camara_torcida",      "c46_descascar_o_ecra",
    "c47_quatro_gravidades",        "c48_passadeira_infinita", "c49_tempo_aos_quadrados",
    "c50_mundo_em_donut",
};

const std::array<std::string_view, 49> legacy_preset_names{
    "natural_glow",
    "portrait_soft",
    "clean_detail",
    "soft_focus",
    "warm_lift",
    "cool_balance",
    "vivid_colour",
    "muted_pastel",
    "golden_hour",
    "rose_tint",
    "forest_tone",
    "ocean_teal",
    "monochrome",
    "silver_mono",
    "amber_mono",
    "cinema_teal",
    "cinema_noir",
    "faded_film",
    "high_contrast_drama",
    "soft_vignette",
    "spotlight_vignette",
    "portrait_vignette",
    "vignette_amber",
    "vignette_frost",
    "background_soft_blur",
    "background_deep_blur",
    "background_edge_light",
    "analog_scanlines",
    "analog_glitch",
    "vhs_wear",
    "film_grain",
    "halftone_dots",
    "ink_outline",
    "poster_duotone",
    "pixel_mosaic",
    "prism_shift",
    "lens_bloom",
    "radial_zoom",
    "ripple_warp",
    "mirror_kaleidoscope",
    "comic_overlay",
    "neon_face_trace",
    "ghost_echo",
    "pirate_parchment",
    "robot_visor",
    "confetti_crown",
    "dream_lens",
    "funny_wide_face",
    "cosmic_background",
};

const std::array<std::string_view, 3> effect_presets{"leve", "comedia", "colapso"};

namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view id) {
    return std::ranges::find(list, id) != list.end();
}

std::expected<void, CameraEngineError> check_slot(const std::array<std::string_view, 25>& list, std::string_view id,
                                                  std::string_view label) {
    if (id == neutral_effect_id || listed(list, id)) return {};
    return std::unexpected(engine_error::InvalidResponse{std::string(label)});
}

// One write of the whole line, so lines from several threads never mix; a failing stream
// drops it.
void warn_legacy_replaced(std::string_view id) {
    std::string line = "zelvocam: o efeito guardado ";
    line += id;
    line += " era um ajuste de cor ou de fundo do catálogo antigo; a ranhura fica neutra e os ajustes mantêm-se\n";
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string_view default_effect_id() { return neutral_effect_id; }

std::expected<void, CameraEngineError> check_face_effect_id(std::string_view id) {
    return check_slot(face_effect_ids, id, "face effect id");
}

std::expected<void, CameraEngineError> check_camera_effect_id(std::string_view id) {
    return check_slot(camera_effect_ids, id, "camera effect id");
}

std::expected<void, CameraEngineError> check_effect_preset(std::string_view preset) {
    if (preset.empty() || listed(effect_presets, preset)) return {};
    return std::unexpected(engine_error::InvalidResponse{"effect preset"});
}

std::string normalise_effect_id(std::string_view id, std::string_view slot) {
    const auto& list = slot == "camera" ? camera_effect_ids : face_effect_ids;
    if (id == neutral_effect_id || listed(list, id)) return std::string(id);
    if (listed(legacy_preset_names, id)) warn_legacy_replaced(id);
    return std::string(neutral_effect_id);
}

}  // namespace zelvo::camera
