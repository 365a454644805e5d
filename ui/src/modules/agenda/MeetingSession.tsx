// A meeting's phone session: opened for one participant, it shows the pairing link, the code
// with its expiry and the certificate's fingerprint; the device is admitted with the code the
// phone shows and a name. Presence is what the backend reports, nothing more: the page never
// says a phone is connected on its own. A participant is revoked, the session closed, and
// "what the phone sees" is the participant's own view.
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { MeetingSessionOffer, ParticipantAdmission, ParticipantView } from '../../bridge/contract';
import { I18nContext, useT } from '../../i18n';
import { formatDuration } from '../../shared/format';
import { nameOf, PersonChoice, useTallyText, type MeetingScope } from './Meetings';
import { taskStateLabels } from './MeetingTasks';
import { PairingCode } from '../../shared/QrCode';

export function MeetingSession({ scope }: { scope: MeetingScope }) {
  const t = useT();
  const tallyText = useTallyText();
  const { locale } = useContext(I18nContext);
  const { detail, idle, people, change } = scope;
  const meetingId = detail.meeting.id;
  const [participantId, setParticipantId] = useState('');
  // The name or address the phone reaches this computer by: the session's certificate is made for it.
  const [address, setAddress] = useState('');
  const [offer, setOffer] = useState<MeetingSessionOffer | null>(null);
  const [code, setCode] = useState('');
  const [device, setDevice] = useState('');
  const [admitted, setAdmitted] = useState<ParticipantAdmission | null>(null);
  const [seen, setSeen] = useState<ParticipantView | null>(null);
  const reread = () => invoke('zelvo_agenda_meeting_detail', { request: { meetingId, nowMs: Date.now() } });

  const open = () => change('open-session', async (revision) => {
    setOffer(await invoke('zelvo_agenda_open_meeting_session', { request: { revision, meetingId, participantId, subjectNames: [address.trim()] } }));
    return reread();
  });
  const admit = () => change('admit', async (revision) => {
    setAdmitted(await invoke('zelvo_agenda_admit_participant', {
      request: { revision, meetingId, participantId: offer?.participantId ?? participantId, code, displayName: device, nowMs: Date.now() },
    }));
    setCode('');
    return reread();
  });
  const revoke = (who: string) => change('revoke', async (revision) => {
    await invoke('zelvo_agenda_revoke_participant', { request: { revision, meetingId, participantId: who } });
    if (admitted?.participantId === who) setAdmitted(null);
    return reread();
  });
  const close = () => change('close-session', async () => {
    await invoke('zelvo_agenda_close_meeting_session', { request: { meetingId, nowMs: Date.now() } });
    setOffer(null);
    setAdmitted(null);
    setSeen(null);
    return reread();
  });
  const look = async () => {
    if (!admitted) return;
    await change('participant-view', async () => {
      setSeen(await invoke('zelvo_agenda_participant_view', { request: { meetingId, participantToken: admitted.token, nowMs: Date.now() } }));
      return reread();
    });
  };

  return (
    <section class="agenda-session" aria-labelledby="agenda-session-title">
      <h4 id="agenda-session-title">{t('agenda.session.title')}</h4>
      <p>{detail.consentSentence}</p>
      <ul>
        {detail.presence.map((presence) => (
          <li key={presence.participantId} data-presence={nameOf(people, presence.participantId)}>
            {nameOf(people, presence.participantId)}: {presence.sentence}
            <button type="button" disabled={!idle} onClick={() => void revoke(presence.participantId)}>{t('agenda.session.revoke')}</button>
          </li>
        ))}
      </ul>
      <div class="row">
        <PersonChoice people={people} label={t('agenda.session.for')} value={participantId} onChange={setParticipantId} data="participant" />
        <label>
          {t('agenda.session.address')}
          <input data-session="address" placeholder="192.168.1.20" value={address} onInput={(event) => setAddress(event.currentTarget.value)} />
        </label>
        <button type="button" data-session="open" disabled={!idle || participantId === '' || address.trim() === ''} onClick={() => void open()}>{t('agenda.session.open')}</button>
        {detail.hasOpenSession && <button type="button" data-session="close" disabled={!idle} onClick={() => void close()}>{t('agenda.session.close')}</button>}
      </div>
      {offer && (
        <div class="agenda-offer">
          <PairingCode link={offer.pairingPayload} label={t('agenda.session.qr')}>
            <p>{t('agenda.session.link')} <code>{offer.pairingPayload}</code></p>
            <p data-session-code={offer.code}>{t('agenda.session.code', { code: offer.code, expires: formatDuration(offer.expiresInMs, locale) })}</p>
            <p>{t('agenda.session.fingerprint')} <code>{offer.certificateFingerprint}</code></p>
            <p>{offer.consentSentence}</p>
            <p>{offer.trustSentence}</p>
            <div class="row">
              <label>{t('agenda.session.phoneCode')}<input data-session="phone-code" value={code} onInput={(event) => setCode(event.currentTarget.value)} /></label>
              <label>{t('agenda.session.deviceName')}<input data-session="device" value={device} onInput={(event) => setDevice(event.currentTarget.value)} /></label>
              <button type="button" data-session="admit" disabled={!idle || code === ''} onClick={() => void admit()}>{t('agenda.session.admit')}</button>
            </div>
          </PairingCode>
        </div>
      )}
      {admitted && (
        <p>
          {t('agenda.session.admitted', { name: admitted.displayName })}{' '}
          <button type="button" data-session="phone-view" disabled={!idle} onClick={() => void look()}>{t('agenda.session.phoneView')}</button>
        </p>
      )}
      {seen && (
        <div class="agenda-phone-view" aria-label={t('agenda.session.phoneView')}>
          <h5>{t('agenda.session.phoneView')}</h5>
          <p>{seen.title}</p>
          {seen.objective && <p>{seen.objective}</p>}
          <ul>{seen.tally.map((tally) => <li key={tally.optionId}>{tallyText(tally)}</li>)}</ul>
          <ul>{seen.tasks.map((task) => <li key={task.id}>{task.description}: {t(taskStateLabels[task.state])}</li>)}</ul>
        </div>
      )}
    </section>
  );
}
