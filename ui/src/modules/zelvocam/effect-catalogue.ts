// The effects the camera engine offers, in its catalogue order: 25 on the face, 25 on the
// whole picture. "neutral" is no effect in either slot.
export const neutralEffect = 'neutral';

export const faceEffects = [
  'neutral',
  'f01_cabeca_xxl', 'f02_olhos_de_susto', 'f03_boca_megafone', 'f04_nariz_pinoquio', 'f05_maxilar_de_tita',
  'f06_testa_infinita', 'f07_bochechas_insuflaveis', 'f08_orelhas_de_radar', 'f09_sorriso_impossivel',
  'f10_cara_iman', 'f11_espelho_facial', 'f12_feicoes_ao_contrario', 'f13_troca_feicoes', 'f14_feicoes_em_orbita',
  'f15_feicoes_atrasadas', 'f16_duas_metades_desencontradas', 'f17_cara_acordeao', 'f18_cara_de_cera',
  'f19_tunel_de_vento', 'f20_cara_contra_o_vidro', 'f21_cara_cubica', 'f22_maxilar_de_marioneta',
  'f23_cara_origami', 'f24_perspetiva_facial_impossivel', 'f25_cara_amolgavel',
] as const;

export const cameraEffects = [
  'neutral',
  'c26_fisheye_extremo', 'c27_espelho_de_feira', 'c28_vortice', 'c29_camara_de_gelatina', 'c30_ondas_de_piscina',
  'c31_bolhas_deformadoras', 'c32_mundo_cilindrico', 'c33_mini_planeta', 'c34_calidoscopio_humano',
  'c35_tunel_infinito', 'c36_zoom_de_vertigem', 'c37_sala_aos_tombos', 'c38_varrimento_temporal',
  'c39_eco_temporal', 'c40_arrastamento_de_tinta', 'c41_persianas_desencontradas', 'c42_puzzle_desobediente',
  'c43_ecra_de_tecido', 'c44_amarrotar_o_mundo', 'c45_camara_torcida', 'c46_descascar_o_ecra',
  'c47_quatro_gravidades', 'c48_passadeira_infinita', 'c49_tempo_aos_quadrados', 'c50_mundo_em_donut',
] as const;

// "f13_troca_feicoes" is shown as "13 troca feicoes".
export function effectLabel(id: string): string {
  return id.replace(/^[fc](\d\d)_/, '$1 ').replaceAll('_', ' ');
}
