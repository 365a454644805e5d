// A time in a video as hh:mm:ss.mmm: typed (taken on Enter or when the field is left), or
// stepped with the keys (arrows a frame, Page Up and Page Down a second; in a lossless cut
// the next keyframe) or with the buttons beside it.
import { useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { useT } from '../../i18n';
import { ControlIcon } from '../../shared/icons';
import { formatTimecode, parseTimecode, stepTime, timeFieldKeys, type TimeStep } from './model';

export interface TimeFieldProps {
  id: string;                  // names the field for tests and labels
  label: string;
  value: number;
  video: { frameMs: number; durationMs: number; keyframesMs?: number[] };
  onChange: (ms: number) => void;
}

export function TimeField({ id, label, value, video, onChange }: TimeFieldProps) {
  const t = useT();
  const [typed, setTyped] = useState<string | null>(null);
  const typedMs = typed === null ? null : parseTimecode(typed);
  const step = (direction: 1 | -1, size: TimeStep) => {
    setTyped(null);
    onChange(stepTime(value, direction, size, video));
  };
  // The field's own text: a key may come before the page has drawn what was typed.
  const take = (text: string) => {
    const ms = parseTimecode(text);
    if (ms !== null && text !== formatTimecode(value)) onChange(Math.min(video.durationMs, ms));
    setTyped(null);
  };
  const keyDown = (event: JSX.TargetedKeyboardEvent<HTMLInputElement>) => {
    const stepOf = timeFieldKeys[event.key];
    if (stepOf) {
      event.preventDefault();
      step(...stepOf);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      take(event.currentTarget.value);
    } else if (event.key === 'Escape' && typed !== null) {
      event.preventDefault();
      event.stopPropagation();
      setTyped(null);
    }
  };
  return (
    <span class="time-field" data-time-field={id}>
      <label>
        {label}
        <input inputMode="decimal" spellcheck={false} data-media={`${id}-time`} value={typed ?? formatTimecode(value)}
          aria-invalid={typed !== null && typedMs === null} title={t('media.time.keys')}
          onInput={(event) => setTyped(event.currentTarget.value)} onBlur={(event) => take(event.currentTarget.value)} onKeyDown={keyDown} />
      </label>
      <button type="button" class="icon" aria-label={t('media.time.back')} onClick={() => step(-1, 'frame')}><ControlIcon name="left" /></button>
      <button type="button" class="icon" aria-label={t('media.time.forward')} onClick={() => step(1, 'frame')}><ControlIcon name="right" /></button>
    </span>
  );
}
