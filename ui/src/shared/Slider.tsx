// A labelled range input that shows its value (and unit).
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

export function Slider({ label, min, max, step = 1, unit, value, disabled, onInput }: SliderProps) {
  return (
    <label class="slider">
      {label}
      <input type="range" min={min} max={max} step={step} value={value} disabled={disabled}
        onInput={(event) => onInput(Number(event.currentTarget.value))} />
      <output>{unit ? `${value} ${unit}` : String(value)}</output>
    </label>
  );
}
