// The companions drawn in the overlay window at the place the backend gave the window, with
// their menu. Outside the creatures and the menu the window is transparent and the page takes
// no pointer; whether the window takes it at all is the backend's click-through, switched
// under the cursor.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { OverlayCreature } from '../bridge/contract';
import { useEventState } from '../shared/use-event-state';
import { overlayTexts } from './texts';

type Control = 'pause' | 'hide' | 'stop';
const controls: Control[] = ['pause', 'hide', 'stop'];

export function CompanionOverlay({ language }: { language: string }) {
  const texts = overlayTexts(language);
  const { value: state, setValue: setState, error: readError } = useEventState('zelvo://companions-overlay-changed',
    () => invoke('companions_overlay_get_state'));
  const [failed, setFailed] = useState<string | null>(null);
  const error = failed ?? readError;
  const call = (command: `companions_overlay_${Control | 'open_menu' | 'close_menu'}`) =>
    invoke(command).then(setState, (reason) => setFailed(failureText(reason)));
  useEffect(() => {
    if (!state?.menuOpen) return;
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && void call('companions_overlay_close_menu');
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [state?.menuOpen]);
  if (state === null) return error ? <p class="overlay-error" role="alert">{error}</p> : null;
  const shown = state.effective === 'live' || state.effective === 'still';
  const moving = state.effective === 'live' && state.preferences.motion === 'animated';
  return (
    <div class="overlay" data-effective={state.effective} data-interactive={state.interactive} data-moving={moving}>
      {shown && (
        <div class="overlay-creatures" data-size={state.preferences.size ?? 'medium'}>
          {state.creatures.map((creature) => (
            <button type="button" key={creature.creatureId} class="overlay-creature" data-creature={creature.creatureId}
              aria-label={creature.name} title={creature.name} onClick={() => void call('companions_overlay_open_menu')}>
              <CreatureFigure creature={creature} />
            </button>
          ))}
        </div>
      )}
      {state.menuOpen && (
        <div class="overlay-menu" role="group" aria-label={texts.menu}>
          <p>{texts.shortcut(state.shortcutLabel)}</p>
          {controls.map((name) => (
            <button type="button" key={name} data-overlay-menu={name}
              onClick={() => void call(`companions_overlay_${name}`)}>
              {texts[name]}
            </button>
          ))}
          <button type="button" data-overlay-menu="close" onClick={() => void call('companions_overlay_close_menu')}>
            {texts.close}
          </button>
        </div>
      )}
      {error && <p class="overlay-error" role="alert">{error}</p>}
    </div>
  );
}

// A hue of its own for each palette name, so creatures of different palettes read apart.
export function paletteHue(palette: string): number {
  let hash = 0;
  for (const char of palette) hash = (hash * 31 + (char.codePointAt(0) ?? 0)) % 360;
  return hash;
}

// The creature drawn from its slots: body in its palette's hue, the pattern's spots, the ears
// or antennae and the face. The game's own art is not part of this build.
function CreatureFigure({ creature }: { creature: OverlayCreature }) {
  const hue = paletteHue(creature.visual.palette);
  const patternHue = paletteHue(creature.visual.pattern);
  return (
    <svg viewBox="0 0 100 100" aria-hidden="true" class="overlay-figure">
      <path d="M30 30 L24 6 L42 24 Z M70 30 L76 6 L58 24 Z" fill={`hsl(${hue} 55% 38%)`} />
      <ellipse cx="50" cy="58" rx="38" ry="36" fill={`hsl(${hue} 60% 55%)`} stroke={`hsl(${hue} 55% 30%)`} stroke-width="3" />
      <circle cx="32" cy="74" r="6" fill={`hsl(${patternHue} 50% 70%)`} />
      <circle cx="70" cy="78" r="4" fill={`hsl(${patternHue} 50% 70%)`} />
      <circle cx="38" cy="52" r="6" fill="#1b1b1f" />
      <circle cx="62" cy="52" r="6" fill="#1b1b1f" />
      <path d="M40 68 Q50 76 60 68" fill="none" stroke="#1b1b1f" stroke-width="3" stroke-linecap="round" />
    </svg>
  );
}
