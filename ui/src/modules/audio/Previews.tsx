// Effect previews: one short clip of the microphone (voice) or of the system's output, then the
// clip before and after an effect, side by side (A/B). The capture's end is learnt by reading
// its status.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type {
  AudioPreviewEffect,
  MediaPreviewCaptureStatus,
  MediaPreviewKind,
  MediaPreviewRenderResult,
  VoicePreviewDspParameters,
} from '../../bridge/contract';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { ErrorText } from '../../shared/Progress';
import { Slider } from '../../shared/Slider';
import { useStatusPoll, type Actions } from '../../shared/use-action';

const durations = [5, 10, 15] as const;
const effects: AudioPreviewEffect[] = ['compressor', 'limiter', 'reverb'];
const runningIntervalMs = 500;
const idleIntervalMs = 2000;

// The voice effect of the preview: the pitch, reverb and robot of the page, every other stage
// left where the chain keeps it.
export function voicePreviewDsp(pitchRatio: number, reverbMix: number, robotMix: number): VoicePreviewDspParameters {
  return {
    inputGainDb: null, highPassHz: null, lowPassHz: null, warmthDb: null, bodyDb: null, presenceDb: null, airDb: null,
    compressorPercent: null, deEsserPercent: null, pitchRatio, robotMix, robotFrequencyHz: null, bitcrushMix: null,
    bitDepth: null, drive: null, reverbMix, roomSize: null, limiterCeilingDb: null,
  };
}

function isCapturing(status: MediaPreviewCaptureStatus | null): boolean {
  return status?.phase === 'starting' || status?.phase === 'recording' || status?.phase === 'stopping';
}

export function Previews({ actions }: { actions: Actions }) {
  const t = useT();
  const format = useFormat();
  const [kind, setKind] = useState<MediaPreviewKind>('systemAudio');
  const [duration, setDuration] = useState<number>(5);
  const [effect, setEffect] = useState<AudioPreviewEffect>('compressor');
  const [intensity, setIntensity] = useState(75);
  const [voice, setVoice] = useState({ pitchRatio: 1, reverbMix: 0.2, robotMix: 0 });
  const [render, setRender] = useState<MediaPreviewRenderResult | null>(null);
  const status = useStatusPoll(() => invoke('get_media_preview_capture_status'), (last) =>
    isCapturing(last) ? runningIntervalMs : idleIntervalMs);
  const phase = status.value?.phase ?? 'idle';
  const capturing = isCapturing(status.value);

  const capture = () =>
    actions.run('preview-capture', async () => {
      setRender(null);
      status.setValue(await invoke('start_media_preview_capture', { kind, durationSeconds: duration }));
    });
  const stop = () => actions.run('preview-stop', async () => status.setValue(await invoke('stop_media_preview_capture')));
  const clear = () =>
    actions.run('preview-clear', async () => {
      setRender(null);
      status.setValue(await invoke('clear_media_preview'));
    });
  const renderClip = () =>
    actions.run('preview-render', async () =>
      setRender(
        status.value?.kind === 'voice'
          ? await invoke('render_voice_preview', {
            request: {
              intensityPercent: intensity,
              dsp: voicePreviewDsp(voice.pitchRatio, voice.reverbMix, voice.robotMix),
              tuning: null,
            },
          })
          : await invoke('render_audio_preview', { request: { effect, intensityPercent: intensity } }),
      ),
    );

  return (
    <section class="audio-previews" aria-labelledby="audio-previews-title">
      <h3 id="audio-previews-title">{t('audio.preview.title')}</h3>
      <ErrorText text={status.error} />
      <div class="row">
        <label>
          {t('audio.preview.source')}
          <select value={kind} disabled={capturing} onChange={(event) => setKind(event.currentTarget.value as MediaPreviewKind)}>
            <option value="systemAudio">{t('audio.preview.systemAudio')}</option>
            <option value="voice">{t('audio.preview.voice')}</option>
          </select>
        </label>
        <label>
          {t('audio.preview.duration')}
          <select value={duration} disabled={capturing} onChange={(event) => setDuration(Number(event.currentTarget.value))}>
            {durations.map((seconds) => (
              <option key={seconds} value={seconds}>{t('audio.seconds', { value: seconds })}</option>
            ))}
          </select>
        </label>
        <button type="button" data-audio="preview-capture" disabled={actions.busy !== null || capturing}
          onClick={() => void capture()}>
          {t('audio.preview.capture')}
        </button>
        <button type="button" disabled={actions.busy !== null || !capturing} onClick={() => void stop()}>
          {t('audio.preview.stop')}
        </button>
        <button type="button" disabled={actions.busy !== null || capturing || phase === 'idle'} onClick={() => void clear()}>
          {t('audio.preview.clear')}
        </button>
      </div>
      {status.value && (
        <p data-preview-phase={phase}>
          {t(`audio.preview.phase.${phase}`, { elapsed: format.number(status.value.elapsedMs / 1000, 1) })}
          {status.value.lastError && <span class="error-text"> {status.value.lastError}</span>}
        </p>
      )}
      {phase === 'ready' && (
        <fieldset class="preview-effect">
          <legend>{t('audio.preview.effect')}</legend>
          {status.value?.kind === 'voice' ? (
            <>
              <Slider label={t('audio.preview.pitch')} min={0.5} max={2} step={0.05} value={voice.pitchRatio}
                onInput={(pitchRatio) => setVoice({ ...voice, pitchRatio })} />
              <Slider label={t('audio.preview.reverb')} min={0} max={0.65} step={0.05} value={voice.reverbMix}
                onInput={(reverbMix) => setVoice({ ...voice, reverbMix })} />
              <Slider label={t('audio.preview.robot')} min={0} max={1} step={0.05} value={voice.robotMix}
                onInput={(robotMix) => setVoice({ ...voice, robotMix })} />
            </>
          ) : (
            <select aria-label={t('audio.preview.effect')} value={effect}
              onChange={(event) => setEffect(event.currentTarget.value as AudioPreviewEffect)}>
              {effects.map((name) => <option key={name} value={name}>{t(`audio.effect.${name}`)}</option>)}
            </select>
          )}
          <Slider label={t('audio.preview.intensity')} min={0} max={100} step={1} value={intensity}
            onInput={setIntensity} />
          <button type="button" data-audio="preview-render" disabled={actions.busy !== null} onClick={() => void renderClip()}>
            {t('audio.preview.render')}
          </button>
        </fieldset>
      )}
      {render && (
        <div class="preview-pair" data-preview-render>
          <figure>
            <figcaption>{t('audio.preview.before')}</figcaption>
            <audio controls src={render.beforeDataUrl} />
          </figure>
          <figure>
            <figcaption>{t('audio.preview.after')}</figcaption>
            <audio controls src={render.afterDataUrl} />
          </figure>
        </div>
      )}
    </section>
  );
}
