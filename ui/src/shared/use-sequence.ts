// Runs a component's calls one after the other: each starts once the one before it settled,
// so a call that names a revision sees the revision the one before it left.
import { useCallback, useRef } from 'preact/hooks';

export type Sequence = <T>(task: () => Promise<T>) => Promise<T>;

export function useSequence(): Sequence {
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  return useCallback(<T>(task: () => Promise<T>) => {
    const next = queue.current.then(task, task);
    queue.current = next;
    return next;
  }, []);
}
