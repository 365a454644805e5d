// A backend state a page reads once and then follows through its event. An event that lands
// before the reading is newer than it, so the reading never replaces it. A state that carries
// a revision (`revisionOf`) is shown only when it is not older than the one shown: events and
// command answers from different threads may arrive out of order.
import { useEffect, useState } from 'preact/hooks';
import { failureText } from '../bridge/commands';
import { listen, type EventName, type EventPayloads } from '../bridge/events';

export function useEventState<E extends EventName>(
  name: E,
  read: () => Promise<EventPayloads[E]>,
  revisionOf?: (value: EventPayloads[E]) => number,
) {
  type Value = EventPayloads[E];
  const [value, setShown] = useState<Value | null>(null);
  const [error, setError] = useState<string | null>(null);
  const setValue = (next: Value) =>
    setShown((shown) => (shown !== null && revisionOf && revisionOf(next) < revisionOf(shown) ? shown : next));
  useEffect(() => {
    let current = true;
    const stop = listen(name, (next) => current && setValue(next));
    read().then(
      (next) => current && setShown((shown) => shown ?? next),
      (reason) => current && setError(failureText(reason)),
    );
    return () => {
      current = false;
      void stop.then((unlisten) => unlisten());
    };
    // One reading for the life of the view: `read` and `revisionOf` are the same at every render.
  }, [name]);
  return { value, setValue, error };
}
