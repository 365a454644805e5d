// The desktop page: the windows and monitors as last inspected; zone layouts, arrangements and
// profiles planned and applied window by window; global shortcuts, following the session and
// presentation; and the displays with the keep-or-revert countdown. The page's first showing
// in a run inspects the desktop, as the person would first ask; later showings read nothing:
// they show the last inspection of this run, and every other inspection and query comes from
// the user.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { InspectionView } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { useActions } from '../../shared/use-action';
import { QuickActions } from '../../shared/workspace-scaffold';
import { Arrange } from './Arrange';
import { Displays } from './Displays';
import { Inspection } from './Inspection';
import { firstShowing, keepInspection, keptInspection } from './kept-inspection';
import { Profiles } from './Profiles';
import { Session } from './Session';
import { Shortcuts } from './Shortcuts';
import { useLayoutPlan } from './use-layout-plan';
import { ZoneLayouts } from './ZoneLayouts';
import './desktop.css';

export default function Page(props: ModulePageProps) {
  const t = useT();
  const actions = useActions();
  const flow = useLayoutPlan(actions);
  const [inspection, setShown] = useState<InspectionView | null>(keptInspection);
  const setInspection = (next: InspectionView | null) => {
    keepInspection(next);
    setShown(next);
  };
  const [chosen, setChosen] = useState<string[]>([]);
  // A new inspection hands out new tokens: the windows chosen under the last one go.
  const inspectNow = async () => {
    const answer = await invoke('zelvo_desktop_inspect', { request: { trigger: 'explicitAction' } });
    setInspection(answer);
    setChosen([]);
    return answer;
  };
  const inspect = () => actions.run('inspect', inspectNow);
  useEffect(() => {
    if (firstShowing() && keptInspection() === null) void inspect();
  }, []);
  const forget = () =>
    actions.run('forget', async () => {
      await invoke('zelvo_desktop_forget_inspection', { request: {} });
      setInspection(null);
      setChosen([]);
    });
  const choose = (token: string, on: boolean) =>
    setChosen((current) => (on ? [...current.filter((other) => other !== token), token] : current.filter((other) => other !== token)));
  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} error={actions.error} reserveError>
      <QuickActions {...props} />
      <Inspection inspection={inspection} actions={actions} onInspect={() => void inspect()} onForget={() => void forget()}
        chosen={chosen} onChoose={choose} planned={flow.planned} />
      {inspection && (
        <>
          {/* A new inspection hands out new tokens: the windows placed on zones start afresh. */}
          <ZoneLayouts key={inspection.revision} inspection={inspection} actions={actions} flow={flow} />
          <Arrange inspection={inspection} actions={actions} flow={flow} chosen={chosen} />
          <Profiles inspection={inspection} actions={actions} flow={flow} chosen={chosen} />
        </>
      )}
      {flow.view}
      <Session actions={actions} followSession={inspection?.followSession ?? null} chosen={chosen} />
      <Displays actions={actions} />
      {/* Last: the shortcuts' form, shown once listed, pushes no other section's controls. */}
      <Shortcuts actions={actions} flow={flow} inspectNow={inspectNow} />
      {actions.busy && <p class="workspace-note" role="status">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
