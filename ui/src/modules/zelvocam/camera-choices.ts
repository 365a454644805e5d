// The camera tab's choices as stored under "com.zelvo.cam": the camera quick action starts
// the virtual camera from this very document, so its keys, value forms and defaults are the
// ones the backend reads there. This file turns them into the start request and into the
// live patch one changed choice makes.
import type { SettingsTree } from '../../bridge/commands';
import type { StartZelvoCamInput } from '../../bridge/contract';
import type { ZelvoCamLiveSettings } from './camera-types';
import { cameraEffects, faceEffects } from './effect-catalogue';

export const cameraModuleId = 'com.zelvo.cam';

type LiveKey = keyof ZelvoCamLiveSettings;

// How a stored value is written: a switch, a whole number in a range, a zoom factor (stored
// as the factor, sent in tenths), or a text from a list (any text when there is no list).
type Form =
  | { kind: 'switch' }
  | { kind: 'whole'; min: number; max: number }
  | { kind: 'zoom'; min: number; max: number }
  | { kind: 'text'; allowed?: readonly string[] };

interface Choice {
  form: Form;
  fallback: boolean | number | string;
  // The live setting it feeds; none for the choices only a start reads.
  live?: LiveKey;
}

export const vignetteStyles = [
  'classic', 'soft', 'spotlight', 'portrait', 'cinema', 'amber', 'cool', 'teal', 'magenta', 'frost',
] as const;
export const effectPresets = ['', 'leve', 'comedia', 'colapso'] as const;

const onOff: Form = { kind: 'switch' };
const percent: Form = { kind: 'whole', min: 0, max: 100 };
const signed: Form = { kind: 'whole', min: -100, max: 100 };
const zoom: Form = { kind: 'zoom', min: 1, max: 4 };

// In the order the backend reads them.
const choices = {
  cameraId: { form: { kind: 'text' }, fallback: '' },
  fitMode: { form: { kind: 'text', allowed: ['cover', 'contain'] }, fallback: 'cover', live: 'fitMode' },
  backgroundBlur: { form: onOff, fallback: false, live: 'backgroundMode' },
  vignetteStyle: { form: { kind: 'text', allowed: vignetteStyles }, fallback: 'classic', live: 'vignetteStyle' },
  lowLatency: { form: onOff, fallback: true },
  mirror: { form: onOff, fallback: true, live: 'mirror' },
  resourceIntensity: { form: { kind: 'whole', min: 30, max: 100 }, fallback: 70, live: 'resourceIntensity' },
  autoFrame: { form: onOff, fallback: true, live: 'autoFrame' },
  faceTarget: { form: { kind: 'whole', min: 20, max: 80 }, fallback: 55, live: 'faceTargetPercent' },
  maxZoomEnabled: { form: onOff, fallback: false, live: 'maxZoomEnabled' },
  maxZoom: { form: zoom, fallback: 2, live: 'maxZoomTenths' },
  manualZoom: { form: zoom, fallback: 1, live: 'manualZoomTenths' },
  panX: { form: signed, fallback: 0, live: 'panXPercent' },
  panY: { form: signed, fallback: 0, live: 'panYPercent' },
  backgroundBlurStrength: { form: percent, fallback: 60, live: 'backgroundBlurPercent' },
  backgroundPersonMargin: { form: { kind: 'whole', min: 0, max: 50 }, fallback: 15, live: 'backgroundPersonMarginPx' },
  denoise: { form: onOff, fallback: false, live: 'denoise' },
  denoiseStrength: { form: percent, fallback: 50, live: 'denoiseStrengthPercent' },
  autoEnhance: { form: onOff, fallback: false, live: 'autoEnhance' },
  autoEnhanceStrength: { form: percent, fallback: 45, live: 'autoEnhanceStrengthPercent' },
  gain: { form: signed, fallback: 0, live: 'gainPercent' },
  brightness: { form: signed, fallback: 0, live: 'brightnessPercent' },
  contrast: { form: signed, fallback: 0, live: 'contrastPercent' },
  shadows: { form: signed, fallback: 0, live: 'shadowsPercent' },
  saturation: { form: signed, fallback: 0, live: 'saturationPercent' },
  warmth: { form: signed, fallback: 0, live: 'warmthPercent' },
  tint: { form: signed, fallback: 0, live: 'tintPercent' },
  sharpness: { form: signed, fallback: 0, live: 'sharpnessPercent' },
  vignette: { form: onOff, fallback: false, live: 'vignette' },
  vignetteStrength: { form: percent, fallback: 35, live: 'vignetteStrengthPercent' },
  // An id the catalogue does not know is read as no effect, as the backend reads it.
  faceEffectId: { form: { kind: 'text', allowed: faceEffects }, fallback: 'neutral', live: 'faceEffectId' },
  cameraEffectId: { form: { kind: 'text', allowed: cameraEffects }, fallback: 'neutral', live: 'cameraEffectId' },
  faceEffectIntensity: { form: percent, fallback: 70, live: 'faceEffectIntensity' },
  cameraEffectIntensity: { form: percent, fallback: 70, live: 'cameraEffectIntensity' },
  effectPreset: { form: { kind: 'text', allowed: effectPresets }, fallback: '', live: 'effectPreset' },
} as const satisfies Record<string, Choice>;

export type ChoiceKey = keyof typeof choices;
type Widen<T> = T extends boolean ? boolean : T extends number ? number : string;
export type CameraChoices = { [K in ChoiceKey]: Widen<(typeof choices)[K]['fallback']> };

export const choiceKeys = Object.keys(choices) as ChoiceKey[];

export function choiceRange(key: ChoiceKey): { min: number; max: number } | null {
  const form: Form = choices[key].form;
  return form.kind === 'whole' || form.kind === 'zoom' ? { min: form.min, max: form.max } : null;
}

function fits(form: Form, value: unknown): boolean {
  switch (form.kind) {
    case 'switch':
      return typeof value === 'boolean';
    case 'whole':
      return Number.isInteger(value) && (value as number) >= form.min && (value as number) <= form.max;
    case 'zoom':
      return typeof value === 'number' && value >= form.min && value <= form.max;
    case 'text':
      return typeof value === 'string' && (!form.allowed || form.allowed.includes(value));
  }
}

// A factor in tenths, halves rounded away from zero: 2.5 gives 25, 1.25 gives 13.
export function tenths(factor: number): number {
  return Math.sign(factor) * Math.round(Math.abs(factor) * 10);
}

// What the tab shows for a stored document: each value the backend would accept as it is,
// the default for one that is absent or that it would refuse.
export function readCameraChoices(stored: SettingsTree): CameraChoices {
  const read = {} as Record<ChoiceKey, unknown>;
  for (const key of choiceKeys) {
    const choice: Choice = choices[key];
    read[key] = key in stored && fits(choice.form, stored[key]) ? stored[key] : choice.fallback;
  }
  return read as CameraChoices;
}

// The document to store after one change: every choice as the tab shows it, so a value the
// backend would refuse is replaced; keys the tab does not know are kept as they were.
export function withChoice<K extends ChoiceKey>(stored: SettingsTree, key: K, value: CameraChoices[K]): SettingsTree {
  return { ...stored, ...readCameraChoices(stored), [key]: value };
}

function liveValue(key: ChoiceKey, value: CameraChoices[ChoiceKey]): unknown {
  if (key === 'backgroundBlur') return value ? 'blur' : 'off';
  if (choices[key].form.kind === 'zoom') return tenths(value as number);
  return value;
}

// The live patch one changed choice makes, or null for a choice only a start reads.
export function livePatchFor<K extends ChoiceKey>(key: K, value: CameraChoices[K]): Partial<ZelvoCamLiveSettings> | null {
  const choice: Choice = choices[key];
  if (!choice.live) return null;
  return { [choice.live]: liveValue(key, value) };
}

// The output the tab starts, the same the quick action starts.
export const outputFormat = { width: 1280, height: 720, requestedFps: 30, outputFps: 30 } as const;

export function startRequest(chosen: CameraChoices, previewEnabled: boolean, expectedRevision: number): StartZelvoCamInput {
  const live = {} as Record<LiveKey, unknown>;
  for (const key of choiceKeys) {
    const target = (choices[key] as Choice).live;
    if (target) live[target] = liveValue(key, chosen[key]);
  }
  return {
    cameraId: chosen.cameraId,
    ...outputFormat,
    lowLatency: chosen.lowLatency,
    previewEnabled,
    expectedRevision,
    ...(live as unknown as ZelvoCamLiveSettings),
  };
}
