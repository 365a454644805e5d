// What other apps hand the agenda: a maintenance task the house offers is accepted into the
// agenda, where it becomes an all-day appointment.
import { invoke } from '../../bridge/commands';
import { useIntentInbox } from '../../shared/IntentInbox';
import { IntentInboxPanel } from '../../shared/IntentInboxPanel';
import type { Agenda } from './use-agenda';

export function Handoffs({ agenda, idle }: { agenda: Agenda; idle: boolean }) {
  const inbox = useIntentInbox('agenda');
  const accept = async (intentId: string) => {
    await agenda.change('accept-handoff', (revision) =>
      invoke('zelvo_intents_accept_in_agenda', { request: { intentId, revision, nowMs: Date.now() } }));
    await inbox.refresh();
  };
  return (
    <IntentInboxPanel offers={inbox.offers} error={inbox.error}
      onAccept={(offer) => idle && void accept(offer.intentId)} onDecline={(offer) => void inbox.decline(offer.intentId)} />
  );
}
