// The inventory leaving and coming back: an export into a chosen folder, structured (to import
// again) or readable, with what to leave out, planned and confirmed; the import of an exchange
// document chosen in the hub's dialog, with what it added and updated; and the inventory's data offered to the backup.
import { useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { ExportExclusions, ExportFormat, ImportReport, Plan, PlanRunReport } from '../../bridge/contract';
import { plural, useT, type TextKey } from '../../i18n';
import { useFormat } from '../../shared/format';
import { HandleChooser, type HandleSelection } from '../../shared/HandleChooser';
import { PlanConfirmDialog, planItems } from '../../shared/PlanConfirmDialog';
import { ReservedLine } from '../../shared/Progress';
import type { ShowNotice } from '../../shared/Toasts';
import { RadioChoice } from './Dialogs';
import { snapshotOf, type House } from './use-house';

const formats: ExportFormat[] = ['readable', 'structured'];
const exclusions = ['prices', 'serialNumbers', 'contacts', 'privateDocuments'] as const;
type Exclusion = (typeof exclusions)[number];

const reportCounts: (keyof Omit<ImportReport, 'preservedBecauseExcluded'>)[] = [
  'itemsAdded', 'itemsUpdated', 'attachmentsAdded', 'attachmentsUpdated', 'tasksAdded', 'tasksUpdated', 'historyAdded',
  'repairsAdded', 'contactsAdded', 'loansAdded', 'movingListsAdded',
];

function Export({ house }: { house: House }) {
  const t = useT();
  const format = useFormat();
  const [folder, setFolder] = useState<HandleSelection | null>(null);
  const [kind, setKind] = useState<ExportFormat>('readable');
  const [left, setLeft] = useState<Record<Exclusion, boolean>>({ prices: false, serialNumbers: false, contacts: false, privateDocuments: false });
  const [plan, setPlan] = useState<Plan | null>(null);
  const [report, setReport] = useState<PlanRunReport | null>(null);
  const pick = async () => {
    const picked = await invoke('zelvo_house_pick_export_folder');
    return picked.tokens.length > 0 ? picked : null;
  };
  const planExport = () =>
    house.change('plan-export', async (revision) => {
      if (!folder) return;
      setReport(null);
      const chosen: ExportExclusions = { ...left };
      setPlan(await invoke('zelvo_house_plan_export', {
        request: { revision, itemId: null, format: kind, exclusions: chosen, destinationToken: folder.tokens[0] ?? '' },
      }));
    });
  const confirm = async (shown: Plan) => {
    setReport(await invoke('zelvo_house_confirm_export', { request: { planId: shown.id, planRevision: shown.revision } }));
    setPlan(null);
  };
  return (
    <div class="house-export" data-house="export">
      <h4>{t('house.export.title')}</h4>
      <HandleChooser pick={pick} selection={folder} onChosen={setFolder} />
      <RadioChoice legend={t('house.export.format')} name="house-export-format" value={kind} onChange={setKind}
        options={formats.map((each) => ({ value: each, label: t(`house.export.format.${each}`) }))} />
      <fieldset>
        <legend>{t('house.export.leaveOut')}</legend>
        {exclusions.map((each) => (
          <label key={each} class="house-choice">
            <input type="checkbox" data-export-exclude={each} checked={left[each]} onChange={(event) => setLeft({ ...left, [each]: event.currentTarget.checked })} />
            {t(`house.export.exclude.${each}`)}
          </label>
        ))}
      </fieldset>
      <button type="button" class="primary" data-house="plan-export" disabled={!folder || house.actions.busy !== null} onClick={() => void planExport()}>
        {t('house.export.plan')}
      </button>
      {report && (
        <ul data-house="export-report">
          {report.items.map((item) => (
            <li key={item.itemId} data-outcome={item.outcome}>
              {t(`house.outcome.${item.outcome}`, { name: item.label })}
              {item.message && <span> · {item.message}</span>}
            </li>
          ))}
        </ul>
      )}
      {plan && (
        <PlanConfirmDialog plan={{ title: t('house.export.planTitle'), items: planItems(plan, format.size), totals: [] }}
          onConfirm={() => confirm(plan)} onCancel={() => setPlan(null)} />
      )}
    </div>
  );
}

function Import({ house }: { house: House }) {
  const t = useT();
  const [chosen, setChosen] = useState<HandleSelection | null>(null);
  const [report, setReport] = useState<ImportReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const pick = async () => {
    const picked = await invoke('zelvo_house_pick_documents');
    return picked.tokens.length > 0 ? picked : null;
  };
  // The document is chosen in the hub's own dialog and read by the backend: the page holds its
  // name and a handle, never a path. A refusal stands beside the button that asked.
  const read = () =>
    house.actions.run('import', async () => {
      const documentToken = chosen?.tokens[0];
      if (!documentToken) return;
      setReport(null);
      setError(null);
      try {
        const done = await house.submit(
          (revision) => invoke('zelvo_house_import_picked', { request: { revision, documentToken } }), snapshotOf);
        setReport(done.report);
      } catch (reason) {
        setError(failureText(reason));
      }
    });
  return (
    <div class="house-import" data-house="import">
      <h4>{t('house.import.title')}</h4>
      <p class="workspace-note">{t('house.import.choose')}</p>
      <HandleChooser pick={pick} selection={chosen} onChosen={setChosen} />
      <div class="row">
        <button type="button" class="primary" data-house="import-run" disabled={!chosen || house.actions.busy !== null}
          onClick={() => void read()}>
          {t('house.import.run')}
        </button>
        <ReservedLine text={error} error data-house="import-refusal" />
      </div>
      {report && (
        <dl class="house-facts" data-house="import-report">
          {reportCounts.map((count) => (
            <div key={count}>
              <dt>{t(`house.import.${count}` as TextKey)}</dt>
              <dd>{report[count]}</dd>
            </div>
          ))}
          {report.preservedBecauseExcluded.length > 0 && (
            <div>
              <dt>{t('house.import.preserved')}</dt>
              <dd>{report.preservedBecauseExcluded.join(', ')}</dd>
            </div>
          )}
        </dl>
      )}
    </div>
  );
}

// The backup takes the inventory's data as an export of its own, private collections left out.
function DataExport({ house, showNotice }: { house: House; showNotice: ShowNotice }) {
  const t = useT();
  const offer = () =>
    house.actions.run('data-export', async () => {
      const snapshot = await invoke('zelvo_house_export_snapshot', { request: { excludePrivate: true } });
      const offered = await invoke('zelvo_intents_offer_data_export', { request: { source: 'house' } });
      showNotice({ write: (i18n) => `${plural(i18n, 'house.data.holds', snapshot.collections.length)} ${offered.notice}` });
    });
  return (
    <div class="house-data">
      <h4>{t('house.data.title')}</h4>
      <p>{t('house.data.about')}</p>
      <button type="button" data-house="offer-data" disabled={house.actions.busy !== null} onClick={() => void offer()}>{t('house.data.offer')}</button>
    </div>
  );
}

export function Exchange({ house, showNotice }: { house: House; showNotice: ShowNotice }) {
  const t = useT();
  return (
    <section class="house-exchange" aria-labelledby="house-exchange-title">
      <h3 id="house-exchange-title">{t('house.exchange.title')}</h3>
      <Export house={house} />
      <Import house={house} />
      <DataExport house={house} showNotice={showNotice} />
    </section>
  );
}
