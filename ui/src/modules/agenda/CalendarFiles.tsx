// Calendar files: one picked through the host's dialog, previewed (what is added, what is
// updated, what was left out and why) and imported once confirmed; the agenda exported into a
// picked folder through a plan the person confirms. The page sees the picks' labels only.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { CalendarImportPreview, PickedItems, Plan, PlanRunReport } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { Dialog } from '../../shared/Dialog';
import { useFormat } from '../../shared/format';
import { PlanConfirmDialog, type PlanPreview } from '../../shared/PlanConfirmDialog';
import { picked } from '../../shared/picked';
import { dayOnly } from './model';
import type { Agenda } from './use-agenda';

type Translate = ReturnType<typeof useT>;

function exportPreview(t: Translate, plan: Plan, folder: string): PlanPreview {
  return {
    title: t('agenda.files.exportTitle', { folder }),
    // The file the export writes, by the name it will have in that folder.
    items: plan.items.map((item) => ({ id: String(item.id), label: item.destinationLabel ?? item.label, blocked: item.blockedReason ?? undefined })),
    totals: [],
  };
}

export function CalendarFiles({ agenda, idle }: { agenda: Agenda; idle: boolean }) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const [preview, setPreview] = useState<{ file: string; answer: CalendarImportPreview } | null>(null);
  const [plan, setPlan] = useState<{ plan: Plan; folder: string } | null>(null);
  const [report, setReport] = useState<{ report: PlanRunReport; folder: string } | null>(null);
  const chosenIn = (items: PickedItems | null | undefined) => (items && items.tokens.length > 0 ? items : null);

  const chooseFile = async () => {
    const file = chosenIn(await agenda.change('pick-calendar', () => picked(invoke('zelvo_agenda_pick_calendar_file'))));
    if (!file) return;
    const answer = await agenda.change('preview-import', () =>
      invoke('zelvo_agenda_preview_import', { request: { fileToken: file.tokens[0] ?? '' } }));
    if (answer) setPreview({ file: file.labels[0] ?? '', answer });
  };
  const importAll = async () => {
    if (!preview) return;
    const uids = preview.answer.candidates.map((candidate) => candidate.uid);
    const done = await agenda.change('confirm-import', (revision) =>
      invoke('zelvo_agenda_confirm_import', { request: { revision, uids, nowMs: Date.now() } }));
    if (done) setPreview(null);
  };
  const chooseFolder = async () => {
    setReport(null);
    const folder = chosenIn(await agenda.change('pick-folder', () => picked(invoke('zelvo_agenda_pick_export_folder'))));
    if (!folder) return;
    const made = await agenda.change('plan-export', (revision) =>
      invoke('zelvo_agenda_plan_export', { request: { revision, eventIds: null, destinationToken: folder.tokens[0] ?? '', nowMs: Date.now() } }));
    if (made) setPlan({ plan: made, folder: folder.labels[0] ?? '' });
  };
  const confirmExport = async () => {
    if (!plan) return;
    setReport({ report: await invoke('zelvo_agenda_confirm_export', { request: { planId: plan.plan.id, planRevision: plan.plan.revision } }), folder: plan.folder });
    setPlan(null);
  };

  return (
    <section class="agenda-files" aria-labelledby="agenda-files-title">
      <h3 id="agenda-files-title">{t('agenda.files.title')}</h3>
      <div class="row">
        <button type="button" data-agenda="import-calendar" disabled={!idle} onClick={() => void chooseFile()}>{t('agenda.files.import')}</button>
        <button type="button" data-agenda="export-calendar" disabled={!idle} onClick={() => void chooseFolder()}>{t('agenda.files.export')}</button>
      </div>
      {report && (
        <ul class="agenda-export-report" data-agenda="export-report">
          {report.report.items.map((item) => (
            <li key={item.itemId} data-outcome={item.outcome}>
              {item.outcome === 'done' ? t('agenda.files.exported', { name: item.label, folder: report.folder })
                : `${item.label}${item.message ? ` — ${item.message}` : ''}`}
            </li>
          ))}
        </ul>
      )}
      {preview && (
        <Dialog label={t('agenda.files.previewTitle', { file: preview.file })} class="agenda-import" busy={!idle}
          onCancel={() => setPreview(null)} onDefault={() => void importAll()}>
          <h2>{t('agenda.files.previewTitle', { file: preview.file })}</h2>
          <p>
            {plural('agenda.files.adds', preview.answer.candidates.filter((each) => each.action === 'add').length)}{' '}
            {plural('agenda.files.updates', preview.answer.candidates.filter((each) => each.action === 'update').length)}
          </p>
          {preview.answer.unreadableEvents > 0 && <p role="note">{plural('agenda.files.unreadable', preview.answer.unreadableEvents)}</p>}
          {preview.answer.truncated && <p role="note">{plural('agenda.files.leftOut', preview.answer.leftOutEvents)}</p>}
          {preview.answer.fileWarnings.map((warning, index) => <p key={index} class="plan-warning" role="note">{warning.sentence}</p>)}
          <ul class="agenda-candidates">
            {preview.answer.candidates.map((candidate) => (
              <li key={candidate.uid} data-candidate={candidate.title} data-action={candidate.action}>
                <span>{t(candidate.action === 'add' ? 'agenda.files.add' : 'agenda.files.update')}</span>{' '}
                <strong>{candidate.title}</strong>{' '}
                <span>{candidate.allDay ? format.civil(dayOnly(candidate.start)) : format.civil(candidate.start)}</span>
                {candidate.warnings.map((warning, index) => <p key={index} class="plan-warning">{warning.sentence}</p>)}
              </li>
            ))}
          </ul>
          <div class="actions">
            <button type="button" class="primary" data-agenda="confirm-import" disabled={!idle || preview.answer.candidates.length === 0}
              onClick={() => void importAll()}>
              {t('agenda.files.confirmImport')}
            </button>
            <button type="button" disabled={!idle} onClick={() => setPreview(null)}>{t('agenda.cancel')}</button>
          </div>
        </Dialog>
      )}
      {plan && <PlanConfirmDialog plan={exportPreview(t, plan.plan, plan.folder)} onConfirm={confirmExport} onCancel={() => setPlan(null)} />}
    </section>
  );
}
