// A plan's clean-up: how many versions, how many days and how much space to keep; the preview
// with each version's decision and reason; the clean-up planned and confirmed. Retired versions
// move aside into the plan's "retired" folder: nothing is deleted, and the page says so.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { Plan, PlanRunReport, PlanView, RetentionPolicy, RetentionPreview } from '../../bridge/contract';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { PlanConfirmDialog, planItems } from '../../shared/PlanConfirmDialog';
import type { Actions } from '../../shared/use-action';
import { useVersionName } from './version-name';

// The space limit is typed in MiB or GiB: a stored limit shows in GiB when it is a whole number
// of them, otherwise in MiB.
const spaceUnits = { MiB: 1024 ** 2, GiB: 1024 ** 3 } as const;
export type SpaceUnit = keyof typeof spaceUnits;

// A typed count as the policy keeps it: empty is no rule (0 is a rule), undefined what is no
// whole number.
export function wholeOrNone(text: string): number | null | undefined {
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isInteger(value) && value >= 0 ? value : undefined;
}

// A typed space in the unit chosen, as bytes: a decimal number ("0,5" or "0.5") is taken.
export function bytesOrNone(text: string, unit: SpaceUnit): number | null | undefined {
  if (text.trim() === '') return null;
  const value = Number(text.trim().replace(',', '.'));
  return Number.isFinite(value) && value >= 0 ? Math.round(value * spaceUnits[unit]) : undefined;
}

export function shownSpace(bytes: number | null): { text: string; unit: SpaceUnit } {
  if (bytes === null) return { text: '', unit: 'GiB' };
  const unit: SpaceUnit = bytes % spaceUnits.GiB === 0 ? 'GiB' : 'MiB';
  return { text: String(bytes / spaceUnits[unit]), unit };
}

export function Retention({ actions, plan, refresh }: { actions: Actions; plan: PlanView; refresh: () => Promise<void> }) {
  const t = useT();
  const versionName = useVersionName();
  const format = useFormat();
  const planId = plan.plan.id;
  const kept = plan.retention;
  const [enabled, setEnabled] = useState(kept.enabled);
  const [versions, setVersions] = useState(kept.keepVersions?.toString() ?? '');
  const [days, setDays] = useState(kept.keepDays?.toString() ?? '');
  const [space, setSpace] = useState(() => shownSpace(kept.keepBytes));
  const [preview, setPreview] = useState<RetentionPreview | null>(null);
  const [cleanUp, setCleanUp] = useState<Plan | null>(null);
  const [report, setReport] = useState<PlanRunReport | null>(null);

  const limits = [wholeOrNone(versions), wholeOrNone(days), bytesOrNone(space.text, space.unit)] as const;
  const policy: RetentionPolicy | null = limits.includes(undefined)
    ? null
    : { enabled, keepVersions: limits[0] ?? null, keepDays: limits[1] ?? null, keepBytes: limits[2] ?? null };

  const save = () =>
    actions.run('retention', async () => {
      if (!policy) return;
      setPreview(await invoke('zelvo_backup_set_retention', { request: { planId, policy } }));
      await refresh();
    });
  const readPreview = () => actions.run('retention-preview', async () => setPreview(await invoke('zelvo_backup_retention_preview', { request: { planId } })));
  const planCleanUp = () => actions.run('retention-plan', async () => setCleanUp(await invoke('zelvo_backup_plan_retention', { request: { planId } })));
  const run = async () => {
    if (!cleanUp) return;
    const answer = await invoke('zelvo_backup_run_retention', { request: { retentionPlanId: cleanUp.id, revision: cleanUp.revision } });
    setCleanUp(null);
    setReport(answer);
    await refresh();
  };

  const field = (key: 'backup.retention.versions' | 'backup.retention.days' | 'backup.retention.space', value: string, set: (text: string) => void, name: string) => (
    <label>
      {t(key)}
      <input type="text" inputMode="numeric" data-backup={name} value={value} onInput={(event) => set(event.currentTarget.value)} />
    </label>
  );
  return (
    <section class="backup-retention" data-backup-section="retention" data-plan={planId}>
      <h3>{t('backup.retention.title', { name: plan.plan.name })}</h3>
      <p class="workspace-note">{t('backup.retention.nothingDeleted')}</p>
      <label>
        <input type="checkbox" data-backup="retention-enabled" checked={enabled} onChange={(event) => setEnabled(event.currentTarget.checked)} />
        {t('backup.retention.enabled')}
      </label>
      {field('backup.retention.versions', versions, setVersions, 'keep-versions')}
      {field('backup.retention.days', days, setDays, 'keep-days')}
      <div class="backup-space">
        {field('backup.retention.space', space.text, (text) => setSpace((current) => ({ ...current, text })), 'keep-space')}
        <select data-backup="keep-space-unit" aria-label={t('backup.retention.spaceUnit')} value={space.unit}
          onChange={(event) => {
            const unit = event.currentTarget.value as SpaceUnit;
            setSpace((current) => ({ ...current, unit }));
          }}>
          {(Object.keys(spaceUnits) as SpaceUnit[]).map((unit) => <option key={unit} value={unit}>{unit}</option>)}
        </select>
      </div>
      {!policy && <p class="workspace-note">{t('backup.retention.notANumber')}</p>}
      <div class="actions">
        <button type="button" data-backup="save-retention" disabled={!policy || actions.busy !== null} onClick={() => void save()}>{t('backup.retention.save')}</button>
        <button type="button" data-backup="retention-preview" disabled={actions.busy !== null} onClick={() => void readPreview()}>{t('backup.retention.preview')}</button>
        <button type="button" data-backup="plan-retention" disabled={actions.busy !== null} onClick={() => void planCleanUp()}>{t('backup.retention.plan')}</button>
      </div>
      {preview && (
        <div data-backup="retention-decisions">
          <p>{preview.sentence}</p>
          <ul>
            {preview.decisions.map((decision) => (
              <li key={decision.versionId} data-retire={String(decision.retire)}>
                {t('backup.retention.decision', { version: versionName(decision.versionId),
                  decision: decision.retire ? t('backup.retention.retire') : t('backup.retention.keep'), reason: decision.reason })}
              </li>
            ))}
          </ul>
        </div>
      )}
      {report && (
        <ul data-report={report.planId}>
          {report.items.map((item) => <li key={item.itemId} data-outcome={item.outcome}>{item.label} · {t(`files.outcome.${item.outcome}`)}{item.message && ` · ${item.message}`}</li>)}
        </ul>
      )}
      {cleanUp && (
        <PlanConfirmDialog
          plan={{ title: t('backup.retention.planTitle'), items: planItems(cleanUp, format.size),
            totals: [{ label: t('backup.retention.retiring'), value: format.number(cleanUp.items.length) }],
            warnings: [t('backup.retention.nothingDeleted')] }}
          onConfirm={run}
          onCancel={() => setCleanUp(null)}
        />
      )}
    </section>
  );
}
