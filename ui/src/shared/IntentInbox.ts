// The pending handoffs other apps offered to this one: read by polling
// `zelvo_intents_pending`; declining answers the backend, accepting is the page's own
// command (each app accepts in its own way).
import { useCallback, useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { IntentOfferView, IntentParty } from '../bridge/contract';
import { poll } from '../bridge/poll';

export interface IntentInbox {
  offers: IntentOfferView[];
  error: string | null;
  decline: (intentId: string) => Promise<void>;
  refresh: () => Promise<void>;
}

export const inboxPollMs = 5000;

export function useIntentInbox(party: IntentParty): IntentInbox {
  const [offers, setOffers] = useState<IntentOfferView[]>([]);
  const [error, setError] = useState<string | null>(null);
  const read = useCallback(() => invoke('zelvo_intents_pending', { request: { party } }), [party]);

  useEffect(() => {
    const controller = new AbortController();
    poll({
      read,
      intervalMs: inboxPollMs,
      signal: controller.signal,
      onValue: (value) => {
        setOffers(value);
        setError(null);
      },
      onError: (reason) => setError(failureText(reason)),
    });
    return () => controller.abort();
  }, [read]);

  const refresh = useCallback(async () => {
    try {
      setOffers(await read());
    } catch (reason) {
      setError(failureText(reason));
    }
  }, [read]);

  const decline = useCallback(
    async (intentId: string) => {
      try {
        await invoke('zelvo_intents_decline', { request: { intentId, party } });
      } catch (reason) {
        setError(failureText(reason));
      }
      await refresh();
    },
    [party, refresh],
  );

  return { offers, error, decline, refresh };
}
