// The operations the page plans: the cut editor over one video's keyframes, and the image
// operation with its output format. Each answers the request it plans; the page runs it.
import { useState } from 'preact/hooks';
import type { ImageEncodeSpec, ImageOperation, ImageOutputFormat, OutputProfile, VideoOperation, VideoProbe } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { ReservedLine } from '../../shared/Progress';
import type { Actions } from '../../shared/use-action';
import { TimeField } from './TimeField';
import {
  cutOperation, frameMsOf, mediaName, imageProblem, imageRequestOf, reencodeProblem, snapCut, softwareWithoutLimit, stepTime,
  timeSliderKeys,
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
  probe: VideoProbe;  // read with the inspection
}

export function CutEditor({ actions, videos, onPlan }: {
  actions: Actions;
  videos: VideoChoice[];
  onPlan: (token: string, operation: VideoOperation, suffix: string) => void;
}) {
  const t = useT();
  const plural = usePlural();
  const [token, setToken] = useState<string>('');
  const [mode, setMode] = useState<CutMode>('lossless');
  const [profile, setProfile] = useState<OutputProfile>('enviar');
  const [reencode, setReencode] = useState<ReencodeChoices>(softwareWithoutLimit);
  const [range, setRange] = useState<{ token: string; fromMs: number; toMs: number } | null>(null);
  const video = videos.find((each) => each.token === token) ?? videos[0];
  if (!video) return <p class="workspace-note">{t('media.cut.noVideo')}</p>;
  const { probe } = video;
  const duration = probe.durationMs ?? 0;
  // A new video starts with the whole of it.
  const whole = { token: video.token, fromMs: 0, toMs: duration };
  const chosen = range?.token === video.token ? range : whole;
  const cut = snapCut(chosen.fromMs, chosen.toMs, probe.keyframesMs, duration, mode);
  const problem = mode === 'precise' ? reencodeProblem(reencode) : null;
  const timing = { frameMs: frameMsOf(probe), durationMs: duration, keyframesMs: mode === 'lossless' ? probe.keyframesMs : undefined };
  // Both ends may move before the page draws again: each change builds on the latest.
  const set = (end: 'fromMs' | 'toMs', ms: number) =>
    setRange((current) => ({ ...(current?.token === video.token ? current : whole), [end]: ms }));
  const suffix = mode === 'lossless' ? t('media.suffix.cut') : t('media.suffix.precise');

  return (
    <section class="media-cut" data-media-section="cut">
      <h3>{t('media.cut.title')}</h3>
      <select aria-label={t('media.cut.video')} value={video.token} onChange={(e) => setToken(e.currentTarget.value)}>
        {videos.map((each) => <option key={each.token} value={each.token}>{each.label}</option>)}
      </select>
      <p class="workspace-note">{plural('media.cut.keyframes', probe.keyframesMs.length)}</p>
      {!probe.keyframeIndexComplete && <p class="workspace-note">{t('media.cut.partialIndex')}</p>}
      <div class="media-timeline">
        {([['fromMs', 'start'], ['toMs', 'end']] as const).map(([end, id]) => (
          <div key={id} class="row">
            <TimeField id={`cut-${id}`} label={t(`media.cut.${id}`)} value={cut[end]} video={timing} onChange={(ms) => set(end, ms)} />
            <input type="range" data-media={`cut-${id}`} aria-label={t(`media.cut.${id}`)} min={0} max={duration} step={Math.max(1, Math.round(timing.frameMs))}
              value={cut[end]} onInput={(e) => set(end, Number(e.currentTarget.value))}
              onKeyDown={(e) => {
                const stepOf = timeSliderKeys[e.key];
                if (!stepOf) return;
                e.preventDefault();
                set(end, stepTime(cut[end], stepOf[0], stepOf[1], timing));
              }} />
          </div>
        ))}
      </div>
      {/* The plan button shares the modes' row: the precise cut's options open below both. */}
      <div class="row">
        <fieldset class="row" aria-label={t('media.cut.mode')}>
          <label><input type="radio" name="cut-mode" data-media="cut-lossless" checked={mode === 'lossless'} onChange={() => setMode('lossless')} />{t('media.cut.lossless')}</label>
          <label><input type="radio" name="cut-mode" data-media="cut-precise" checked={mode === 'precise'} onChange={() => setMode('precise')} />{t('media.cut.precise')}</label>
        </fieldset>
        <button type="button" data-media="plan-cut" disabled={actions.busy !== null || cut.toMs <= cut.fromMs || problem !== null}
          onClick={() => onPlan(video.token, cutOperation(cut.fromMs, cut.toMs, mode, profile, reencode), suffix)}>
          {t('media.cut.plan')}
        </button>
      </div>
      {mode === 'precise' && (
        <>
          <select aria-label={t('media.cut.profile')} value={profile} onChange={(e) => setProfile(e.currentTarget.value as OutputProfile)}>
            {(['enviar', 'site', 'guardar'] as const).map((name) => <option key={name} value={name}>{t(`media.profile.${name}`)}</option>)}
          </select>
          <ReencodeOptions value={reencode} onChange={setReencode} />
        </>
      )}
      <ProblemNote problem={problem} />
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

// The output format starts as the images' own (`initialFormat`).
export function ImageForm({ actions, initialFormat, onPlan }: {
  actions: Actions;
  initialFormat: ImageOutputFormat;
  onPlan: (request: ImageRequest) => void;
}) {
  const t = useT();
  const [choices, setChoices] = useState<ImageChoices>({
    format: initialFormat, rotate: 'none', mirror: 'none', cropOn: false, crop: { x: 0, y: 0, width: 0, height: 0 },
    size: { width: 0, height: 0 }, framing: 'fit', quality: 85, background: '#ffffff',
  });
  const [suffix, setSuffix] = useState(() => t('media.suffix.edited'));
  const change = (next: Partial<ImageChoices>) => setChoices({ ...choices, ...next });
  const { format, crop, size } = choices;
  const problem = imageProblem(choices);
  // One side alone keeps the proportions, so there is nothing to frame.
  const oneSide = (size.width === 0) !== (size.height === 0);
  const plan = () => onPlan({ format, suffix, ...imageRequestOf(choices) });
  const number = (label: string, key: string, value: number, set: (value: number) => void) => (
    <label>{label}<input type="number" min={0} data-media={key} value={value} onInput={(e) => set(Number(e.currentTarget.value))} /></label>
  );
  return (
    <section class="media-images" data-media-section="images">
      <h3>{t('media.image.title')}</h3>
      <select aria-label={t('media.image.format')} data-media="image-format" value={format} onChange={(e) => change({ format: e.currentTarget.value as ImageOutputFormat })}>
        {(['png', 'jpeg', 'webp'] as const).map((name) => <option key={name} value={name}>{mediaName(name) as string}</option>)}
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
      <ReservedLine text={oneSide ? t('media.image.keepsRatio') : null} data-media="keeps-ratio" />
      <select aria-label={t('media.image.framing')} data-media="image-framing" value={choices.framing} disabled={oneSide}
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
      <label>{t('media.suffix')}<input data-media="image-suffix" value={suffix} onInput={(e) => setSuffix(e.currentTarget.value)} /></label>
      <ProblemNote problem={problem} />
      <button type="button" data-media="plan-images" disabled={actions.busy !== null || problem !== null} onClick={plan}>{t('media.image.plan')}</button>
    </section>
  );
}
