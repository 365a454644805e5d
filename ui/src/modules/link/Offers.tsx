// Offering files: picked in the system's file dialog (the page holds handle tokens and the
// names the link gives, never a path), offered to a paired device of an open session; what was
// offered is said with the language's counts and sizes, and each offer's state is read again
// or the offer cancelled.
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { LinkTransferOffer } from '../../bridge/contract';
import { I18nContext, laterPlural, usePlural, useT, useWritten, type ShownText } from '../../i18n';
import { formatSize } from '../../shared/format';
import { HandleChooser, type HandleSelection } from '../../shared/HandleChooser';
import type { LinkPageState } from './use-link';

// Every paired device of the open sessions, as "session/device" choices.
export function deviceChoices(link: LinkPageState) {
  return (link.overview?.sessions ?? []).flatMap((session) =>
    session.devices.map((device) => ({ key: `${session.sessionId}/${device.deviceId}`, sessionId: session.sessionId, deviceId: device.deviceId, name: device.displayName })));
}

export function Offers({ link }: { link: LinkPageState }) {
  const t = useT();
  const [selection, setSelection] = useState<HandleSelection | null>(null);
  const [chosen, setChosen] = useState('');
  const write = useWritten();
  const [review, setReview] = useState<ShownText | null>(null);
  const idle = link.actions.busy === null;
  const devices = deviceChoices(link);
  const target = devices.find((device) => device.key === chosen) ?? devices[0];
  const pick = async () => {
    const picked = await invoke('zelvo_link_pick_files', { request: {} });
    return picked.tokens.length === 0 ? null : picked;
  };
  const offer = () =>
    void link.change('offer', async () => {
      if (!target || !selection) return;
      const answer = await invoke('zelvo_link_offer_files', {
        request: { sessionId: target.sessionId, deviceId: target.deviceId, fileTokens: selection.tokens, revision: selection.revision },
      });
      const { items, totalBytes } = answer.offer;
      setReview({ write: (i18n) => laterPlural('link.offers.made', items.length, { size: formatSize(totalBytes, i18n.locale), device: target.name }).write(i18n) });
      link.showOffer(answer.offer);
      setSelection(null);
    });
  return (
    <section class="link-offers" aria-labelledby="link-offers-title">
      <h3 id="link-offers-title">{t('link.offers.title')}</h3>
      {devices.length === 0 ? (
        <p class="state" data-link="no-device">{t('link.offers.noDevice')}</p>
      ) : (
        <div class="row">
          <label>{t('link.offers.device')}
            <select data-link="offer-device" value={target?.key} onChange={(event) => setChosen(event.currentTarget.value)}>
              {devices.map((device) => <option key={device.key} value={device.key}>{device.name}</option>)}
            </select>
          </label>
          <HandleChooser pick={pick} selection={selection} onChosen={setSelection} />
          <button type="button" class="primary" data-link="offer" disabled={!idle || !selection} onClick={offer}>{t('link.offers.run')}</button>
        </div>
      )}
      {review && <p data-link="review">{write(review)}</p>}
      {link.offers.length > 0 && (
        <ul class="link-offer-list">{link.offers.map((each) => <OfferRow key={each.offerId} link={link} offer={each} />)}</ul>
      )}
    </section>
  );
}

function OfferRow({ link, offer }: { link: LinkPageState; offer: LinkTransferOffer }) {
  const t = useT();
  const plural = usePlural();
  const { locale } = useContext(I18nContext);
  const idle = link.actions.busy === null;
  const request = { request: { offerId: offer.offerId } };
  return (
    <li data-link-offer={offer.offerId} data-state={offer.state}>
      {offer.items.map((item) => item.name).join(', ')} · {plural('link.offers.items', offer.items.length, { size: formatSize(offer.totalBytes, locale) })}
      {' · '}<span data-link="offer-state">{t('link.offers.state', { state: t(`link.state.${offer.state}`) })}</span>{' '}
      <button type="button" data-link="offer-update" disabled={!idle}
        onClick={() => void link.change('offer-state', async () => link.showOffer(await invoke('zelvo_link_offer_state', request)))}>
        {t('link.offers.update')}
      </button>
      {offer.state === 'offered' && (
        <button type="button" data-link="offer-cancel" disabled={!idle}
          onClick={() => void link.change('offer-cancel', async () => link.showOffer(await invoke('zelvo_link_cancel_offer', request)))}>
          {t('link.offers.cancel')}
        </button>
      )}
      {/* An offer has no lifetime of its own: it waits for the phone until it is cancelled. */}
      {offer.state === 'offered' && <p class="workspace-note" data-link="offer-waiting">{t('link.offers.waiting')}</p>}
    </li>
  );
}
