// What other apps hand to the house: a picture the editor saved, say, to attach to the item
// shown. Accepting gives the house handles to the files, whose attachment is then planned and
// confirmed as any other document's.
import { invoke } from '../../bridge/commands';
import type { IntentOfferView } from '../../bridge/contract';
import { useT } from '../../i18n';
import { IntentInboxPanel } from '../../shared/IntentInboxPanel';
import { useIntentInbox } from '../../shared/IntentInbox';
import type { ShowNotice } from '../../shared/Toasts';
import { useAttachmentPlan } from './Documents';
import type { House } from './use-house';

export function Inbox({ house, showNotice }: { house: House; showNotice: ShowNotice }) {
  const t = useT();
  const inbox = useIntentInbox('house');
  const attachment = useAttachmentPlan(house);
  const itemId = house.detail?.item.id ?? null;
  const accept = (offer: IntentOfferView) =>
    void house.actions.run('accept', async () => {
      if (itemId === null) throw new Error(t('house.inbox.chooseItem'));
      const accepted = await invoke('zelvo_intents_accept_handles', { request: { intentId: offer.intentId, party: 'house' } });
      showNotice(accepted.notice);
      await inbox.refresh();
      return accepted;
    }).then((accepted) => {
      if (accepted && itemId !== null) void attachment.start(itemId, accepted.tokens, 'photo', 'internal_copy');
    });
  return (
    <div class="house-inbox">
      <IntentInboxPanel offers={inbox.offers} error={inbox.error} onAccept={accept} onDecline={(offer) => void inbox.decline(offer.intentId)} />
      {attachment.recorded}
      {attachment.dialog}
    </div>
  );
}
