// Zone layouts in four steps: the inspection is the observation, windows are dragged (or
// chosen) onto the layout's cells, the plan shows its steps and any ambiguity (which blocks
// applying until settled), and applying answers one outcome line per window.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type {
  InspectionView,
  LayoutApplication,
  LayoutLineOutcome,
  LayoutPlanView,
  ZoneLayoutView,
} from '../../bridge/contract';
import { useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';
import { zoneAssignments } from './model';
import type { LayoutFlow, Resolution } from './use-layout-plan';

interface Props {
  inspection: InspectionView;
  actions: Actions;
  flow: LayoutFlow;
}

export function ZoneLayouts({ inspection, actions, flow }: Props) {
  const t = useT();
  const [layouts, setLayouts] = useState<ZoneLayoutView[] | null>(null);
  const [layoutId, setLayoutId] = useState('');
  const [placed, setPlaced] = useState<Map<string, number>>(new Map());
  const layout = layouts?.find((candidate) => candidate.id === layoutId) ?? null;
  const manageable = inspection.windows.filter((window) => window.manageable);

  const loadLayouts = () =>
    actions.run('layouts', async () => {
      const answer = await invoke('zelvo_desktop_zone_layouts', { request: {} });
      setLayouts(answer);
      setLayoutId(answer[0]?.id ?? '');
      setPlaced(new Map());
    });
  const place = (token: string, cell: number | null) =>
    setPlaced((current) => {
      const next = new Map(current);
      if (cell === null) next.delete(token);
      else next.set(token, cell);
      return next;
    });
  const planZone = () =>
    flow.plan('plan-zone', () =>
      invoke('zelvo_desktop_plan_zone', {
        request: { revision: inspection.revision, layoutId, assignments: zoneAssignments(placed) },
      }));

  return (
    <section class="desktop-zones" aria-labelledby="desktop-zones-title">
      <h3 id="desktop-zones-title">{t('desktop.zones.title')}</h3>
      <div class="row">
        <button type="button" data-desktop="zone-layouts" disabled={actions.busy !== null} onClick={() => void loadLayouts()}>
          {t('desktop.zones.load')}
        </button>
        {layouts && (
          <label>
            {t('desktop.zones.layout')}
            <select id="desktop-zone-layout" value={layoutId}
              onChange={(event) => { setLayoutId(event.currentTarget.value); setPlaced(new Map()); }}>
              {layouts.map((candidate) => <option key={candidate.id} value={candidate.id}>{candidate.name}</option>)}
            </select>
          </label>
        )}
      </div>
      {layout && (
        <>
          <div class="desktop-zone-grid" style={{ display: 'grid', gridTemplateColumns: `repeat(${layout.columns}, 1fr)` }}>
            {layout.cells.map((cell) => (
              <div key={cell} class="desktop-zone" data-zone={cell}
                onDragOver={(event) => event.preventDefault()}
                onDrop={(event) => {
                  const token = event.dataTransfer?.getData('text/plain');
                  if (token) place(token, cell);
                }}>
                {t('desktop.zones.cell', { cell })}
                {[...placed].filter(([, on]) => on === cell).map(([token]) => (
                  <div key={token}>{inspection.windows.find((window) => window.token === token)?.title ?? token}</div>
                ))}
              </div>
            ))}
          </div>
          <ul class="desktop-zone-windows">
            {manageable.map((window) => (
              <li key={window.token} draggable onDragStart={(event) => event.dataTransfer?.setData('text/plain', window.token)}>
                <label>
                  {window.application} — {window.title}
                  <select data-zone-for={window.token} value={String(placed.get(window.token) ?? '')}
                    onChange={(event) => {
                      const value = event.currentTarget.value;
                      place(window.token, value === '' ? null : Number(value));
                    }}>
                    <option value="">{t('desktop.zones.noCell')}</option>
                    {layout.cells.map((cell) => <option key={cell} value={String(cell)}>{t('desktop.zones.cell', { cell })}</option>)}
                  </select>
                </label>
              </li>
            ))}
          </ul>
          <button type="button" data-desktop="plan-zone" disabled={actions.busy !== null || placed.size === 0}
            onClick={() => void planZone()}>
            {t('desktop.zones.plan')}
          </button>
        </>
      )}
    </section>
  );
}

interface PlanProps {
  plan: LayoutPlanView;
  applying: boolean;
  busy: boolean;
  onApply: () => void;
  onCancel: () => void;
  onDiscard: () => void;
  // Makes the plan again with the chosen candidates; without it, ambiguities are only shown.
  onSettle?: (resolutions: Resolution[]) => void;
}

export function LayoutPlan({ plan, applying, busy, onApply, onCancel, onDiscard, onSettle }: PlanProps) {
  const t = useT();
  const [chosen, setChosen] = useState<Record<number, string>>({});
  const settled = plan.ambiguities.every((ambiguity) => chosen[ambiguity.entryId]);
  return (
    <div class="desktop-plan" data-layout-plan={plan.planId}>
      <h4>{plan.title}</h4>
      {plan.steps.length === 0 && plan.ambiguities.length === 0 && (
        <p role="note" data-plan-note="empty">{t('desktop.plan.nothingToMove')}</p>
      )}
      <ul>
        {plan.steps.map((step) => (
          <li key={step.entryId} data-step={step.entryId}>
            {step.label}
            {step.approximation && <span class="workspace-note"> · {step.approximation}</span>}
          </li>
        ))}
      </ul>
      {plan.ambiguities.length > 0 && (
        <div class="desktop-ambiguities" role="note">
          <p>{t('desktop.plan.ambiguous')}</p>
          <ul>
            {plan.ambiguities.map((ambiguity) => (
              <li key={ambiguity.entryId} data-ambiguity={ambiguity.entryId}>
                {onSettle ? (
                  <select value={chosen[ambiguity.entryId] ?? ''}
                    onChange={(event) => {
                      const token = event.currentTarget.value;
                      setChosen((current) => ({ ...current, [ambiguity.entryId]: token }));
                    }}>
                    <option value="">{t('desktop.plan.choose')}</option>
                    {ambiguity.candidates.map((candidate) => (
                      <option key={candidate.token} value={candidate.token}>{candidate.application} — {candidate.title}</option>
                    ))}
                  </select>
                ) : ambiguity.candidates.map((candidate) => `${candidate.application} — ${candidate.title}`).join(' · ')}
              </li>
            ))}
          </ul>
          {onSettle && (
            <button type="button" data-desktop="settle" disabled={busy || !settled}
              onClick={() => onSettle(plan.ambiguities.map((ambiguity) => ({
                entryId: ambiguity.entryId, windowToken: chosen[ambiguity.entryId]!,
              })))}>
              {t('desktop.plan.settle')}
            </button>
          )}
        </div>
      )}
      {plan.missingMonitors.length > 0 && <p role="note">{t('desktop.plan.missingMonitors', { monitors: plan.missingMonitors.join(', ') })}</p>}
      {plan.protectedEntries.length > 0 && <p role="note">{t('desktop.plan.protected', { windows: plan.protectedEntries.join(', ') })}</p>}
      <div class="actions">
        <button type="button" data-desktop="apply-layout" disabled={busy || plan.needsResolution} onClick={onApply}>
          {t('desktop.plan.apply')}
        </button>
        <button type="button" data-desktop="cancel-layout" disabled={!applying} onClick={onCancel}>
          {t('desktop.plan.cancel')}
        </button>
        <button type="button" data-desktop="discard-layout" disabled={busy} onClick={onDiscard}>
          {t('desktop.plan.discard')}
        </button>
      </div>
    </div>
  );
}

function outcomeText(t: ReturnType<typeof useT>, outcome: LayoutLineOutcome): string {
  switch (outcome.kind) {
    case 'applied': return t('desktop.outcome.applied');
    case 'appliedDifferently': return t('desktop.outcome.appliedDifferently', { note: outcome.observedNote });
    case 'monitorMissing': return t('desktop.outcome.monitorMissing', { monitor: outcome.monitor, approximation: outcome.approximation });
    case 'windowMissing': return t('desktop.outcome.windowMissing');
    case 'unsupported': return t('desktop.outcome.unsupported', { reason: outcome.reason });
    case 'protected': return t('desktop.outcome.protected', { reason: outcome.reason });
  }
}

export function LayoutOutcome({ application }: { application: LayoutApplication }) {
  const t = useT();
  return (
    <div class="desktop-outcome" data-desktop-outcome>
      <ul>
        {application.lines.map((line) => (
          <li key={line.entryId} data-outcome={line.outcome.kind}>{line.label}: {outcomeText(t, line.outcome)}</li>
        ))}
      </ul>
      {application.cancelled && <p role="status">{t('desktop.outcome.cancelled')}</p>}
      <p class="workspace-note" role="note">{application.atomicityNote}</p>
    </div>
  );
}
