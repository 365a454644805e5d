// The overlays open over the page (dialogs and menus). What the engine draws above the page,
// the browser's tab views, cannot be covered by them and must give way while any is open:
// every overlay counts itself with `useOverlay`, and such a view follows `useOverlaysOpen`.
import { useEffect, useState } from 'preact/hooks';

let count = 0;
const listeners = new Set<(open: boolean) => void>();

function change(by: 1 | -1): void {
  const was = count > 0;
  count += by;
  if (was !== count > 0) listeners.forEach((listener) => listener(count > 0));
}

// Counts the calling overlay open while it is mounted.
export function useOverlay(): void {
  useEffect(() => {
    change(1);
    return () => change(-1);
  }, []);
}

// Whether any overlay is open, following each change.
export function useOverlaysOpen(): boolean {
  const [open, setOpen] = useState(count > 0);
  useEffect(() => {
    listeners.add(setOpen);
    setOpen(count > 0);
    return () => void listeners.delete(setOpen);
  }, []);
  return open;
}
