// The work the pages show in progress, named as each page's progress names it ("A copiar
// «Casa»", a download's file name): the shell names it when the window closes while it runs.
// A page kept mounted while another shows still counts.
import { useEffect, useState } from 'preact/hooks';

const shown = new Map<number, string>();
const listeners = new Set<() => void>();
let nextId = 1;

function changed() {
  for (const listener of listeners) listener();
}

// Counts `label` as work shown in progress while the calling component is mounted and `listed`.
export function useShownWork(label: string, listed: boolean): void {
  useEffect(() => {
    if (!listed) return;
    const id = nextId++;
    shown.set(id, label);
    changed();
    return () => {
      shown.delete(id);
      changed();
    };
  }, [label, listed]);
}

// The labels of the work shown in progress now, in the order it began, kept up to date.
export function useWorkShown(): string[] {
  const [labels, setLabels] = useState(() => [...shown.values()]);
  useEffect(() => {
    const listener = () => setLabels([...shown.values()]);
    listeners.add(listener);
    listener();
    return () => void listeners.delete(listener);
  }, []);
  return labels;
}
