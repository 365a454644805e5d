// The operations the page plans: the cut editor over one video's keyframes, and the image
// operation with its output format. Each answers the request it plans; the page runs it.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { ImageEncodeSpec, ImageOperation, ImageOutputFormat, OutputProfile, VideoOperation, VideoProbe } from '../../bridge/media-types';
import { useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';
import { cutOperation, formatMs, snapCut, type CutMode } from './model';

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
  const [range, setRange] = useState({ fromMs: 0, toMs: 0 });
  const chosen = videos.some((video) => video.token === token) ? token : (videos[0]?.token ?? '');
  const duration = probe?.durationMs ?? 0;
  const cut = probe ? snapCut(range.fromMs, range.toMs, probe.keyframesMs, duration, mode) : range;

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
                onInput={(e) => setRange({ ...range, fromMs: Number(e.currentTarget.value) })} />
            </label>
            <label>
              {t('media.cut.end', { at: formatMs(cut.toMs) })}
              <input type="range" data-media="cut-end" min={0} max={duration} value={cut.toMs}
                onInput={(e) => setRange({ ...range, toMs: Number(e.currentTarget.value) })} />
            </label>
          </div>
          <label><input type="radio" name="cut-mode" checked={mode === 'lossless'} onChange={() => setMode('lossless')} />{t('media.cut.lossless')}</label>
          <label><input type="radio" name="cut-mode" checked={mode === 'precise'} onChange={() => setMode('precise')} />{t('media.cut.precise')}</label>
          {mode === 'precise' && (
            <select aria-label={t('media.cut.profile')} value={profile} onChange={(e) => setProfile(e.currentTarget.value as OutputProfile)}>
              {(['enviar', 'site', 'guardar'] as const).map((name) => <option key={name} value={name}>{t(`media.profile.${name}`)}</option>)}
            </select>
          )}
          <button type="button" data-media="plan-cut" disabled={actions.busy !== null || cut.toMs <= cut.fromMs}
            onClick={() => onPlan(chosen, cutOperation(cut.fromMs, cut.toMs, mode, profile), mode === 'lossless' ? '-cut' : '-precise')}>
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

export function ImageForm({ actions, onPlan }: { actions: Actions; onPlan: (request: ImageRequest) => void }) {
  const t = useT();
  const [format, setFormat] = useState<ImageOutputFormat>('png');
  const [rotate, setRotate] = useState<ImageOperation['rotate']>('none');
  const [mirror, setMirror] = useState<ImageOperation['mirror']>('none');
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [quality, setQuality] = useState(85);
  const [suffix, setSuffix] = useState('-edited');
  const plan = () =>
    onPlan({
      format,
      operation: { crop: null, rotate, mirror, resize: size.width > 0 && size.height > 0 ? { ...size, framing: 'fit' } : null },
      spec: { format, quality, background: [255, 255, 255], maximumBytes: null },
      suffix,
    });
  return (
    <section class="media-images" data-media-section="images">
      <h3>{t('media.image.title')}</h3>
      <select aria-label={t('media.image.format')} data-media="image-format" value={format} onChange={(e) => setFormat(e.currentTarget.value as ImageOutputFormat)}>
        {(['png', 'jpeg', 'webp'] as const).map((name) => <option key={name} value={name}>{name.toUpperCase()}</option>)}
      </select>
      <select aria-label={t('media.image.rotate')} value={rotate} onChange={(e) => setRotate(e.currentTarget.value as ImageOperation['rotate'])}>
        {(['none', 'right', 'half', 'left'] as const).map((name) => <option key={name} value={name}>{t(`media.rotate.${name}`)}</option>)}
      </select>
      <select aria-label={t('media.image.mirror')} value={mirror} onChange={(e) => setMirror(e.currentTarget.value as ImageOperation['mirror'])}>
        {(['none', 'horizontal', 'vertical'] as const).map((name) => <option key={name} value={name}>{t(`media.mirror.${name}`)}</option>)}
      </select>
      <label>{t('media.image.width')}<input type="number" min={0} data-media="image-width" value={size.width} onInput={(e) => setSize({ ...size, width: Number(e.currentTarget.value) })} /></label>
      <label>{t('media.image.height')}<input type="number" min={0} data-media="image-height" value={size.height} onInput={(e) => setSize({ ...size, height: Number(e.currentTarget.value) })} /></label>
      {format !== 'png' && (
        <label>{t('media.image.quality')}<input type="number" min={1} max={100} value={quality} onInput={(e) => setQuality(Number(e.currentTarget.value))} /></label>
      )}
      <label>{t('media.suffix')}<input value={suffix} onInput={(e) => setSuffix(e.currentTarget.value)} /></label>
      <button type="button" data-media="plan-images" disabled={actions.busy !== null} onClick={plan}>{t('media.image.plan')}</button>
    </section>
  );
}
