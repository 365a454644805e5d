// What the agenda hands the focus app: an appointment to prepare a session for, accepted into
// the preparation the person chooses, which then shows the appointment as its origin.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import { useT } from '../../i18n';
import { useIntentInbox } from '../../shared/IntentInbox';
import { IntentInboxPanel } from '../../shared/IntentInboxPanel';
import type { Focus } from './use-focus';

export function Handoffs({ focus }: { focus: Focus }) {
  const t = useT();
  const inbox = useIntentInbox('focus');
  const preparations = focus.preparations?.preparations ?? [];
  const [into, setInto] = useState('');
  const target = preparations.find((preparation) => String(preparation.id) === into) ?? preparations[0] ?? null;
  const accept = async (intentId: string) => {
    if (!target) return;
    await focus.change('accept-handoff', () =>
      invoke('zelvo_intents_accept_in_focus', { request: { intentId, revision: focus.preparations?.revision ?? 0, preparationId: target.id } }));
    await inbox.refresh();
  };
  return (
    <div class="focus-handoffs">
      {inbox.offers.length > 0 && (preparations.length === 0 ? (
        <p class="workspace-note" data-focus="handoff-needs-preparation">{t('focus.handoffs.needsPreparation')}</p>
      ) : (
        <label>{t('focus.handoffs.into')}
          <select data-focus="handoff-into" value={target ? String(target.id) : ''} onChange={(event) => setInto(event.currentTarget.value)}>
            {preparations.map((preparation) => <option key={preparation.id} value={String(preparation.id)}>{preparation.goal}</option>)}
          </select>
        </label>
      ))}
      <IntentInboxPanel offers={inbox.offers} error={inbox.error}
        onAccept={(offer) => focus.actions.busy === null && void accept(offer.intentId)} onDecline={(offer) => void inbox.decline(offer.intentId)} />
    </div>
  );
}
