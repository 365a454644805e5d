// A backend state a page reads once and then follows through its event. An event that lands
// before the reading is newer than it, so the reading never replaces it.
import { useEffect, useState } from 'preact/hooks';
import { failureText } from '../bridge/commands';
import { listen, type EventName, type EventPayloads } from '../bridge/events';

export function useEventState<E extends EventName>(name: E, read: () => Promise<EventPayloads[E]>) {
  const [value, setValue] = useState<EventPayloads[E] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    const stop = listen(name, (next) => current && setValue(next));
    read().then(
      (next) => current && setValue((shown) => shown ?? next),
      (reason) => current && setError(failureText(reason)),
    );
    return () => {
      current = false;
      void stop.then((unlisten) => unlisten());
    };
    // One reading for the life of the view: `read` is the same call at every render.
  }, [name]);
  return { value, setValue, error };
}
