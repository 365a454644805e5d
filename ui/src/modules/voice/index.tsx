// The voice page: the physical voice session (microphone, sound profile, effects), its two
// outputs (monitor and virtual cable) and the device diagnostics. The session's status is read
// by polling; the devices are listed once when the page is shown, and every start, stop and
// later refresh comes from the user.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { PhysicalInputRow, VoicePhysicalSessionStatus, VoiceProcessingRequest } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { useFormat } from '../../shared/format';
import { deviceState } from '../../shared/device-state';
import { ErrorText } from '../../shared/Progress';
import { Slider } from '../../shared/Slider';
import { DeviceStateNote } from '../../shared/States';
import { useActions, useStatusPoll, type Actions } from '../../shared/use-action';
import { QuickActions } from '../../shared/workspace-scaffold';
import { framesMs, peakDb } from './levels';
import { useListOnce } from './list-once';
import { VoiceDiagnostics } from './VoiceDiagnostics';
import { VoiceOutputs } from './VoiceOutputs';

// The presets the engine knows; it refuses any other name.
export type VoicePreset = 'clean' | 'broadcast' | 'character' | 'singing';
export const voicePresets: VoicePreset[] = ['clean', 'broadcast', 'character', 'singing'];

export const defaultProcessing: VoiceProcessingRequest = {
  preset: 'clean',
  inputGainDb: 0,
  noiseGatePercent: 30,
  compressorPercent: 40,
  deEsserPercent: 20,
  autoTune: false,
  tuneStrengthPercent: 50,
};

// The session's telemetry is read every second while it runs, seldom otherwise.
const activeIntervalMs = 1000;
const idleIntervalMs = 3000;

// What a session command answers becomes the status shown, so the next request names the
// revision it left.
export type StatusSink = (status: VoicePhysicalSessionStatus) => void;

// The microphone the person chose, by name (each listing issues new tokens), kept while the
// hub runs so the next visit to the page starts with it.
let chosenMicrophone: string | undefined;

export default function Page(props: ModulePageProps) {
  const t = useT();
  const actions = useActions();
  const status = useStatusPoll(() => invoke('get_voice_physical_status'), (last) =>
    last?.active ? activeIntervalMs : idleIntervalMs);
  const show: StatusSink = (next) => status.setValue(next);
  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} error={actions.error} reserveError>
      <VoiceSession status={status.value} statusError={status.error} actions={actions} show={show} />
      {status.value && <VoiceOutputs status={status.value} actions={actions} show={show} />}
      <VoiceDiagnostics actions={actions} />
      {/* Last: the quick actions come once the engine has loaded, seconds after a start, and
          push none of the session's controls down when they do. */}
      <QuickActions {...props} />
      {actions.busy && <p class="workspace-note" role="status">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}

interface SessionProps {
  status: VoicePhysicalSessionStatus | null;
  statusError: string | null;
  actions: Actions;
  show: StatusSink;
}

function VoiceSession({ status, statusError, actions, show }: SessionProps) {
  const t = useT();
  const [inputs, setInputs] = useState<PhysicalInputRow[] | null>(null);
  const [chosen, setChosen] = useState('');
  const [processing, setProcessing] = useState<VoiceProcessingRequest>(defaultProcessing);
  const running = status?.phase === 'running';
  const revision = status?.runtimeRevision ?? 0;

  const list = async () => {
    const answer = await invoke('refresh_voice_physical_inputs');
    show(answer.status);
    setInputs(answer.inputs);
    const kept = answer.inputs.find((input) => input.displayName === chosenMicrophone);
    setChosen((kept ?? answer.inputs.find((input) => input.isDefault) ?? answer.inputs[0])?.token ?? '');
  };
  useListOnce(actions, 'refresh-inputs', list);
  const refresh = () => actions.run('refresh-inputs', list);
  const choose = (token: string) => {
    setChosen(token);
    chosenMicrophone = inputs?.find((input) => input.token === token)?.displayName;
  };
  const start = () =>
    actions.run('start', async () =>
      show(await invoke('start_voice_physical_session', {
        request: { ...processing, candidateToken: chosen, expectedRevision: revision },
      })),
    );
  const stop = () =>
    actions.run('stop', async () =>
      show(await invoke('stop_voice_physical_session', { request: { expectedRevision: revision } })),
    );
  const update = () =>
    actions.run('effects', async () => show(await invoke('update_voice_physical_effects', { request: processing })));
  const set = <K extends keyof VoiceProcessingRequest>(key: K, value: VoiceProcessingRequest[K]) =>
    setProcessing((current) => ({ ...current, [key]: value }));

  return (
    <section class="voice-session" aria-labelledby="voice-session-title">
      <h3 id="voice-session-title">{t('voice.session.title')}</h3>
      <ErrorText text={statusError} />
      {status && <VoiceStatusLine status={status} />}
      <div class="row">
        <button type="button" data-voice="refresh-inputs" disabled={actions.busy !== null} onClick={() => void refresh()}>
          {t('voice.inputs.refresh')}
        </button>
        {inputs && inputs.length === 0 && <DeviceStateNote state={deviceState({ found: 0 })} texts={{
          noneFound: { what: t('voice.inputs.none'), action: t('voice.inputs.noneAction') },
        }} />}
        {inputs && inputs.length > 0 && (
          <label>
            {t('voice.inputs.label')}
            <select id="voice-input" value={chosen} onChange={(event) => choose(event.currentTarget.value)}>
              {inputs.map((input) => (
                <option key={input.token} value={input.token}>
                  {input.isDefault ? t('voice.device.default', { name: input.displayName }) : input.displayName}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <fieldset class="voice-effects">
        <legend>{t('voice.effects.title')}</legend>
        <label>
          {t('voice.effects.preset')}
          <select id="voice-preset" value={processing.preset}
            onChange={(event) => set('preset', event.currentTarget.value as VoicePreset)}>
            {voicePresets.map((preset) => (
              <option key={preset} value={preset}>{t(`voice.preset.${preset}`)}</option>
            ))}
          </select>
        </label>
        <Slider label={t('voice.effects.inputGain')} unit="dB" min={-24} max={24} value={processing.inputGainDb}
          onInput={(value) => set('inputGainDb', value)} />
        <Slider label={t('voice.effects.noiseGate')} unit="%" min={0} max={100} value={processing.noiseGatePercent}
          onInput={(value) => set('noiseGatePercent', value)} />
        <Slider label={t('voice.effects.compressor')} unit="%" min={0} max={100} value={processing.compressorPercent}
          onInput={(value) => set('compressorPercent', value)} />
        <Slider label={t('voice.effects.deEsser')} unit="%" min={0} max={100} value={processing.deEsserPercent}
          onInput={(value) => set('deEsserPercent', value)} />
        <label>
          <input type="checkbox" checked={processing.autoTune}
            onChange={(event) => set('autoTune', event.currentTarget.checked)} />
          {t('voice.effects.autoTune')}
        </label>
        <Slider label={t('voice.effects.tuneStrength')} unit="%" min={0} max={100} value={processing.tuneStrengthPercent}
          disabled={!processing.autoTune} onInput={(value) => set('tuneStrengthPercent', value)} />
      </fieldset>
      <div class="row">
        <button type="button" data-voice="start" disabled={actions.busy !== null || running || !chosen}
          onClick={() => void start()}>
          {t('voice.session.start')}
        </button>
        <button type="button" data-voice="effects" disabled={actions.busy !== null || !running}
          onClick={() => void update()}>
          {t('voice.effects.apply')}
        </button>
        <button type="button" data-voice="stop" disabled={actions.busy !== null || !status?.active}
          onClick={() => void stop()}>
          {t('voice.session.stop')}
        </button>
      </div>
    </section>
  );
}

function VoiceStatusLine({ status }: { status: VoicePhysicalSessionStatus }) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const telemetry = status.telemetry;
  const captured = framesMs(telemetry.capturedFrames, telemetry.sampleRate);
  const drops = telemetry.callbackDropouts + telemetry.busDrops;
  return (
    <dl class="facts" data-voice-phase={status.phase}>
      <dt>{t('voice.session.phase')}</dt>
      <dd>{t(`voice.phase.${status.phase}`)}</dd>
      <dt>{t('voice.session.input')}</dt>
      <dd>{status.inputDisplayName ?? t('voice.none')}</dd>
      <dt>{t('voice.session.virtualMicrophone')}</dt>
      <dd>{status.virtualMicrophone.message}</dd>
      {/* The session's figures keep their rows while it is stopped, so starting it moves nothing below. */}
      <dt>{t('voice.session.captured')}</dt>
      <dd data-voice-captured>{status.active && captured !== null ? format.duration(captured) : '—'}</dd>
      <dt>{t('voice.session.drops')}</dt>
      <dd>{status.active ? (drops === 0 ? t('voice.session.noDrops') : plural('voice.session.dropCount', drops)) : '—'}</dd>
      <VoiceLevel label={t('voice.session.inputLevel')} peak={status.active ? telemetry.inputPeak : null} shown={status.active} />
      <VoiceLevel label={t('voice.session.peak')} peak={status.active ? telemetry.processedPeak : null} shown={status.active} />
      {status.lastError && (
        <>
          <dt>{t('voice.session.lastError')}</dt>
          <dd class="error-text">{status.lastError}</dd>
        </>
      )}
    </dl>
  );
}

// A level as a meter and in decibels of full scale ("-12,5 dB"), or silence.
function VoiceLevel({ label, peak, shown }: { label: string; peak: number | null; shown: boolean }) {
  const t = useT();
  const format = useFormat();
  const db = peakDb(peak);
  return (
    <>
      <dt>{label}</dt>
      <dd data-voice-level>
        <meter min={0} max={1} value={peak ?? 0} aria-label={label} />{' '}
        {!shown || peak === null ? '—' : db === null ? t('voice.level.silence') : t('voice.level.db', { value: format.number(db, 1) })}
      </dd>
    </>
  );
}
