// The link page: the overview is read when the page opens and on the person's refresh, then
// shown in its order: the sessions (opening one shows its pairing link, code and fingerprint),
// the trusted devices with the coverage, the offers, the transfers and received files, and
// the payloads; the presentation control and the receive folder beside them. The link listens
// on no port here, so nothing arrives unless the link itself records it, and the page says so.
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { QuickActions } from '../../shared/workspace-scaffold';
import { useT } from '../../i18n';
import { Control, Destination } from './Control';
import { Offers } from './Offers';
import { Payloads } from './Payloads';
import { Received } from './Received';
import { Sessions } from './Sessions';
import { Trusted } from './Trusted';
import { useLink } from './use-link';
import './link.css';

export default function LinkPage(props: ModulePageProps) {
  const t = useT();
  const link = useLink();
  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} reserveError error={link.actions.error}>
      <QuickActions {...props} />
      <p class="workspace-note" data-link="about">{t('link.about')}</p>
      <div class="row">
        <button type="button" data-link="refresh" disabled={link.actions.busy !== null} onClick={() => void link.refresh()}>{t('link.refresh')}</button>
      </div>
      {link.overview && (
        <>
          <Sessions link={link} showNotice={props.showNotice} />
          <Trusted link={link} />
          <Offers link={link} />
          <Received link={link} showNotice={props.showNotice} />
          <Payloads link={link} showNotice={props.showNotice} />
          <Control link={link} />
          <Destination link={link} />
        </>
      )}
      {link.actions.busy && <p class="workspace-note" role="status" data-link="busy">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
