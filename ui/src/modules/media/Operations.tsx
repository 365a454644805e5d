// The operations the page plans: the cut editor over one video's keyframes, and the image
// operation with its output format. Each answers the request it plans; the page runs it.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { ImageEncodeSpec, ImageOperation, ImageOutputFormat, OutputProfile, VideoOperation, VideoProbe } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';
import {
  cutOperation, formatMs, imageProblem, imageRequestOf, reencodeProblem, snapCut, softwareWithoutLimit,
  type CutMode, type ImageChoices, type InputProblem, type ReencodeChoices,
} from './model';

// Why the form's request cannot be sent yet; its plan button stays off meanwhile.
export function ProblemNote({ problem }: { problem: InputProblem }) {
  const t = useT();
  return problem ? <p class="error-text" data-media="input-problem">{t(problem)}</p> : null;
}

// The hardware switch and the size limit of a re-encoding.
export function ReencodeOptions({ value, onChange }: { value: ReencodeChoices; onChange: (next: ReencodeChoices) => void }) {
  const t = useT();
  return (
    <>
      <label>
        <input type="checkbox" data-media="hardware" checked={value.hardware} onChange={(e) => onChange({ ...value, hardware: e.currentTarget.checked })} />
        {t('media.reencode.hardware')}
      </label>
      <label>
        {t('media.reencode.sizeLimit')}
        <input inputMode="decimal" data-media="size-limit" value={value.sizeLimitMb} onInput={(e) => onChange({ ...value, sizeLimitMb: e.currentTarget.value })} />
      </label>
    </>
  );
}

export interface VideoChoice {
  token: string;
  label: string;
}

export function CutEditor({ actions, videos, onPlan }: {
  actions: Actions;
  videos: VideoChoice[];
  onPlan: (token: string, operation: VideoOperation, suffix: string) => void;
}) {
  const t = useT();
  const [token, setToken] = useState<string>('');
  const [probe, setProbe] = useState<VideoProbe | null>(null);
  const [mode, setMode] = useState<CutMode>('lossless');
  const [profile, setProfile] = useState<OutputProfile>('enviar');
  const [reencode, setReencode] = useState<ReencodeChoices>(softwareWithoutLimit);
  const [range, setRange] = useState({ fromMs: 0, toMs: 0 });
  const chosen = videos.some((video) => video.token === token) ? token : (videos[0]?.token ?? '');
  const duration = probe?.durationMs ?? 0;
  const cut = probe ? snapCut(range.fromMs, range.toMs, probe.keyframesMs, duration, mode) : range;
  const problem = mode === 'precise' ? reencodeProblem(reencode) : null;

  const readKeyframes = () =>
    actions.run('inspect-video', async () => {
      const answer = await invoke('zelvo_media_inspect_video', { request: { token: chosen } });
      setToken(chosen);
      setProbe(answer);
      setRange({ fromMs: 0, toMs: answer.durationMs ?? 0 });
    });

  if (videos.length === 0) return <p class="workspace-note">{t('media.cut.noVideo')}</p>;
  return (
    <section class="media-cut" data-media-section="cut">
      <h3>{t('media.cut.title')}</h3>
      <select aria-label={t('media.cut.video')} value={chosen} onChange={(e) => { setToken(e.currentTarget.value); setProbe(null); }}>
        {videos.map((video) => <option key={video.token} value={video.token}>{video.label}</option>)}
      </select>
      <button type="button" data-media="read-keyframes" disabled={actions.busy !== null} onClick={() => void readKeyframes()}>
        {t('media.cut.read')}
      </button>
      {probe && (
        <>
          <p class="workspace-note">
            {t('media.cut.facts', { codec: probe.videoCodec, width: probe.displayWidth, height: probe.displayHeight, keyframes: probe.keyframesMs.length, duration: formatMs(duration) })}
          </p>
          {!probe.keyframeIndexComplete && <p class="workspace-note">{t('media.cut.partialIndex')}</p>}
          <div class="media-timeline">
            <label>
              {t('media.cut.start', { at: formatMs(cut.fromMs) })}
              <input type="range" data-media="cut-start" min={0} max={duration} value={cut.fromMs}
                onInput={(e) => { const fromMs = Number(e.currentTarget.value); setRange((current) => ({ ...current, fromMs })); }} />
            </label>
            <label>
              {t('media.cut.end', { at: formatMs(cut.toMs) })}
              <input type="range" data-media="cut-end" min={0} max={duration} value={cut.toMs}
                onInput={(e) => { const toMs = Number(e.currentTarget.value); setRange((current) => ({ ...current, toMs })); }} />
            </label>
          </div>
          <label><input type="radio" name="cut-mode" checked={mode === 'lossless'} onChange={() => setMode('lossless')} />{t('media.cut.lossless')}</label>
          <label><input type="radio" name="cut-mode" checked={mode === 'precise'} onChange={() => setMode('precise')} />{t('media.cut.precise')}</label>
          {mode === 'precise' && (
            <>
              <select aria-label={t('media.cut.profile')} value={profile} onChange={(e) => setProfile(e.currentTarget.value as OutputProfile)}>
                {(['enviar', 'site', 'guardar'] as const).map((name) => <option key={name} value={name}>{t(`media.profile.${name}`)}</option>)}
              </select>
              <ReencodeOptions value={reencode} onChange={setReencode} />
            </>
          )}
          <ProblemNote problem={problem} />
          <button type="button" data-media="plan-cut" disabled={actions.busy !== null || cut.toMs <= cut.fromMs || problem !== null}
            onClick={() => onPlan(chosen, cutOperation(cut.fromMs, cut.toMs, mode, profile, reencode), mode === 'lossless' ? '-cut' : '-precise')}>
            {t('media.cut.plan')}
          </button>
        </>
      )}
    </section>
  );
}

export interface ImageRequest {
  format: ImageOutputFormat;
  operation: ImageOperation;
  spec: ImageEncodeSpec;
  suffix: string;
}

const framings = ['fit', 'fill', 'pad', 'stretch'] as const;

export function ImageForm({ actions, onPlan }: { actions: Actions; onPlan: (request: ImageRequest) => void }) {
  const t = useT();
  const [choices, setChoices] = useState<ImageChoices>({
    format: 'png', rotate: 'none', mirror: 'none', cropOn: false, crop: { x: 0, y: 0, width: 0, height: 0 },
    size: { width: 0, height: 0 }, framing: 'fit', quality: 85, background: '#ffffff',
  });
  const [suffix, setSuffix] = useState('-edited');
  const change = (next: Partial<ImageChoices>) => setChoices({ ...choices, ...next });
  const { format, crop, size } = choices;
  const problem = imageProblem(choices);
  const plan = () => onPlan({ format, suffix, ...imageRequestOf(choices) });
  const number = (label: string, key: string, value: number, set: (value: number) => void) => (
    <label>{label}<input type="number" min={0} data-media={key} value={value} onInput={(e) => set(Number(e.currentTarget.value))} /></label>
  );
  return (
    <section class="media-images" data-media-section="images">
      <h3>{t('media.image.title')}</h3>
      <select aria-label={t('media.image.format')} data-media="image-format" value={format} onChange={(e) => change({ format: e.currentTarget.value as ImageOutputFormat })}>
        {(['png', 'jpeg', 'webp'] as const).map((name) => <option key={name} value={name}>{name.toUpperCase()}</option>)}
      </select>
      <select aria-label={t('media.image.rotate')} value={choices.rotate} onChange={(e) => change({ rotate: e.currentTarget.value as ImageOperation['rotate'] })}>
        {(['none', 'right', 'half', 'left'] as const).map((name) => <option key={name} value={name}>{t(`media.rotate.${name}`)}</option>)}
      </select>
      <select aria-label={t('media.image.mirror')} value={choices.mirror} onChange={(e) => change({ mirror: e.currentTarget.value as ImageOperation['mirror'] })}>
        {(['none', 'horizontal', 'vertical'] as const).map((name) => <option key={name} value={name}>{t(`media.mirror.${name}`)}</option>)}
      </select>
      <fieldset class="media-crop">
        <label>
          <input type="checkbox" data-media="crop-on" checked={choices.cropOn} onChange={(e) => change({ cropOn: e.currentTarget.checked })} />
          {t('media.image.crop')}
        </label>
        {choices.cropOn && (['x', 'y', 'width', 'height'] as const).map((key) =>
          number(t(`media.image.crop.${key}`), `crop-${key}`, crop[key], (value) => change({ crop: { ...crop, [key]: value } })))}
      </fieldset>
      {number(t('media.image.width'), 'image-width', size.width, (width) => change({ size: { ...size, width } }))}
      {number(t('media.image.height'), 'image-height', size.height, (height) => change({ size: { ...size, height } }))}
      <select aria-label={t('media.image.framing')} data-media="image-framing" value={choices.framing}
        onChange={(e) => change({ framing: e.currentTarget.value as ImageChoices['framing'] })}>
        {framings.map((name) => <option key={name} value={name}>{t(`media.framing.${name}`)}</option>)}
      </select>
      {(format === 'jpeg' || choices.framing === 'pad') && (
        <label>{t('media.image.background')}
          <input type="color" data-media="image-background" value={choices.background} onInput={(e) => change({ background: e.currentTarget.value })} />
        </label>
      )}
      {format === 'jpeg' && (
        <label>{t('media.image.quality')}<input type="number" min={1} max={100} data-media="image-quality" value={choices.quality} onInput={(e) => change({ quality: Number(e.currentTarget.value) })} /></label>
      )}
      <label>{t('media.suffix')}<input value={suffix} onInput={(e) => setSuffix(e.currentTarget.value)} /></label>
      <ProblemNote problem={problem} />
      <button type="button" data-media="plan-images" disabled={actions.busy !== null || problem !== null} onClick={plan}>{t('media.image.plan')}</button>
    </section>
  );
}
