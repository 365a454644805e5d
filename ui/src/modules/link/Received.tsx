// What reached this computer through the link: the unfinished transfers (abandoning one
// deletes its partial file), the files received whole, saved into the receive folder after
// the plan dialog shows each name as it will be saved and what is blocked, and passed to the
// editor. With no phone transport here these lists stay empty; the page only shows them.
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { LinkReceivedFile, LinkSavePlan, PlanRunReport } from '../../bridge/contract';
import { I18nContext, later, useT } from '../../i18n';
import { DataTable, type Selection } from '../../shared/DataTable';
import { formatSize, useFormat } from '../../shared/format';
import { PlanConfirmDialog, planItems } from '../../shared/PlanConfirmDialog';
import type { ShowNotice } from '../../shared/Toasts';
import type { LinkPageState } from './use-link';

// A save plan in the plan dialog; confirming runs it with the plan's own revision, and what
// did not save is told as the link said it.
export function SaveDialog({ link, plan, title, confirm, onClose, showNotice }: {
  link: LinkPageState;
  plan: LinkSavePlan;
  title: string;
  confirm: (request: { planId: number; revision: number }) => Promise<PlanRunReport>;
  onClose: () => void;
  showNotice: ShowNotice;
}) {
  const t = useT();
  const format = useFormat();
  const run = async () => {
    const report = await confirm({ planId: plan.plan.id, revision: plan.plan.revision });
    onClose();
    showNotice(later('link.save.done', { count: report.items.filter((item) => item.outcome === 'done').length }));
    for (const item of report.items) if (item.message) showNotice(`${item.label}: ${item.message}`);
    await link.refresh();
  };
  const discard = () => {
    onClose();
    void link.change('discard', () => invoke('zelvo_link_discard_save', { request: { planId: plan.plan.id } }));
  };
  return (
    <PlanConfirmDialog
      plan={{
        title,
        items: planItems(plan.plan, format.size),
        totals: [
          { label: t('link.save.count'), value: String(plan.actionableCount) },
          { label: t('link.save.blocked'), value: String(plan.blockedCount) },
          { label: t('link.save.total'), value: format.size(plan.totalBytes) },
        ],
        warnings: plan.irreversible ? [t('link.save.irreversible')] : [],
      }}
      onConfirm={run}
      onCancel={discard}
    />
  );
}

export function Received({ link, showNotice }: { link: LinkPageState; showNotice: ShowNotice }) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const [selection, setSelection] = useState<Selection>({ keys: new Set(), anchor: null });
  const [plan, setPlan] = useState<LinkSavePlan | null>(null);
  const idle = link.actions.busy === null;
  const transfers = link.overview?.transfers ?? { complete: [], incomplete: [] };
  const chosen = transfers.complete.filter((file) => selection.keys.has(String(file.transferId))).map((file) => file.transferId);
  const planSave = () =>
    void link.change('plan-save', async () => setPlan(await invoke('zelvo_link_plan_save', { request: { transferIds: chosen } })));
  const forward = (file: LinkReceivedFile) =>
    void link.change('forward', () => invoke('zelvo_link_forward_photo', { request: { transferId: file.transferId, target: 'editor_pdf' } }));
  const abandon = (transferId: number) =>
    void link.change('abandon', async () => {
      await invoke('zelvo_link_abandon_transfer', { request: { transferId } });
      showNotice(later('link.transfers.abandoned'));
    });
  return (
    <section class="link-received" aria-labelledby="link-received-title">
      <h3 id="link-received-title">{t('link.transfers.title')}</h3>
      {transfers.incomplete.length === 0 ? (
        <p class="state" data-link="no-transfers">{t('link.transfers.none')}</p>
      ) : (
        <ul>
          {transfers.incomplete.map((transfer) => (
            <li key={transfer.transferId} data-link-transfer={transfer.transferId}>
              {transfer.name} · {t('link.transfers.progress', { received: formatSize(transfer.receivedBytes, locale), declared: formatSize(transfer.declaredBytes, locale) })}
              {' '}<button type="button" data-link="abandon" disabled={!idle} onClick={() => abandon(transfer.transferId)}>{t('link.transfers.abandon')}</button>
              {transfer.notice && <p class="workspace-note">{transfer.notice}</p>}
            </li>
          ))}
        </ul>
      )}
      <h3>{t('link.received.title')}</h3>
      <DataTable<LinkReceivedFile>
        label={t('link.received.title')}
        rows={transfers.complete}
        rowKey={(file) => String(file.transferId)}
        rowLabel={(file) => file.name}
        selection={selection}
        onSelectionChange={setSelection}
        empty={t('link.received.none')}
        columns={[
          { id: 'name', label: t('link.received.name'), value: (file) => file.name,
            render: (file) => <span data-link-received={file.name}>{file.name}{file.risky && <span class="workspace-note"> · {t('link.received.risky')}</span>}</span> },
          { id: 'size', label: t('link.received.size'), value: (file) => file.bytes, numeric: true, render: (file) => formatSize(file.bytes, locale) },
          { id: 'forward', label: t('link.received.forward'), value: () => null, sortable: false, render: (file) => (
            <button type="button" data-link="forward" disabled={!idle} onClick={() => forward(file)}>{t('link.received.forward')}</button>
          ) },
        ]}
      />
      {transfers.complete.length > 0 && (
        <button type="button" class="primary" data-link="plan-save" disabled={!idle || chosen.length === 0} onClick={planSave}>{t('link.received.save')}</button>
      )}
      {plan && (
        <SaveDialog link={link} plan={plan} title={t('link.save.title')} showNotice={showNotice} onClose={() => setPlan(null)}
          confirm={(request) => invoke('zelvo_link_confirm_save', { request })} />
      )}
    </section>
  );
}
