// The focus page: the session (live, observed every second, or the form that starts one),
// the preparations with their editor, the history with its totals and carry-forward, the
// handoffs from the agenda and how alerts reach the person. Opening the page reads what is
// there and starts no session.
import { useRef } from 'preact/hooks';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { useT } from '../../i18n';
import { usePanelShown } from '../../shared/use-panel-shown';
import { AlertPolicy } from './AlertPolicy';
import { Handoffs } from './Handoffs';
import { History } from './History';
import { Preparations } from './Preparations';
import { Session } from './Session';
import { useFocus } from './use-focus';
import './focus.css';

export default function FocusPage({ module, openSettings, showNotice }: ModulePageProps) {
  const t = useT();
  const about = useRef<HTMLParagraphElement>(null);
  const focus = useFocus(usePanelShown(about));
  return (
    <ModuleWorkspaceShell module={module} onOpenSettings={openSettings} reserveError error={focus.actions.error ?? focus.observeError}>
      <p ref={about} class="workspace-note" data-focus="about">{t('focus.about')}</p>
      <Session focus={focus} />
      <Handoffs focus={focus} />
      <Preparations focus={focus} showNotice={showNotice} />
      <History focus={focus} showNotice={showNotice} />
      <AlertPolicy focus={focus} />
      {focus.actions.busy && <p class="workspace-note" role="status" data-focus="busy">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
