// A page's user actions: one runs at a time, the page knows which (to disable its buttons and
// show progress), and a failure leaves the backend's one text to show as it came.
import { useCallback, useContext, useEffect, useRef, useState } from 'preact/hooks';
import { failureText } from '../bridge/commands';
import { poll } from '../bridge/poll';
import { I18nContext } from '../i18n';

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

// Runs `work` as the page action `name` and then `read`, whether the work succeeded or not, so
// the page shows what the backend holds after every change; answers the work's value.
export function useChangeThenRead(actions: Actions, read: () => Promise<void>) {
  return useCallback(
    <T,>(name: string, work: () => Promise<T>) =>
      actions.run(name, async () => {
        try {
          return await work();
        } finally {
          await read();
        }
      }),
    [actions.run, read],
  );
}

// Reads a status while the page is shown, at the interval `intervalMs` gives for the last
// value; the last value and the last read's failure text. Reading a status starts no work.
// `setValue` shows a status a command answered; a read that was under way by then is dropped
// when it lands, so an older status never replaces the newer one.
export function useStatusPoll<T>(read: () => Promise<T>, intervalMs: (last: T | null) => number) {
  const [value, setShown] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reader = useRef(read);
  reader.current = read;
  const generation = useRef(0);
  const interval = intervalMs(value);
  const setValue = useCallback((next: T) => {
    generation.current += 1;
    setShown(next);
  }, []);
  useEffect(() => {
    const controller = new AbortController();
    poll({
      read: async () => ({ started: generation.current, next: await reader.current() }),
      // Judged when it is shown, not when it came: a command's answer may be shown in between.
      onValue: ({ started, next }) => {
        if (started !== generation.current) return;
        setShown(next);
        setError(null);
      },
      onError: (reason) => setError(failureText(reason)),
      intervalMs: interval,
      signal: controller.signal,
    });
    return () => controller.abort();
  }, [interval]);
  // The backend words what it answers in the language it speaks: a switch reads again at once,
  // so the words shown follow the page's language instead of waiting for the next poll.
  const { locale } = useContext(I18nContext);
  const readIn = useRef(locale);
  useEffect(() => {
    if (readIn.current === locale) return;
    readIn.current = locale;
    const started = generation.current;
    reader.current().then((next) => {
      if (started !== generation.current) return;
      setShown(next);
      setError(null);
    }, (reason) => setError(failureText(reason)));
  }, [locale]);
  return { value, setValue, error };
}
