// The audio page: system-audio recording, effect previews, the routing of outputs and
// applications, the audio file and sound-profile views, and the reconciliation monitor.
// Showing it only reads status; every refresh, change and start comes from the user.
import { useState } from 'preact/hooks';
import type { AudioRoutingSnapshot } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { useActions } from '../../shared/use-action';
import { QuickActions } from '../../shared/workspace-scaffold';
import { AudioFiles } from './AudioFiles';
import { Previews } from './Previews';
import { Reconciliation } from './Reconciliation';
import { Recording } from './Recording';
import { Routing } from './Routing';
import './audio.css';

export default function Page(props: ModulePageProps) {
  const t = useT();
  const actions = useActions();
  // The last routing snapshot: its keys name outputs and applications until the next refresh.
  const [snapshot, setSnapshot] = useState<AudioRoutingSnapshot | null>(null);
  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} error={actions.error} reserveError>
      <QuickActions {...props} />
      <Recording actions={actions} snapshot={snapshot} />
      <Previews actions={actions} />
      <Routing actions={actions} snapshot={snapshot} setSnapshot={setSnapshot} />
      <Reconciliation actions={actions} />
      <AudioFiles actions={actions} />
      {actions.busy && <p class="workspace-note" role="status">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
