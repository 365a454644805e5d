// What other apps hand to backup: a folder the files app offers becomes the new plan's picked
// folders (the backend adopts it as the pick and answers its identifier); the data exports the
// house, the agenda and focus offer are declared, nothing read now, and listed as the backend
// answered them.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { DataExportAcceptReply, IntentOfferView, PickedItems } from '../../bridge/contract';
import { useT } from '../../i18n';
import { IntentInboxPanel } from '../../shared/IntentInboxPanel';
import { useIntentInbox } from '../../shared/IntentInbox';
import type { Actions } from '../../shared/use-action';

export interface HandoffsProps {
  actions: Actions;
  onSources: (picked: PickedItems) => void;
}

export function Handoffs({ actions, onSources }: HandoffsProps) {
  const t = useT();
  const inbox = useIntentInbox('backup');
  const [declared, setDeclared] = useState<DataExportAcceptReply[]>([]);
  const accept = (offer: IntentOfferView) =>
    void actions.run('accept-handoff', async () => {
      if (offer.payload === 'reference') {
        const reply = await invoke('zelvo_intents_accept_data_export', { request: { intentId: offer.intentId } });
        setDeclared((current) => [...current, reply]);
      } else {
        const accepted = await invoke('zelvo_intents_accept_handles', { request: { intentId: offer.intentId, party: 'backup' } });
        onSources({ revision: accepted.revision, tokens: accepted.tokens, labels: accepted.labels });
      }
      await inbox.refresh();
    });
  return (
    <div class="backup-handoffs" data-backup="handoffs">
      <IntentInboxPanel offers={inbox.offers} error={inbox.error} onAccept={accept} onDecline={(offer) => void inbox.decline(offer.intentId)} />
      {declared.length > 0 && (
        <section data-backup="declared-exports" aria-label={t('backup.handoffs.declared')}>
          <h4>{t('backup.handoffs.declared')}</h4>
          {declared.map((reply) => (
            <div key={reply.intentId} data-intent={reply.intentId}>
              <p class="workspace-note">{reply.notice}</p>
              <ul>
                {reply.sources.map((source) => (
                  <li key={`${source.origin}-${source.originId}`} data-export={source.originId}>
                    {t('backup.handoffs.export', { label: source.label, detail: source.detail, schema: source.schemaVersion, revision: source.originRevision })}
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </section>
      )}
    </div>
  );
}
