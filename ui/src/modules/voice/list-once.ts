import { useEffect, useRef } from 'preact/hooks';
import type { Actions } from '../../shared/use-action';

// Runs `list` as the action `name` once, as soon as no other action runs: the page lists its
// devices by itself when shown, after whatever the person started first.
export function useListOnce(actions: Actions, name: string, list: () => Promise<void>) {
  const listed = useRef(false);
  useEffect(() => {
    if (listed.current || actions.busy !== null) return;
    listed.current = true;
    void actions.run(name, list);
  }, [actions.busy]);
}
