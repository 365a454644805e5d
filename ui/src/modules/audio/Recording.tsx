// System-audio recording: of the default output or one output of the routing snapshot, with an
// optional time limit; its status is read while it runs, and when it ends the page says where
// the file went.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { AudioEngineStatus, AudioRoutingSnapshot } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { ErrorText } from '../../shared/Progress';
import { useStatusPoll, type Actions } from '../../shared/use-action';

// Status is read often while a recording runs, seldom otherwise.
const runningIntervalMs = 500;
const idleIntervalMs = 2000;
const maxLimitSeconds = 86400;

// The arguments of a start: an output needs the revision of the snapshot that named it; the
// limit is sent only when set.
export function recordingRequest(endpointKey: string, revision: number | undefined, limitSeconds: string) {
  const request: { endpointKey?: string; expectedDiscoveryRevision?: number; maxDurationSeconds?: number } = {};
  if (endpointKey && revision !== undefined) {
    request.endpointKey = endpointKey;
    request.expectedDiscoveryRevision = revision;
  }
  const limit = limitSeconds.trim() === '' ? NaN : Number(limitSeconds);
  if (Number.isInteger(limit)) request.maxDurationSeconds = limit;
  return request;
}

function isCapturing(status: AudioEngineStatus | null): boolean {
  const phase = status?.recorder.phase;
  return phase === 'starting' || phase === 'recording';
}

// The last part of a path: a folder's or a file's own name, as a person knows it.
export function ownName(path: string): string {
  const parts = path.split('/').filter((part) => part !== '');
  return parts[parts.length - 1] ?? path;
}

export function Recording({ actions, snapshot }: { actions: Actions; snapshot: AudioRoutingSnapshot | null }) {
  const t = useT();
  const [endpointKey, setEndpointKey] = useState('');
  const [limit, setLimit] = useState('');
  const [sentLimit, setSentLimit] = useState<number | null>(null);
  const status = useStatusPoll(() => invoke('get_audio_recording_status'), (last) =>
    isCapturing(last) ? runningIntervalMs : idleIntervalMs);
  const capturing = isCapturing(status.value);
  const outputs = snapshot?.endpoints.filter((endpoint) => endpoint.direction === 'output') ?? [];

  const start = () =>
    actions.run('record', async () => {
      const request = recordingRequest(endpointKey, snapshot?.revision, limit);
      const started = await invoke('start_audio_system_recording', request);
      setSentLimit(request.maxDurationSeconds ?? null);
      status.setValue(started);
    });
  const stop = () => actions.run('stop-recording', async () => status.setValue(await invoke('stop_audio_recording')));

  return (
    <section class="audio-recording" aria-labelledby="audio-recording-title">
      <h3 id="audio-recording-title">{t('audio.recording.title')}</h3>
      <ErrorText text={status.error} />
      <div class="row">
        <label>
          {t('audio.recording.source')}
          <select id="recording-endpoint" value={endpointKey} disabled={capturing}
            onChange={(event) => setEndpointKey(event.currentTarget.value)}>
            <option value="">{t('audio.recording.defaultOutput')}</option>
            {outputs.map((endpoint) => (
              <option key={endpoint.candidateKey} value={endpoint.candidateKey}>{endpoint.displayName}</option>
            ))}
          </select>
        </label>
        <label>
          {t('audio.recording.limit')}
          <input id="recording-limit" type="number" min={1} max={maxLimitSeconds} step={1} value={limit}
            placeholder={t('audio.recording.noLimit')} disabled={capturing}
            onInput={(event) => setLimit(event.currentTarget.value)} />
        </label>
        <button type="button" data-audio="record" disabled={actions.busy !== null || capturing} onClick={() => void start()}>
          {t('audio.recording.start')}
        </button>
        <button type="button" data-audio="stop-recording" disabled={actions.busy !== null || !status.value?.engineActive}
          onClick={() => void stop()}>
          {t('audio.recording.stop')}
        </button>
      </div>
      {status.value && <RecordingFacts status={status.value} limit={sentLimit} />}
    </section>
  );
}

function RecordingFacts({ status, limit }: { status: AudioEngineStatus; limit: number | null }) {
  const t = useT();
  const format = useFormat();
  const plural = usePlural();
  const recorder = status.recorder;
  const elapsed = format.number(recorder.elapsedMs / 1000, 1);
  return (
    <dl class="facts" data-recording-phase={recorder.phase}>
      <dt>{t('audio.recording.phase')}</dt>
      <dd>{t(`audio.phase.${recorder.phase}`)}</dd>
      {recorder.phase !== 'idle' && (
        <>
          <dt>{t('audio.recording.elapsed')}</dt>
          <dd>{limit === null ? t('audio.seconds', { value: elapsed })
            : t('audio.recording.elapsedOfLimit', { elapsed, limit: format.number(limit) })}</dd>
          <dt>{t('audio.recording.format')}</dt>
          <dd>{plural('audio.recording.formatValue', recorder.channels, { rate: format.number(recorder.sampleRate) })}</dd>
          <dt>{t('audio.recording.level')}</dt>
          <dd><meter min={0} max={1} value={recorder.peak} /></dd>
        </>
      )}
      {status.outputDirectory && (
        <>
          <dt>{t('audio.recording.folder')}</dt>
          <dd data-recording-folder title={status.outputDirectory}>{ownName(status.outputDirectory)}</dd>
        </>
      )}
      {recorder.outputPath && recorder.phase === 'complete' && (
        <>
          <dt>{t('audio.recording.file')}</dt>
          <dd data-recording-file title={recorder.outputPath}>{ownName(recorder.outputPath)}</dd>
        </>
      )}
      {recorder.partialPath && (
        <>
          <dt>{t('audio.recording.partialFile')}</dt>
          <dd data-recording-partial title={recorder.partialPath}>{ownName(recorder.partialPath)}</dd>
        </>
      )}
      {recorder.error && (
        <>
          <dt>{t('audio.recording.error')}</dt>
          <dd class="error-text">{recorder.error}</dd>
        </>
      )}
    </dl>
  );
}
