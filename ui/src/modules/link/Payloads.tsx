// Texts, links and photos a phone sent besides files, each with its one-line preview: an
// action answers its fixed text, a payload is forgotten or saved as a file of a name the
// person gives (planned and confirmed in the plan dialog), and the handoffs recorded for
// other apps are listed. The link copies and opens nothing: those two actions answer with
// its refusal, shown as the page's error.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { LinkReceivedPayload, LinkSavePlan } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { ShowNotice } from '../../shared/Toasts';
import { SaveDialog } from './Received';
import type { LinkPageState } from './use-link';

const actions = ['save', 'copy', 'open'] as const;

export function Payloads({ link, showNotice }: { link: LinkPageState; showNotice: ShowNotice }) {
  const t = useT();
  const [plan, setPlan] = useState<LinkSavePlan | null>(null);
  const payloads = link.overview?.payloads ?? [];
  return (
    <section class="link-payloads" aria-labelledby="link-payloads-title">
      <h3 id="link-payloads-title">{t('link.payloads.title')}</h3>
      {payloads.length === 0 ? (
        <p class="state" data-link="no-payloads">{t('link.payloads.none')}</p>
      ) : (
        <ul>{payloads.map((payload) => <PayloadRow key={payload.payloadId} link={link} payload={payload} onPlan={setPlan} />)}</ul>
      )}
      {plan && (
        <SaveDialog link={link} plan={plan} title={t('link.save.payloadTitle')} showNotice={showNotice} onClose={() => setPlan(null)}
          confirm={(request) => invoke('zelvo_link_confirm_save_payload', { request })} />
      )}
      <Handoffs link={link} />
    </section>
  );
}

function PayloadRow({ link, payload, onPlan }: { link: LinkPageState; payload: LinkReceivedPayload; onPlan: (plan: LinkSavePlan) => void }) {
  const t = useT();
  const [fileName, setFileName] = useState('');
  const idle = link.actions.busy === null;
  const payloadId = payload.payloadId;
  return (
    <li data-link-payload={payloadId}>
      <strong>{t(`link.payloads.kind.${payload.kind}`)}</strong> · {payload.preview}
      {payload.acted && <> · {t('link.payloads.acted')}</>}
      <div class="row">
        {actions.map((action) => (
          <button key={action} type="button" data-payload-action={action} disabled={!idle}
            onClick={() => void link.change('payload-action', () => invoke('zelvo_link_payload_action', { request: { payloadId, action } }))}>
            {t(`link.payloads.${action}`)}
          </button>
        ))}
        <button type="button" data-link="forget-payload" disabled={!idle}
          onClick={() => void link.change('forget-payload', () => invoke('zelvo_link_forget_payload', { request: { payloadId } }))}>
          {t('link.payloads.forget')}
        </button>
        <label>{t('link.payloads.fileName')}<input data-link="payload-file" value={fileName} onInput={(event) => setFileName(event.currentTarget.value)} /></label>
        <button type="button" data-link="plan-payload" disabled={!idle || fileName.trim() === ''}
          onClick={() => void link.change('plan-payload', async () => onPlan(await invoke('zelvo_link_plan_save_payload', { request: { payloadId, fileName: fileName.trim() } })))}>
          {t('link.payloads.saveFile')}
        </button>
      </div>
    </li>
  );
}

function Handoffs({ link }: { link: LinkPageState }) {
  const t = useT();
  return (
    <div class="link-handoffs">
      <h4>{t('link.handoffs.title')}</h4>
      {link.handoffs.length === 0 ? (
        <p class="state" data-link="no-handoffs">{t('link.handoffs.none')}</p>
      ) : (
        <ul>
          {link.handoffs.map((ticket) => (
            <li key={ticket.ticketId} data-link-handoff={ticket.ticketId}>{ticket.name}{ticket.blocker && <> · {ticket.blocker}</>}</li>
          ))}
        </ul>
      )}
    </div>
  );
}
