// The inbox of pending handoffs as a panel: what is offered, from which app, how many
// items, with accept (the page's own command) and decline.
import type { IntentOfferView } from '../bridge/contract';
import { usePlural, useT } from '../i18n';
import { ErrorText } from './Progress';

export interface IntentInboxPanelProps {
  offers: IntentOfferView[];
  error?: string | null;
  onAccept: (offer: IntentOfferView) => void;
  onDecline: (offer: IntentOfferView) => void;
}

export function IntentInboxPanel({ offers, error, onAccept, onDecline }: IntentInboxPanelProps) {
  const t = useT();
  const plural = usePlural();
  return (
    <section class="inbox" aria-label={t('inbox.title')}>
      <h3>{t('inbox.title')}</h3>
      <ErrorText text={error} />
      {offers.length === 0 ? (
        <p>{t('inbox.empty')}</p>
      ) : (
        <ul>
          {offers.map((offer) => (
            <li key={offer.intentId} data-intent={offer.intentId}>
              <span>{t('inbox.from', { name: offer.sourceName })}</span>
              <span>{plural('plan.items', offer.itemCount)}</span>
              <button type="button" onClick={() => onAccept(offer)}>{t('inbox.accept')}</button>
              <button type="button" onClick={() => onDecline(offer)}>{t('inbox.decline')}</button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
