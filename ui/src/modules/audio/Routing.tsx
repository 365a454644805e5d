// The routing of sound: the snapshot of outputs, Bluetooth devices and playing applications
// (taken only when the user refreshes), the default output per role, one application's output
// with the outcome of the change and its read-back, and the system's own sound settings pages.
import { useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type {
  AudioRoutingApplication,
  AudioRoutingOutcome,
  AudioRoutingSettingsPage,
  AudioRoutingSnapshot,
  DefaultRole,
} from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { deviceState, simulatedAudioHost } from '../../shared/device-state';
import { useFormat } from '../../shared/format';
import { DeviceStateNote } from '../../shared/States';
import type { Actions } from '../../shared/use-action';

const roles: DefaultRole[] = ['console', 'multimedia', 'communications'];
const settingsPages: AudioRoutingSettingsPage[] = ['sound', 'devices', 'volumeMixer', 'defaultOutput', 'defaultInput'];
// The capabilities in the order the page lists them.
const capabilityNames: (keyof AudioRoutingSnapshot['capabilities'])[] = [
  'endpointDiscovery', 'applicationObservation', 'defaultOutputMutation', 'perApplicationOutputMutation', 'routingReadBack',
  'bluetoothInventory', 'windowsSettingsFallback', 'perApplicationCaptureEnforcement',
];
// The application's choice that hands it back to the default output.
const followDefault = '';

// The name of an endpoint key of the snapshot; a key it does not hold is shown as it is.
export function endpointName(snapshot: AudioRoutingSnapshot, key: string | null): string | null {
  if (key === null) return null;
  return snapshot.endpoints.find((endpoint) => endpoint.candidateKey === key)?.displayName ?? key;
}

interface RoutingProps {
  actions: Actions;
  snapshot: AudioRoutingSnapshot | null;
  setSnapshot: (snapshot: AudioRoutingSnapshot) => void;
}

export function Routing({ actions, snapshot, setSnapshot }: RoutingProps) {
  const t = useT();
  const format = useFormat();
  // The snapshot is named by the time it was taken, which the person saw happen.
  const [takenAt, setTakenAt] = useState<Date | null>(null);
  // The device listing names the sound system, so the page can say when it is the simulated one;
  // a listing that fails leaves that unsaid and the snapshot shown.
  const [host, setHost] = useState<string | null>(null);
  const refresh = () =>
    actions.run('routing-refresh', async () => {
      const [taken, named] = await Promise.all([
        invoke('refresh_audio_routing_snapshot'),
        invoke('list_voice_devices').then((devices) => devices.host, () => null),
      ]);
      setHost(named);
      setSnapshot(taken);
      setTakenAt(new Date());
    });
  const state = snapshot && deviceState({ simulated: host === simulatedAudioHost, found: snapshot.endpoints.length });
  return (
    <section class="audio-routing" aria-labelledby="audio-routing-title">
      <h3 id="audio-routing-title">{t('audio.routing.title')}</h3>
      <div class="row">
        <button type="button" data-audio="routing-refresh" disabled={actions.busy !== null} onClick={() => void refresh()}>
          {t('audio.routing.refresh')}
        </button>
        {snapshot && takenAt && (
          <span data-routing-revision={snapshot.revision}>{t('audio.routing.takenAt', { time: format.time(takenAt) })}</span>
        )}
      </div>
      <DeviceStateNote state={state} texts={{
        simulated: { what: t('state.soundSimulated'), action: t('state.soundSimulatedAction') },
        noneFound: { what: t('audio.state.noneFound'), action: t('audio.state.noneFoundAction') },
      }} />
      {snapshot && <RoutingSnapshotView snapshot={snapshot} actions={actions} />}
      <SettingsPages actions={actions} />
    </section>
  );
}

// What the inventory found, in the page's own language (the snapshot may be older than a
// change of language); only a failure is told in the backend's words.
export function bluetoothStateText(inventory: AudioRoutingSnapshot['bluetoothInventory'], t: ReturnType<typeof useT>): string {
  return inventory.state === 'unavailable' ? inventory.detail : t(`audio.bluetooth.state.${inventory.state}`);
}

function RoutingSnapshotView({ snapshot, actions }: { snapshot: AudioRoutingSnapshot; actions: Actions }) {
  const t = useT();
  return (
    <>
      {snapshot.warnings.length > 0 && (
        <ul class="warnings" data-routing-warnings>
          {snapshot.warnings.map((warning) => <li key={warning.code} data-code={warning.code}>{warning.message}</li>)}
        </ul>
      )}
      <DefaultOutputs key={snapshot.revision} snapshot={snapshot} actions={actions} />
      <Applications snapshot={snapshot} actions={actions} />
      <h4>{t('audio.bluetooth.title')}</h4>
      <p data-bluetooth-state={snapshot.bluetoothInventory.state}>{bluetoothStateText(snapshot.bluetoothInventory, t)}</p>
      {snapshot.bluetoothInventory.devices.length > 0 && (
        <ul>
          {snapshot.bluetoothInventory.devices.map((device) => (
            <li key={device.candidateKey}>
              {device.displayName}
              {' · '}
              {t(device.connected ? 'audio.bluetooth.connected' : device.paired ? 'audio.bluetooth.paired' : 'audio.bluetooth.seen')}
              {device.activeForAudio && ` · ${t('audio.bluetooth.audio')}`}
            </li>
          ))}
        </ul>
      )}
      <details class="capabilities">
        <summary>{t('audio.routing.capabilities')}</summary>
        <dl>
          {capabilityNames.map((name) => {
            const capability = snapshot.capabilities[name];
            return (
              <div key={name} data-capability={name} data-state={capability.state}>
                <dt>{t(`audio.capability.${name}`)}</dt>
                <dd>{`${t(`audio.capabilityState.${capability.state}`)}: ${capability.detail}`}</dd>
              </div>
            );
          })}
        </dl>
      </details>
    </>
  );
}

function DefaultOutputs({ snapshot, actions }: { snapshot: AudioRoutingSnapshot; actions: Actions }) {
  const t = useT();
  const outputs = snapshot.endpoints.filter((endpoint) => endpoint.direction === 'output');
  const [endpointKey, setEndpointKey] = useState(outputs[0]?.candidateKey ?? '');
  const [chosenRoles, setChosenRoles] = useState<DefaultRole[]>(roles);
  const [outcome, setOutcome] = useState<AudioRoutingOutcome | null>(null);
  const apply = () =>
    actions.run('default-output', async () =>
      setOutcome(await invoke('set_audio_default_output', {
        request: { endpointKey, expectedRevision: snapshot.revision, roles: chosenRoles },
      })),
    );
  const toggle = (role: DefaultRole, on: boolean) =>
    setChosenRoles(roles.filter((each) => (each === role ? on : chosenRoles.includes(each))));
  return (
    <div class="default-outputs">
      <h4>{t('audio.routing.outputs')}</h4>
      <table class="table">
        <tbody>
          {snapshot.endpoints.map((endpoint) => (
            <tr key={endpoint.candidateKey} data-endpoint={endpoint.displayName}>
              <td>{endpoint.displayName}</td>
              <td>{t(endpoint.direction === 'output' ? 'audio.routing.output' : 'audio.routing.input')}</td>
              <td>{endpoint.defaultRoles.map((role) => t(`audio.role.${role}`)).join(', ')}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div class="row">
        <select aria-label={t('audio.routing.defaultOutput')} value={endpointKey}
          onChange={(event) => setEndpointKey(event.currentTarget.value)}>
          {outputs.map((endpoint) => <option key={endpoint.candidateKey} value={endpoint.candidateKey}>{endpoint.displayName}</option>)}
        </select>
        {roles.map((role) => (
          <label key={role}>
            <input type="checkbox" checked={chosenRoles.includes(role)} onChange={(event) => toggle(role, event.currentTarget.checked)} />
            {t(`audio.role.${role}`)}
          </label>
        ))}
        <button type="button" data-audio="default-output" disabled={actions.busy !== null || !endpointKey || chosenRoles.length === 0}
          onClick={() => void apply()}>
          {t('audio.routing.makeDefault')}
        </button>
      </div>
      {outcome && <Outcome outcome={outcome} snapshot={snapshot} />}
    </div>
  );
}

function Applications({ snapshot, actions }: { snapshot: AudioRoutingSnapshot; actions: Actions }) {
  const t = useT();
  return (
    <div class="applications">
      <h4>{t('audio.routing.applications')}</h4>
      {snapshot.applications.length === 0 ? (
        <p>{t('audio.routing.noApplications')}</p>
      ) : (
        <table class="table audio-applications">
          <tbody>
            {snapshot.applications.map((application) => (
              <ApplicationRow key={application.candidateKey} application={application} snapshot={snapshot} actions={actions} />
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

interface ApplicationRowProps {
  application: AudioRoutingApplication;
  snapshot: AudioRoutingSnapshot;
  actions: Actions;
}

function ApplicationRow({ application, snapshot, actions }: ApplicationRowProps) {
  const t = useT();
  const plural = usePlural();
  const [target, setTarget] = useState(followDefault);
  const [change, setChange] = useState<AudioRoutingOutcome | null>(null);
  const [readBack, setReadBack] = useState<AudioRoutingOutcome | null>(null);
  const applicationKey = application.candidateKey;
  const expectedRevision = snapshot.revision;
  const route = () =>
    actions.run(`route-${applicationKey}`, async () => {
      setReadBack(null);
      setChange(await invoke('set_audio_application_output', {
        request: { applicationKey, endpointKey: target === followDefault ? null : target, expectedRevision },
      }));
    });
  const read = () =>
    actions.run(`read-${applicationKey}`, async () =>
      setReadBack(await invoke('read_audio_application_output', { request: { applicationKey, endpointKey: null, expectedRevision } })),
    );
  // Where it plays: what the system observed at the latest change or read-back, which is
  // newer than the list the page was given.
  const latest = readBack ?? change;
  const observedKeys = latest ? (latest.observedEndpointKey === null ? [] : [latest.observedEndpointKey]) : application.observedEndpointKeys;
  const observed = observedKeys.map((key) => endpointName(snapshot, key)).join(', ');
  return (
    <tr data-application={application.displayName}>
      <td>
        <strong>{application.displayName}</strong>
        <div class="workspace-note">
          {plural('audio.routing.identity', application.sessionCount, { state: t(`audio.routing.identityState.${application.identityState}`) })}
          {observed && ` · ${t('audio.routing.playsOn', { names: observed })}`}
        </div>
      </td>
      <td>
        {application.routable ? (
          <div class="row">
            <select aria-label={t('audio.routing.applicationOutput', { name: application.displayName })} value={target}
              onChange={(event) => setTarget(event.currentTarget.value)}>
              <option value={followDefault}>{t('audio.routing.followDefault')}</option>
              {snapshot.endpoints.filter((endpoint) => endpoint.direction === 'output').map((endpoint) => (
                <option key={endpoint.candidateKey} value={endpoint.candidateKey}>{endpoint.displayName}</option>
              ))}
            </select>
            <button type="button" data-route disabled={actions.busy !== null} onClick={() => void route()}>
              {t('audio.routing.route')}
            </button>
            <button type="button" data-read-back disabled={actions.busy !== null} onClick={() => void read()}>
              {t('audio.routing.readBack')}
            </button>
          </div>
        ) : (
          <span>{t('audio.routing.notRoutable')}</span>
        )}
        {change && <Outcome outcome={change} snapshot={snapshot} />}
        {readBack && <Outcome outcome={readBack} snapshot={snapshot} readBack />}
      </td>
    </tr>
  );
}

// What the system did with a change (or shows on a read-back): its state, the output it now
// observes, and the backend's message.
export function Outcome({ outcome, snapshot, readBack }: { outcome: AudioRoutingOutcome; snapshot: AudioRoutingSnapshot; readBack?: boolean }) {
  const t = useT();
  const observed = endpointName(snapshot, outcome.observedEndpointKey);
  return (
    <p class={`routing-outcome ${outcome.state}`} data-outcome={readBack ? 'read-back' : 'change'} data-state={outcome.state}>
      <strong>{t(readBack ? 'audio.outcome.readBack' : `audio.outcome.${outcome.state}`)}</strong>
      {' '}
      <span data-observed>{observed === null ? t('audio.outcome.followsDefault') : t('audio.outcome.observed', { name: observed })}</span>
      {outcome.verified && ` · ${t('audio.outcome.verified')}`}
      {' · '}
      <span data-message>{outcome.message}</span>
    </p>
  );
}

// The system's sound settings; a page the system refused to open says why beside the buttons,
// on a line kept for it so nothing under the pointer moves.
function SettingsPages({ actions }: { actions: Actions }) {
  const t = useT();
  const [refusal, setRefusal] = useState<string | null>(null);
  const open = (page: AudioRoutingSettingsPage) =>
    actions.run(`settings-${page}`, async () => {
      setRefusal(null);
      try {
        await invoke('open_audio_routing_settings', { page });
      } catch (reason) {
        setRefusal(failureText(reason));
      }
    });
  return (
    <div class="settings-pages">
      <h4>{t('audio.settingsPages.title')}</h4>
      {settingsPages.map((page) => (
        <button type="button" key={page} data-settings-page={page} disabled={actions.busy !== null} onClick={() => void open(page)}>
          {t(`audio.settingsPages.${page}`)}
        </button>
      ))}
      <p class={refusal ? 'error-text reserved-line' : 'reserved-line'} role="status" data-settings-refusal>{refusal ?? ''}</p>
    </div>
  );
}
