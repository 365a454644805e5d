// The companions page: the creatures and the person's choice among them, what the companion may
// do, the pairing with the companion game, the companions on the desktop and the reading of a
// settings window. Opening the page only reads the state; the overlay opens on the user's show.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { CompanionsSnapshot } from '../../bridge/contract';
import { listen } from '../../bridge/events';
import { useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { LoadingState } from '../../shared/States';
import { useActions } from '../../shared/use-action';
import { useEventState } from '../../shared/use-event-state';
import { Bridge } from './Bridge';
import { Consents } from './Consents';
import { Creatures } from './Creatures';
import { readStateEvent, type Pairing } from './model';
import { Presence } from './Presence';
import { Reading } from './Reading';
import './companions.css';

export default function Page(props: ModulePageProps) {
  const t = useT();
  const actions = useActions();
  const [snapshot, setSnapshot] = useState<CompanionsSnapshot | null>(null);
  const overlay = useEventState('zelvo://companions-overlay-changed', () => invoke('companions_overlay_get_state'));
  const [pairing, setPairing] = useState<Pairing | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    const stop = listen('zelvo://companions-state-changed', (payload) => {
      const event = readStateEvent(payload);
      if (!current || event === null) return;
      if (event.kind === 'snapshot') setSnapshot(event.snapshot);
      else setPairing({ announcement: event.announcement, announcedAt: Date.now() });
    });
    // An event that came first is newer than the reading.
    invoke('companions_get_state').then(
      (state) => current && setSnapshot((shown) => shown ?? state),
      (reason) => current && setReadError(failureText(reason)),
    );
    return () => {
      current = false;
      void stop.then((unlisten) => unlisten());
    };
  }, []);
  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} reserveError error={actions.error ?? readError ?? overlay.error}>
      {snapshot === null ? (
        readError === null && <LoadingState />
      ) : (
        <div class="companions" data-companions-revision={snapshot.storeRevision}>
          <Creatures snapshot={snapshot} actions={actions} onSnapshot={setSnapshot} />
          <Consents snapshot={snapshot} actions={actions} onSnapshot={setSnapshot} />
          <Bridge snapshot={snapshot} actions={actions} pairing={pairing} onSnapshot={setSnapshot}
            onPairingOver={() => setPairing(null)} />
          <Presence consent={snapshot.consents.desktopPresence ?? false} overlay={overlay.value} actions={actions}
            onOverlay={overlay.setValue} />
          <Reading consent={snapshot.consents.externalContext ?? false} actions={actions} />
        </div>
      )}
      {actions.busy && <p class="workspace-note" role="status">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
