// A page's user actions: one runs at a time, the page knows which (to disable its buttons and
// show progress), and a failure leaves the backend's one text to show as it came.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText } from '../bridge/commands';
import { poll } from '../bridge/poll';

export interface Actions {
  busy: string | null;
  error: string | null;
  // Runs `work` under `name`; answers its value, or undefined when it failed or another runs.
  run: <T>(name: string, work: () => Promise<T>) => Promise<T | undefined>;
}

export function useActions(): Actions {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const run = useCallback(async <T,>(name: string, work: () => Promise<T>): Promise<T | undefined> => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(name);
    setError(null);
    try {
      return await work();
    } catch (reason) {
      setError(failureText(reason));
      return undefined;
    } finally {
      running.current = false;
      setBusy(null);
    }
  }, []);
  return { busy, error, run };
}

// Reads a status while the page is shown (and `enabled`), at `intervalMs`; the last value and
// the last read's failure text. Reading a status starts no work.
export function useStatusPoll<T>(read: () => Promise<T>, intervalMs: number, enabled = true) {
  const [value, setValue] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reader = useRef(read);
  reader.current = read;
  useEffect(() => {
    if (!enabled) return;
    const controller = new AbortController();
    poll({
      read: () => reader.current(),
      onValue: (next) => {
        setValue(next);
        setError(null);
      },
      onError: (reason) => setError(failureText(reason)),
      intervalMs,
      signal: controller.signal,
    });
    return () => controller.abort();
  }, [intervalMs, enabled]);
  return { value, setValue, error };
}
