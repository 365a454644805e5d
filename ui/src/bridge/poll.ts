// The one polling helper every page uses for status it is not told about: reads at an
// interval, backs off after failures (doubling up to a limit, back to the interval after a
// success), never overlaps two reads, and stops for good when stopped or when its signal
// aborts (the page or tab went away).
export interface PollOptions<T> {
  read: () => Promise<T>;
  onValue: (value: T) => void;
  onError?: (reason: unknown) => void;
  intervalMs: number;
  maxBackoffMs?: number;
  signal?: AbortSignal;
  // The timer; tests hand in their own.
  timer?: { set: (run: () => void, ms: number) => unknown; clear: (handle: unknown) => void };
}

const browserTimer = {
  set: (run: () => void, ms: number): unknown => setTimeout(run, ms),
  clear: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// Starts at once; answers the function that stops.
export function poll<T>(options: PollOptions<T>): () => void {
  const timer = options.timer ?? browserTimer;
  const maxBackoff = options.maxBackoffMs ?? options.intervalMs * 16;
  let delay = options.intervalMs;
  let stopped = false;
  let handle: unknown;
  const stop = () => {
    stopped = true;
    if (handle !== undefined) timer.clear(handle);
  };
  options.signal?.addEventListener('abort', stop, { once: true });
  const tick = async () => {
    handle = undefined;
    try {
      const value = await options.read();
      if (stopped) return;
      delay = options.intervalMs;
      options.onValue(value);
    } catch (reason) {
      if (stopped) return;
      delay = Math.min(delay * 2, maxBackoff);
      options.onError?.(reason);
    }
    if (!stopped) handle = timer.set(() => void tick(), delay);
  };
  if (options.signal?.aborted) stop();
  else void tick();
  return stop;
}
