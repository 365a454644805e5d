// The companions on the desktop, once the person allowed it: show, pause, hide and stop the
// overlay, and its preferences. What the desktop refused (keeping the window out of screen
// captures, on this desktop) is shown as the backend worded it.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type {
  Corner, MenuShortcutKey, MenuShortcutModifier, Motion, OverlayPreferences, OverlayState, SizePreference,
} from '../../bridge/contract';
import { useT } from '../../i18n';
import { ErrorText } from '../../shared/Progress';
import { Slider } from '../../shared/Slider';
import type { Actions } from '../../shared/use-action';

interface Props {
  consent: boolean;
  overlay: OverlayState | null;
  actions: Actions;
  onOverlay: (state: OverlayState) => void;
}

type Control = 'show' | 'pause' | 'hide' | 'stop';
const controls: Control[] = ['show', 'pause', 'hide', 'stop'];
const motions: Motion[] = ['animated', 'still'];
const sizes: SizePreference[] = ['small', 'medium', 'large'];
const corners: Corner[] = ['bottomRight', 'bottomLeft', 'topRight', 'topLeft'];
// Key names read the same in every language.
const modifiers: Record<MenuShortcutModifier, string> = { ctrlAlt: 'Ctrl+Alt', ctrlShift: 'Ctrl+Shift', altShift: 'Alt+Shift' };
const keys: Record<MenuShortcutKey, string> = { keyB: 'B', keyC: 'C', keyK: 'K', f9: 'F9', f10: 'F10' };
const switches = ['sound', 'discreet', 'hideFromCapture', 'startWithWindows'] as const;

export function Presence({ consent, overlay, actions, onOverlay }: Props) {
  const t = useT();
  const idle = actions.busy === null;
  const control = (name: Control) =>
    actions.run(`overlay-${name}`, async () => onOverlay(await invoke(`companions_overlay_${name}`)));
  const save = (preferences: OverlayPreferences) =>
    actions.run('overlay-preferences', async () =>
      onOverlay(await invoke('companions_overlay_set_preferences', { preferences })));
  if (overlay === null) return null;
  const preferences = overlay.preferences;
  const change = (patch: OverlayPreferences) => void save({ ...preferences, ...patch });
  const usable = consent && overlay.supported;
  return (
    <section class="companions-presence" aria-labelledby="companions-presence-title"
      data-effective={overlay.effective} data-system={overlay.presence.system}>
      <h3 id="companions-presence-title">{t('companions.presence.title')}</h3>
      {!consent && <p class="workspace-note" role="note">{t('companions.presence.needsConsent')}</p>}
      {!overlay.supported && <p class="workspace-note" role="note">{t('companions.presence.unsupported')}</p>}
      <p>
        {t('companions.presence.state', { state: t(`companions.presence.effective.${overlay.effective}`) })}
        {overlay.presence.system !== 'active' && ` ${t(`companions.presence.system.${overlay.presence.system}`)}`}
      </p>
      <ErrorText text={overlay.lastError} />
      {overlay.placement?.fallback && (
        <p class="workspace-note" role="note">{t(`companions.presence.fallback.${overlay.placement.fallback}`)}</p>
      )}
      <div class="row">
        {controls.map((name) => (
          <button type="button" key={name} data-overlay={name} disabled={!idle || !usable} onClick={() => void control(name)}>
            {t(`companions.presence.${name}`)}
          </button>
        ))}
      </div>
      <p class="workspace-note">{t('companions.presence.shortcut', { shortcut: overlay.shortcutLabel })}</p>
      <fieldset class="companions-preferences" disabled={!idle || !usable}>
        <legend>{t('companions.preferences.title')}</legend>
        <Choice label={t('companions.preferences.motion')} name="motion" value={preferences.motion ?? 'still'}
          options={motions.map((value) => [value, t(`companions.motion.${value}`)])}
          onChange={(value) => change({ motion: value as Motion })} />
        <Choice label={t('companions.preferences.size')} name="size" value={preferences.size ?? 'medium'}
          options={sizes.map((value) => [value, t(`companions.size.${value}`)])}
          onChange={(value) => change({ size: value as SizePreference })} />
        <Choice label={t('companions.preferences.corner')} name="corner" value={preferences.corner ?? 'bottomRight'}
          options={corners.map((value) => [value, t(`companions.corner.${value}`)])}
          onChange={(value) => change({ corner: value as Corner })} />
        <Choice label={t('companions.preferences.monitor')} name="monitor" value={preferences.monitor ?? ''}
          options={[['', t('companions.preferences.anyMonitor')], ...overlay.monitors.map((monitor): [string, string] =>
            [monitor.name, monitor.name])]}
          onChange={(value) => change({ monitor: value === '' ? null : value })} />
        <Choice label={t('companions.preferences.modifier')} name="modifier" value={preferences.shortcut?.modifier ?? 'ctrlAlt'}
          options={Object.entries(modifiers)}
          onChange={(value) => change({ shortcut: { ...preferences.shortcut, modifier: value as MenuShortcutModifier } })} />
        <Choice label={t('companions.preferences.key')} name="key" value={preferences.shortcut?.key ?? 'keyB'}
          options={Object.entries(keys)}
          onChange={(value) => change({ shortcut: { ...preferences.shortcut, key: value as MenuShortcutKey } })} />
        {switches.map((name) => (
          <label key={name}>
            <input type="checkbox" data-preference={name} checked={preferences[name] ?? false}
              onChange={(event) => change({ [name]: event.currentTarget.checked })} />
            {t(`companions.preferences.${name}`)}
          </label>
        ))}
        <Position preferences={preferences} onSave={(position) => change({ position })} />
      </fieldset>
      {overlay.captureExclusion.state === 'refused' && overlay.captureExclusion.reason && (
        <p class="workspace-note" role="note">{overlay.captureExclusion.reason}</p>
      )}
      {overlay.repairs.positionReplaced && <p class="workspace-note">{t('companions.preferences.positionReplaced')}</p>}
      {overlay.repairs.monitorDropped && <p class="workspace-note">{t('companions.preferences.monitorDropped')}</p>}
    </section>
  );
}

function Choice({ label, name, value, options, onChange }: {
  label: string;
  name: string;
  value: string;
  options: [string, string][];
  onChange: (value: string) => void;
}) {
  return (
    <label class="companions-field">
      {label}
      <select data-preference={name} value={value} onChange={(event) => onChange(event.currentTarget.value)}>
        {options.map(([option, text]) => <option key={option} value={option}>{text}</option>)}
      </select>
    </label>
  );
}

// Where in its corner's monitor the overlay stands, as shares of the width and height; saved
// when the person applies it, not at every step of the slider.
function Position({ preferences, onSave }: { preferences: OverlayPreferences; onSave: (position: { x: number; y: number }) => void }) {
  const t = useT();
  const saved = preferences.position ?? { x: 1, y: 1 };
  const [draft, setDraft] = useState(saved);
  useEffect(() => setDraft(saved), [saved.x, saved.y]);
  const percent = (share: number) => Math.round(share * 100);
  return (
    <div class="companions-position">
      <Slider label={t('companions.preferences.x')} min={0} max={100} unit="%" value={percent(draft.x)}
        onInput={(value) => setDraft({ ...draft, x: value / 100 })} />
      <Slider label={t('companions.preferences.y')} min={0} max={100} unit="%" value={percent(draft.y)}
        onInput={(value) => setDraft({ ...draft, y: value / 100 })} />
      <button type="button" data-preference="position" disabled={draft.x === saved.x && draft.y === saved.y}
        onClick={() => onSave(draft)}>
        {t('companions.preferences.applyPosition')}
      </button>
    </div>
  );
}
