// A labelled on/off control of the camera tab; `name` marks it for tests and styles.
export interface SwitchProps {
  name: string;
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}

export function Switch({ name, label, checked, disabled = false, onChange }: SwitchProps) {
  return (
    <label class="cam-switch">
      <input type="checkbox" data-switch={name} checked={checked} disabled={disabled}
        onChange={(event) => onChange(event.currentTarget.checked)} />
      {label}
    </label>
  );
}
