// Reading one settings window, once the person allowed it: the windows that qualify for the
// setting the companion guides to, the one chosen, what was read there, and the end of the
// session; and the system's settings page for that setting.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { DestinationOpening, ExternalContextView, ExternalDestination, ObservationView } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';

interface Props {
  consent: boolean;
  actions: Actions;
}

const guides: ExternalDestination[] = ['displayScale', 'soundOutput'];

export function Reading({ consent, actions }: Props) {
  const t = useT();
  const idle = actions.busy === null;
  const [guide, setGuide] = useState<ExternalDestination>('displayScale');
  // The last answer about the session, and whether it answered an offer: only an offer's
  // empty list means that no window can be read.
  const [context, setContext] = useState<{ view: ExternalContextView; offered: boolean } | null>(null);
  const [observation, setObservation] = useState<ObservationView | null>(null);
  const [opening, setOpening] = useState<DestinationOpening | null>(null);
  const shown = (view: ExternalContextView, offered = false) => {
    setContext({ view, offered });
    setObservation(null);
  };
  // A withdrawn permission ends the session in the backend; nothing of it stays on the page.
  useEffect(() => {
    if (!consent) {
      setContext(null);
      setObservation(null);
    }
  }, [consent]);
  const offer = () =>
    actions.run('reading-offer', async () => shown(await invoke('companions_external_offer_windows', { guide }), true));
  const choose = (candidate: string) =>
    actions.run('reading-choose', async () => shown(await invoke('companions_external_choose_window', { guide, candidate })));
  const observe = (token: string) =>
    actions.run('reading-observe', async () => setObservation(await invoke('companions_external_observe', { guide, token })));
  const end = () => actions.run('reading-end', async () => shown(await invoke('companions_external_end_session')));
  const open = () =>
    actions.run('reading-open', async () => setOpening(await invoke('companions_external_open_destination', { destination: guide })));
  return (
    <section class="companions-reading" aria-labelledby="companions-reading-title">
      <h3 id="companions-reading-title">{t('companions.reading.title')}</h3>
      {!consent && <p class="workspace-note" role="note">{t('companions.reading.needsConsent')}</p>}
      <label class="companions-field">
        {t('companions.reading.guide')}
        <select data-reading="guide" value={guide} disabled={!idle}
          onChange={(event) => setGuide(event.currentTarget.value as ExternalDestination)}>
          {guides.map((entry) => <option key={entry} value={entry}>{t(`companions.guide.${entry}`)}</option>)}
        </select>
      </label>
      <div class="row">
        <button type="button" data-reading="offer" disabled={!idle || !consent} onClick={() => void offer()}>
          {t('companions.reading.offer')}
        </button>
        <button type="button" data-reading="open" disabled={!idle} onClick={() => void open()}>
          {t('companions.reading.open')}
        </button>
      </div>
      {opening && (
        <p role="status" data-opened={opening.opened}>
          {opening.opened ? t('companions.reading.opened') : opening.message}
        </p>
      )}
      {context && (
        <Context context={context.view} offered={context.offered} idle={idle} onChoose={choose} onObserve={observe} onEnd={end} />
      )}
      {observation && <Observation observation={observation} />}
    </section>
  );
}

function Context({ context, offered, idle, onChoose, onObserve, onEnd }: {
  context: ExternalContextView;
  offered: boolean;
  idle: boolean;
  onChoose: (candidate: string) => void;
  onObserve: (token: string) => void;
  onEnd: () => void;
}) {
  const t = useT();
  const { token } = context;
  const noneOpen = offered && token === null && context.candidates.length === 0;
  return (
    <div class="companions-context" data-session={token !== null}>
      {/* An offer that found nothing is said in the page's words, which name this system's settings. */}
      {noneOpen ? <p data-reading="none">{t('companions.reading.none')}</p>
        : context.notice && <p class="workspace-note" role="note">{context.notice}</p>}
      {token === null && context.candidates.length > 0 && (
        <ul class="companions-candidates">
          {context.candidates.map((candidate) => (
            <li key={candidate.candidateId}>
              <span>{candidate.caption}</span>
              <button type="button" data-candidate={candidate.candidateId} disabled={!idle} onClick={() => onChoose(candidate.candidateId)}>
                {t('companions.reading.choose')}
              </button>
            </li>
          ))}
        </ul>
      )}
      {token !== null && (
        <>
          <p>{t('companions.reading.chosen', { caption: context.windowCaption ?? '' })}</p>
          <div class="row">
            <button type="button" data-reading="observe" disabled={!idle} onClick={() => onObserve(token)}>
              {t('companions.reading.observe')}
            </button>
            <button type="button" data-reading="end" disabled={!idle} onClick={onEnd}>
              {t('companions.reading.end')}
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function Observation({ observation }: { observation: ObservationView }) {
  const t = useT();
  const { outcome } = observation;
  return (
    <div class="companions-observation" role="status" data-observed={outcome.kind}>
      {outcome.kind === 'identified' ? (
        <>
          <p>{t('companions.reading.identified', { control: t(`companions.control.${outcome.control.control}`) })}</p>
          <dl>
            {outcome.control.properties.map((property) => (
              <div key={property.name}>
                <dt>{property.name}</dt>
                <dd>
                  {property.value.kind === 'text' ? property.value.text
                    : property.value.kind === 'flag' ? t(property.value.flag ? 'companions.reading.yes' : 'companions.reading.no')
                      : `${property.value.x}, ${property.value.y}, ${property.value.width} × ${property.value.height}`}
                </dd>
              </div>
            ))}
          </dl>
        </>
      ) : (
        <p>{t('companions.reading.notIdentified')}</p>
      )}
      {observation.notice && <p class="workspace-note">{observation.notice}</p>}
    </div>
  );
}
