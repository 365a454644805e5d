// The sessions: one opened for files or for presenting shows its pairing link (as text and as
// a QR code), its code with the expiry, its fingerprint, the consent sentence and the trust
// step as the link gives them (only that no phone can open it, where it names this machine alone); a device is paired with the code the phone shows and a name.
// Each open session lists its paired devices, which can be remembered or revoked.
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { LinkOpenedSession, LinkPairedDevice, LinkScope, LinkSessionView } from '../../bridge/contract';
import { I18nContext, later, useT } from '../../i18n';
import { formatDuration } from '../../shared/format';
import { PairingCode } from '../../shared/QrCode';
import type { ShowNotice } from '../../shared/Toasts';
import type { LinkPageState } from './use-link';

export function Sessions({ link, showNotice }: { link: LinkPageState; showNotice: ShowNotice }) {
  const t = useT();
  const idle = link.actions.busy === null;
  const sessions = link.overview?.sessions ?? [];
  // The sessions closed here: the link forgets a closed session, the page says it is closed.
  const [closed, setClosed] = useState<LinkSessionView[]>([]);
  const open = (scope: LinkScope) =>
    void link.change('open-session', async () => link.setOpened(await invoke('zelvo_link_open_session', { request: { scope } })));
  const close = (sessionId: string) =>
    void link.change('close-session', async () => {
      await invoke('zelvo_link_close_session', { request: { sessionId } });
      const gone = sessions.find((session) => session.sessionId === sessionId);
      if (gone) setClosed((shown) => [...shown, gone]);
      if (link.opened?.sessionId === sessionId) link.setOpened(null);
      showNotice(later('link.sessions.closed'));
    });
  return (
    <section class="link-sessions" aria-labelledby="link-sessions-title">
      <h3 id="link-sessions-title">{t('link.sessions.title')}</h3>
      <div class="row">
        <button type="button" class="primary" data-link="open-transfer" disabled={!idle} onClick={() => open('transfer')}>{t('link.sessions.openTransfer')}</button>
        <button type="button" data-link="open-present" disabled={!idle} onClick={() => open('present')}>{t('link.sessions.openPresent')}</button>
      </div>
      {link.opened && <OpenedSession link={link} session={link.opened} showNotice={showNotice} />}
      {sessions.length === 0 ? (
        <p class="state" data-link="no-sessions">{t('link.sessions.none')}</p>
      ) : (
        <ul class="link-session-list">
          {sessions.map((session) => (
            <li key={session.sessionId} data-link-session={session.sessionId}>
              <SessionRow link={link} session={session} onClose={() => close(session.sessionId)} />
            </li>
          ))}
        </ul>
      )}
      {closed.length > 0 && (
        <ul class="link-session-list closed">
          {closed.map((session) => (
            <li key={session.sessionId} data-link-closed={session.sessionId}>
              <strong>{t(`link.scope.${session.scope}`)}</strong> · {t('link.sessions.closed')}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function OpenedSession({ link, session, showNotice }: { link: LinkPageState; session: LinkOpenedSession; showNotice: ShowNotice }) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const [code, setCode] = useState('');
  const [name, setName] = useState('');
  const idle = link.actions.busy === null;
  const pair = () =>
    void link.change('pair', async () => {
      const paired = await invoke('zelvo_link_pair_device', { request: { sessionId: session.sessionId, code: code.trim(), displayName: name.trim() } });
      setCode('');
      setName('');
      showNotice(paired.notice);
    });
  return (
    <div class="link-opened" data-link-opened={session.sessionId}>
      <h4>{t('link.open.title')}: {t(`link.scope.${session.scope}`)}</h4>
      <PairingCode link={session.pairingPayload} label={t('link.open.qr')}>
        <p>{t('link.open.link')} <code data-link="payload">{session.pairingPayload}</code></p>
        <p data-link="code" data-code={session.code}>{t('link.open.code', { code: session.code, expires: formatDuration(session.expiresInMs, locale) })}</p>
        <p>{t('link.open.fingerprint')} <code data-link="fingerprint">{session.readableFingerprint}</code></p>
        {session.addresses.length > 0 && <p>{t('link.open.addresses')} {session.addresses.join(', ')}</p>}
        <p data-link="consent">{session.consentSentence}</p>
        <p data-link="trust-step">{session.trustStep}</p>
        <form class="row" onSubmit={(event) => { event.preventDefault(); pair(); }}>
          <label>{t('link.pair.code')}<input data-link="pair-code" inputMode="numeric" autocomplete="off" value={code} onInput={(event) => setCode(event.currentTarget.value)} /></label>
          <label>{t('link.pair.name')}<input data-link="pair-name" value={name} onInput={(event) => setName(event.currentTarget.value)} /></label>
          <button type="submit" data-link="pair" disabled={!idle || code.trim() === ''}>{t('link.pair.run')}</button>
        </form>
      </PairingCode>
      <button type="button" data-link="hide-opened" onClick={() => link.setOpened(null)}>{t('link.open.hide')}</button>
    </div>
  );
}

function SessionRow({ link, session, onClose }: { link: LinkPageState; session: LinkSessionView; onClose: () => void }) {
  const t = useT();
  const idle = link.actions.busy === null;
  return (
    <>
      <p>
        <strong>{t(`link.scope.${session.scope}`)}</strong>{' '}
        <button type="button" data-link="close-session" disabled={!idle} onClick={onClose}>{t('link.sessions.close')}</button>
      </p>
      <p class="workspace-note">{session.consentSentence}</p>
      {session.devices.length === 0 ? (
        <p class="state">{t('link.sessions.noDevices')}</p>
      ) : (
        <>
          <ul>
            {session.devices.map((device) => <DeviceRow key={device.deviceId} link={link} device={device} />)}
          </ul>
          <p class="workspace-note" data-link="revoke-note">{t('link.device.revokeNote')}</p>
        </>
      )}
    </>
  );
}

function DeviceRow({ link, device }: { link: LinkPageState; device: LinkPairedDevice }) {
  const t = useT();
  const idle = link.actions.busy === null;
  const request = { request: { deviceId: device.deviceId } };
  return (
    <li data-link-device={device.displayName}>
      {device.displayName}
      {device.remembered && <span class="badge" data-link="remembered"> · {t('link.device.remembered')}</span>}{' '}
      {!device.remembered && (
        <button type="button" data-link="remember" disabled={!idle} onClick={() => void link.change('remember', () => invoke('zelvo_link_remember_device', request))}>
          {t('link.device.remember')}
        </button>
      )}
      <button type="button" data-link="revoke" disabled={!idle}
        onClick={() => void link.change('revoke', () => invoke('zelvo_link_revoke_device', request))}>
        {t('link.device.revoke')}
      </button>
    </li>
  );
}
