// One layout plan at a time, whichever flow made it (zones, align, distribute, rescue, return,
// a profile): shown with its steps and ambiguities, applied window by window, stopped or
// discarded. A profile's plan can be made again with the ambiguities settled.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { LayoutApplication, LayoutPlanView, ResolutionDto, StepView } from '../../bridge/contract';
import type { Actions } from '../../shared/use-action';
import { LayoutOutcome, LayoutPlan } from './ZoneLayouts';

// A window chosen for a profile entry that matched more than one.
export type Resolution = ResolutionDto;
type Replan = (resolutions: Resolution[]) => Promise<LayoutPlanView>;
export interface PlanMaker {
  make: () => Promise<LayoutPlanView>;
  replan?: Replan;
}

export interface LayoutFlow {
  // Makes a plan and shows it; `replan` makes it again with ambiguities settled.
  plan: (name: string, make: () => Promise<LayoutPlanView>, replan?: Replan) => Promise<LayoutPlanView | undefined>;
  // Makes the plan `prepare` names and applies it at once when nothing needs settling (a fired
  // shortcut, whose plan is known only after a fresh inspection).
  // Answers false when it did not run because another action was under way or it failed.
  carryOut: (name: string, prepare: () => Promise<PlanMaker>) => Promise<boolean>;
  view: preact.JSX.Element;
  // The steps of the plan shown; none while no plan is.
  planned: StepView[];
}

export function useLayoutPlan(actions: Actions): LayoutFlow {
  const [shown, setShown] = useState<{ plan: LayoutPlanView; replan?: Replan } | null>(null);
  const [applied, setApplied] = useState<LayoutApplication | null>(null);

  // Every layout applied is remembered first, so "return to the previous layout" puts the
  // windows back where they stood before it.
  const applyNow = async (plan: LayoutPlanView) => {
    const { planId, planRevision, inspectionRevision } = plan;
    const request = { planId, planRevision, inspectionRevision, rememberPrevious: true };
    setApplied(await invoke('zelvo_desktop_apply_layout', { request }));
    setShown(null);
  };
  const plan: LayoutFlow['plan'] = (name, make, replan) =>
    actions.run(name, async () => {
      setApplied(null);
      const made = await make();
      setShown({ plan: made, replan });
      return made;
    });
  const carryOut: LayoutFlow['carryOut'] = async (name, prepare) => {
    const done = await actions.run(name, async () => {
      setApplied(null);
      const { make, replan } = await prepare();
      const made = await make();
      setShown({ plan: made, replan });
      if (!made.needsResolution) await applyNow(made);
      return true;
    });
    return done === true;
  };
  const apply = (current: LayoutPlanView) => actions.run('apply-layout', () => applyNow(current));
  // Not one of the page's actions, so it reaches an application under way.
  const cancel = (current: LayoutPlanView) =>
    void invoke('zelvo_desktop_cancel_layout', { request: { planId: current.planId } }).catch(() => {});
  const discard = (current: LayoutPlanView) =>
    actions.run('discard-layout', async () => {
      await invoke('zelvo_desktop_discard_layout', { request: { planId: current.planId } });
      setShown(null);
    });
  const settle = (replan: Replan, resolutions: Resolution[]) =>
    actions.run('settle', async () => setShown({ plan: await replan(resolutions), replan }));

  const replan = shown?.replan;
  const view = (
    <>
      {shown && (
        <LayoutPlan key={shown.plan.planId} plan={shown.plan} applying={actions.busy === 'apply-layout'} busy={actions.busy !== null}
          onApply={() => void apply(shown.plan)} onCancel={() => cancel(shown.plan)} onDiscard={() => void discard(shown.plan)}
          onSettle={replan && ((resolutions) => void settle(replan, resolutions))} />
      )}
      {applied && <LayoutOutcome application={applied} />}
    </>
  );
  return { plan, carryOut, view, planned: shown?.plan.steps ?? [] };
}
