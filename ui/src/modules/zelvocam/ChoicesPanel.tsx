// The live settings and effects: one control per stored choice, grouped as the tab shows
// them, and the effect commands of the running camera.
import type { ZelvoCamEffectCommand, ZelvoCamEffects, ZelvoCamSlot } from './camera-types';
import { useT, type TextKey } from '../../i18n';
import { choiceRange, effectPresets, vignetteStyles, type CameraChoices, type ChoiceKey } from './camera-choices';
import { cameraEffects, effectLabel, faceEffects } from './effect-catalogue';
import { Switch } from './Switch';

export type Choose = <K extends ChoiceKey>(key: K, value: CameraChoices[K]) => void;

interface ControlProps {
  name: ChoiceKey;
  chosen: CameraChoices;
  choose: Choose;
  disabled: boolean;
}

// The options of the choices picked from a list, with the text each is shown as.
function useOptions(): Partial<Record<ChoiceKey, [string, string][]>> {
  const t = useT();
  const effect = (id: string): [string, string] => [id, id === 'neutral' ? t('cam.effect.neutral') : effectLabel(id)];
  return {
    fitMode: [['cover', t('cam.fit.cover')], ['contain', t('cam.fit.contain')]],
    vignetteStyle: vignetteStyles.map((style) => [style, style]),
    faceEffectId: faceEffects.map(effect),
    cameraEffectId: cameraEffects.map(effect),
    effectPreset: effectPresets.map((preset) => [preset, t(`cam.preset.${preset || 'none'}` as TextKey)]),
  };
}

function Control({ name, chosen, choose, disabled }: ControlProps) {
  const t = useT();
  const options = useOptions()[name];
  const label = t(`cam.choice.${name}` as TextKey);
  const value = chosen[name];
  if (typeof value === 'boolean') {
    return (
      <Switch name={name} label={label} checked={value} disabled={disabled}
        onChange={(checked) => choose(name, checked as CameraChoices[typeof name])} />
    );
  }
  if (options) {
    return (
      <label class="cam-field">
        <span>{label}</span>
        <select
          data-choice={name}
          value={String(value)}
          disabled={disabled}
          onChange={(event) => choose(name, event.currentTarget.value as CameraChoices[typeof name])}
        >
          {options.map(([option, text]) => (
            <option key={option} value={option}>
              {text}
            </option>
          ))}
        </select>
      </label>
    );
  }
  const range = choiceRange(name);
  if (!range) return null;
  const zoom = name === 'maxZoom' || name === 'manualZoom';
  return (
    <label class="cam-field">
      <span>{label}</span>
      <input
        type="range"
        data-choice={name}
        min={range.min}
        max={range.max}
        step={zoom ? 0.1 : 1}
        value={Number(value)}
        disabled={disabled}
        onChange={(event) => choose(name, Number(event.currentTarget.value) as CameraChoices[typeof name])}
      />
      <output>{zoom ? Number(value).toFixed(1) : value}</output>
    </label>
  );
}

const groups: [TextKey, ChoiceKey[]][] = [
  ['cam.group.framing', ['mirror', 'fitMode', 'resourceIntensity', 'autoFrame', 'faceTarget', 'maxZoomEnabled', 'maxZoom',
    'manualZoom', 'panX', 'panY']],
  ['cam.group.picture', ['backgroundBlur', 'backgroundBlurStrength', 'backgroundPersonMargin', 'denoise', 'denoiseStrength',
    'autoEnhance', 'autoEnhanceStrength', 'gain', 'brightness', 'contrast', 'shadows', 'saturation', 'warmth', 'tint',
    'sharpness', 'vignette', 'vignetteStrength', 'vignetteStyle']],
  ['cam.group.effects', ['faceEffectId', 'faceEffectIntensity', 'cameraEffectId', 'cameraEffectIntensity', 'effectPreset']],
];

const effectCommands: ZelvoCamEffectCommand[] = ['toggle_animation', 'next_variant', 'reset'];
const slots: ZelvoCamSlot[] = ['face', 'camera'];

export interface ChoicesPanelProps {
  chosen: CameraChoices;
  choose: Choose;
  disabled: boolean;
  // The running camera's effect state and its commands; absent while it is not running.
  effects?: ZelvoCamEffects;
  sendEffectCommand?: (command: ZelvoCamEffectCommand, slot: ZelvoCamSlot) => void;
}

export function ChoicesPanel({ chosen, choose, disabled, effects, sendEffectCommand }: ChoicesPanelProps) {
  const t = useT();
  return (
    <div class="cam-choices">
      {groups.map(([title, names]) => (
        <fieldset key={title} data-cam-group={title}>
          <legend>{t(title)}</legend>
          {names.map((name) => (
            <Control key={name} name={name} chosen={chosen} choose={choose} disabled={disabled} />
          ))}
          {title === 'cam.group.effects' && effects && sendEffectCommand && (
            <EffectState effects={effects} send={sendEffectCommand} disabled={disabled} />
          )}
        </fieldset>
      ))}
    </div>
  );
}

function EffectState({ effects, send, disabled }: {
  effects: ZelvoCamEffects;
  send: (command: ZelvoCamEffectCommand, slot: ZelvoCamSlot) => void;
  disabled: boolean;
}) {
  const t = useT();
  // The engine's own explanations of what it cannot apply.
  const notes = [effects.faceUnavailable, effects.cameraUnavailable, effects.combinationRefused].filter(Boolean);
  return (
    <div class="cam-effect-state">
      {slots.map((slot) => (
        <div class="actions" key={slot}>
          <span>{t(`cam.slot.${slot}`)}</span>
          {effectCommands.map((command) => (
            <button
              type="button"
              key={command}
              data-effect-command={`${slot}:${command}`}
              disabled={disabled}
              onClick={() => send(command, slot)}
            >
              {t(`cam.command.${command}`)}
            </button>
          ))}
        </div>
      ))}
      <p class="cam-facts">
        {t('cam.effects.variants', { face: effects.faceVariant, camera: effects.cameraVariant })}
        {effects.animationPaused && <span> · {t('cam.effects.paused')}</span>}
      </p>
      {notes.map((note) => (
        <p class="workspace-note" key={note}>
          {note}
        </p>
      ))}
    </div>
  );
}
