// A labelled range input on a row of its own: the label, the track and the value (with its
// unit) each in a column of their own, so neighbouring sliders never run their texts together.
import { useId } from 'preact/hooks';
import { useFormat } from './format';

export interface SliderProps {
  label: string;
  min: number;
  max: number;
  step?: number;
  unit?: string;
  value: number;
  disabled?: boolean;
  onInput: (value: number) => void;
}

// As many decimals as the step has, so 0.05 steps read "1,05" and whole steps "3".
function decimalsOf(step: number): number {
  const [, fraction = ''] = String(step).split('.');
  return fraction.length;
}

export function Slider({ label, min, max, step = 1, unit, value, disabled, onInput }: SliderProps) {
  const id = useId();
  const format = useFormat();
  const shown = format.number(value, decimalsOf(step));
  return (
    <div class="slider">
      <label for={id}>{label}</label>
      <input id={id} type="range" min={min} max={max} step={step} value={value} disabled={disabled}
        onInput={(event) => onInput(Number(event.currentTarget.value))} />
      <output for={id}>{unit ? `${shown} ${unit}` : shown}</output>
    </div>
  );
}
