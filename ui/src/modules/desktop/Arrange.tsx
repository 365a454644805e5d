// Align and distribute the chosen windows, rescue windows off every screen, and return to the
// layout before the last one applied: each makes a plan for the shared plan panel.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { Alignment, DistributeAxis, InspectionView } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';
import type { LayoutFlow } from './use-layout-plan';

export const alignments: Alignment[] = ['left', 'right', 'top', 'bottom', 'centre_horizontally', 'centre_vertically'];
export const axes: DistributeAxis[] = ['horizontal', 'vertical'];
// The most windows one distribution spreads.
export const maxDistributed = 32;

interface Props {
  inspection: InspectionView;
  actions: Actions;
  flow: LayoutFlow;
  chosen: string[];
}

export function Arrange({ inspection, actions, flow, chosen }: Props) {
  const t = useT();
  const plural = usePlural();
  const [alignment, setAlignment] = useState<Alignment>('left');
  const [axis, setAxis] = useState<DistributeAxis>('horizontal');
  const revision = inspection.revision;
  const idle = actions.busy === null;
  return (
    <section class="desktop-arrange" aria-labelledby="desktop-arrange-title">
      <h3 id="desktop-arrange-title">{t('desktop.arrange.title')}</h3>
      <p class="workspace-note">{plural('desktop.arrange.chosen', chosen.length)}</p>
      {/* The hint's line stays once a window is chosen, so Align and Distribute keep their place. */}
      <p class="workspace-note reserved-line" role="note" data-desktop-note="choose">
        {chosen.length === 0 ? t('desktop.arrange.chooseFirst') : ''}
      </p>
      <div class="row">
        <select id="desktop-alignment" aria-label={t('desktop.arrange.alignment')} value={alignment} onChange={(event) => setAlignment(event.currentTarget.value as Alignment)}>
          {alignments.map((candidate) => <option key={candidate} value={candidate}>{t(`desktop.align.${candidate}`)}</option>)}
        </select>
        <button type="button" data-desktop="plan-align" disabled={!idle || chosen.length === 0}
          onClick={() => void flow.plan('plan-align', () =>
            invoke('zelvo_desktop_plan_align', { request: { revision, windowTokens: chosen, alignment } }))}>
          {t('desktop.arrange.align')}
        </button>
      </div>
      <div class="row">
        <select id="desktop-axis" aria-label={t('desktop.arrange.axis')} value={axis} onChange={(event) => setAxis(event.currentTarget.value as DistributeAxis)}>
          {axes.map((candidate) => <option key={candidate} value={candidate}>{t(`desktop.axis.${candidate}`)}</option>)}
        </select>
        <button type="button" data-desktop="plan-distribute" disabled={!idle || chosen.length < 2 || chosen.length > maxDistributed}
          onClick={() => void flow.plan('plan-distribute', () =>
            invoke('zelvo_desktop_plan_distribute', { request: { revision, windowTokens: chosen, axis } }))}>
          {t('desktop.arrange.distribute', { max: maxDistributed })}
        </button>
      </div>
      <div class="row">
        <button type="button" data-desktop="plan-rescue" disabled={!idle}
          onClick={() => void flow.plan('plan-rescue', () => invoke('zelvo_desktop_plan_rescue', { request: { revision } }))}>
          {t('desktop.arrange.rescue')}
        </button>
        <button type="button" data-desktop="plan-return" disabled={!idle}
          onClick={() => void flow.plan('plan-return', () => invoke('zelvo_desktop_plan_return', { request: { revision } }))}>
          {t('desktop.arrange.return')}
        </button>
      </div>
    </section>
  );
}
