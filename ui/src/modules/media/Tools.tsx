// The other video operations and the audio edits, planned through the confirm dialog like the
// cut; and the single-file tools: GIFs, subtitles, background removal, whose outputs are
// confirmed in the same dialog before anything is written.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { AudioOutputFormat, PickedItems, VideoProbe } from '../../bridge/contract';
import { later, laterPlural, usePlural, useT, useWritten, type ShownText } from '../../i18n';
import type { PlanPreview } from '../../shared/PlanConfirmDialog';
import type { Actions } from '../../shared/use-action';
import {
  audioProblem, frameMsOf, mediaName, outputName, decibelsToTenths, fieldsOf, otherVideoKinds, reencodes, softwareWithoutLimit, videoOperation, videoProblem,
  type AudioForm, type OtherVideoKind, type PendingRun, type PickedKinds, type ReencodeChoices, type VideoFields,
} from './model';
import { ProblemNote, ReencodeOptions } from './Operations';
import { TimeField } from './TimeField';

export interface ToolProps {
  actions: Actions;
  selection: PickedItems;
  open: (pending: PendingRun) => void;
}

// Times of the video form, written and stepped as the cut's are; a frame is taken from the
// first video inspected (25 a second before any is).
const timeFields: (keyof VideoFields)[] = ['fromMs', 'toMs', 'atMs'];
const anyLength = { frameMs: 40, durationMs: Number.MAX_SAFE_INTEGER };

const choices: Partial<Record<keyof VideoFields, readonly string[]>> = {
  frameFormat: ['png', 'jpeg'],
  audioFormat: ['copy', 'aac', 'mp3', 'wav'],
  target: ['webm_vp9', 'webm_av1', 'mkv'],
  profile: ['enviar', 'site', 'guardar'],
};

// A choice of the video form by its name: formats as they are known, the rest in words.
function useChoiceLabel(): (key: keyof VideoFields, value: string) => string {
  const t = useT();
  return (key, value) => {
    if (key === 'profile') return t(`media.profile.${value as VideoFields['profile']}`);
    if (key === 'target') return t(`media.target.${value as VideoFields['target']}`);
    if (value === 'copy') return t('media.audio.copy');
    return mediaName(value) as string;
  };
}

// An output written at once, waiting for the person's confirmation.
export interface PendingWrite {
  preview: PlanPreview;
  write: () => Promise<{ destination: string; bytes: number }>;
}

export function VideoOperations({ actions, selection, open, video }: ToolProps & { video?: VideoProbe }) {
  const timing = video ? { frameMs: frameMsOf(video), durationMs: video.durationMs ?? anyLength.durationMs } : anyLength;
  const t = useT();
  const [kind, setKind] = useState<OtherVideoKind>('extractFrame');
  const [fields, setFields] = useState<VideoFields>({
    fromMs: 0, toMs: 1000, atMs: 0, everyN: 30, fps: 10, index: 1, longestEdge: 1280, quarterTurns: 1,
    frameFormat: 'png', audioFormat: 'copy', target: 'webm_vp9', profile: 'enviar', audioToken: selection.tokens[0] ?? '',
  });
  const [reencode, setReencode] = useState<ReencodeChoices>(softwareWithoutLimit);
  const choiceLabel = useChoiceLabel();
  const problem = videoProblem(kind, fields, reencode);
  const plan = () =>
    actions.run('plan', async () => {
      const operation = videoOperation(kind, fields, reencode);
      const { tokens, revision } = selection;
      const planned = await invoke('zelvo_media_plan_video', { request: { tokens, revision, operation, suffix: t(`media.suffix.video.${kind}`) } });
      open({
        title: t(`media.video.kind.${kind}`),
        planned,
        run: async () =>
          (await invoke('zelvo_media_run_video', {
            request: { batchId: planned.batch.batchId, revision: planned.plan.revision, tokens, tokenRevision: revision, operation },
          })).details,
      });
    });
  const set = (key: keyof VideoFields, value: string) =>
    setFields({ ...fields, [key]: typeof fields[key] === 'number' ? Number(value) : value });
  return (
    <section class="media-video-ops" data-media-section="video">
      <h3>{t('media.video.title')}</h3>
      <select aria-label={t('media.video.kind')} data-media="video-kind" value={kind} onChange={(e) => setKind(e.currentTarget.value as OtherVideoKind)}>
        {otherVideoKinds.map((name) => <option key={name} value={name}>{t(`media.video.kind.${name}`)}</option>)}
      </select>
      {fieldsOf(kind).map((key) => timeFields.includes(key) ? (
        <TimeField key={key} id={`video-${key}`} label={t(`media.video.field.${key}`)} value={fields[key] as number} video={timing}
          onChange={(ms) => setFields((current) => ({ ...current, [key]: ms }))} />
      ) : (
        <label key={key}>
          {t(`media.video.field.${key}`)}
          {key === 'audioToken' ? (
            <select value={fields.audioToken} onChange={(e) => set(key, e.currentTarget.value)}>
              {selection.tokens.map((token, index) => <option key={token} value={token}>{selection.labels[index]}</option>)}
            </select>
          ) : choices[key] ? (
            <select value={String(fields[key])} onChange={(e) => set(key, e.currentTarget.value)}>
              {choices[key].map((value) => <option key={value} value={value}>{choiceLabel(key, value)}</option>)}
            </select>
          ) : (
            <input type="number" min={0} data-video-field={key} value={fields[key]} onInput={(e) => set(key, e.currentTarget.value)} />
          )}
        </label>
      ))}
      {reencodes(kind) && <ReencodeOptions value={reencode} onChange={setReencode} />}
      <p class="workspace-note">{kind === 'concat' ? t('media.video.concatNote') : t('media.video.allVideos')}</p>
      <ProblemNote problem={problem} />
      <button type="button" data-media="plan-video" disabled={actions.busy !== null || problem !== null} onClick={() => void plan()}>{t('media.video.plan')}</button>
    </section>
  );
}

const audioFormats: AudioOutputFormat[] = ['wav_pcm16', 'wav_pcm24', 'wav_float32', 'mp3', 'flac', 'opus', 'm4a_aac'];

export function AudioEdits({ actions, selection, open }: ToolProps) {
  const t = useT();
  const [format, setFormat] = useState<AudioOutputFormat>('wav_pcm16');
  const [form, setForm] = useState<AudioForm>({ startMs: '', endMs: '', fadeInMs: '0', fadeOutMs: '0', gainDb: '0', peakDb: '' });
  const problem = audioProblem(form);
  const plan = () =>
    actions.run('plan', async () => {
      const { tokens, revision } = selection;
      const optional = (text: string) => (text.trim() === '' ? null : Number(text));
      const edit = {
        startMs: optional(form.startMs),
        endMs: optional(form.endMs),
        fadeInMs: Number(form.fadeInMs) || 0,
        fadeOutMs: Number(form.fadeOutMs) || 0,
        gainDecidb: decibelsToTenths(form.gainDb) ?? 0,
        peakTargetDecidbfs: decibelsToTenths(form.peakDb),
      };
      const planned = await invoke('zelvo_media_plan_audio', { request: { tokens, revision, format, suffix: t('media.suffix.edited') } });
      open({
        title: t('media.audio.planTitle'),
        planned,
        run: async () => {
          await invoke('zelvo_media_run_audio', { request: { batchId: planned.batch.batchId, revision: planned.plan.revision, edit, format } });
          return [];
        },
      });
    });
  return (
    <section class="media-audio" data-media-section="audio">
      <h3>{t('media.audio.title')}</h3>
      <select aria-label={t('media.audio.format')} value={format} onChange={(e) => setFormat(e.currentTarget.value as AudioOutputFormat)}>
        {audioFormats.map((name) => <option key={name} value={name}>{t(`media.audioFormat.${name}`)}</option>)}
      </select>
      {(Object.keys(form) as (keyof AudioForm)[]).map((key) => (
        <label key={key}>
          {t(`media.audio.${key}`)}
          <input data-audio-field={key} value={form[key]} onInput={(e) => setForm({ ...form, [key]: e.currentTarget.value })} />
        </label>
      ))}
      <ProblemNote problem={problem} />
      <button type="button" data-media="plan-audio" disabled={actions.busy !== null || problem !== null} onClick={() => void plan()}>{t('media.audio.plan')}</button>
    </section>
  );
}

// One of the chosen files, for the tools that take one.
function FileChoice({ selection, value, onChange, label }: { selection: PickedItems; value: string; onChange: (token: string) => void; label: string }) {
  return (
    <select aria-label={label} value={value} onChange={(e) => onChange(e.currentTarget.value)}>
      {selection.tokens.map((token, index) => <option key={token} value={token}>{selection.labels[index]}</option>)}
    </select>
  );
}

// Only the tools that apply to the chosen files' kinds: GIFs from images, reading and
// reversing a GIF, subtitles, and removing an image's background.
export function SingleFileTools({ actions, selection, kinds, confirmWrite }: {
  actions: Actions;
  selection: PickedItems;
  kinds: PickedKinds;
  confirmWrite: (pending: PendingWrite) => void;
}) {
  const t = useT();
  const plural = usePlural();
  const write = useWritten();
  const [token, setToken] = useState(selection.tokens[0] ?? '');
  const [delayMs, setDelayMs] = useState(100);
  const [subtitles, setSubtitles] = useState({ shiftMs: 0, numerator: 1, denominator: 1, format: 'srt' as 'srt' | 'vtt' });
  const [result, setResult] = useState<ShownText | null>(null);
  const [adjusted, setAdjusted] = useState<string | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const index = Math.max(0, selection.tokens.indexOf(token));
  const chosen = selection.tokens[index] ?? '';
  const chosenLabel = selection.labels[index] ?? '';
  const { revision } = selection;
  // The dialog names what will be written and from what; nothing is written before it is confirmed.
  const confirm = (title: string, sources: string[], output: string, write: PendingWrite['write']) =>
    confirmWrite({
      preview: {
        title,
        items: sources.map((label, at) => ({ id: String(at), label })),
        totals: [{ label: t('media.write.output'), value: output }],
      },
      write,
    });

  const encode = () => {
    const suffix = t('media.suffix.anim');
    confirm(t('media.gif.encodeTitle'), selection.labels, outputName(selection.labels[0] ?? '', suffix, 'gif'),
      () => invoke('zelvo_media_encode_gif', { request: { tokens: selection.tokens, revision, delayMs, suffix } }));
  };
  const decode = () =>
    actions.run('gif', async () => {
      const summary = await invoke('zelvo_media_decode_gif', { request: { token: chosen, revision } });
      setResult(later('media.gif.summary', { frames: summary.frameCount, width: summary.width, height: summary.height, ms: summary.totalDurationMs }));
    });
  const reverse = () => {
    const suffix = t('media.suffix.reversed');
    confirm(t('media.gif.reverseTitle'), [chosenLabel], outputName(chosenLabel, suffix, 'gif'),
      () => invoke('zelvo_media_reverse_gif', { request: { token: chosen, revision, suffix } }));
  };
  const adjust = () =>
    actions.run('subtitles', async () => {
      const answer = await invoke('zelvo_media_adjust_subtitles', {
        request: { token: chosen, shiftMs: subtitles.shiftMs, scaleNumerator: subtitles.numerator, scaleDenominator: subtitles.denominator, format: subtitles.format },
      });
      setResult({ write: (i18n) => [laterPlural('media.subtitles.cues', answer.track.cues.length).write(i18n), ...answer.track.warnings].join(' ') });
      setAdjusted(answer.rendered);
    });
  const bgPreview = () =>
    actions.run('background', async () => {
      const status = await invoke('zelvo_media_bg_remove_status', { request: {} });
      setResult(status.notice);
      if (!status.available) return;
      setPreview((await invoke('zelvo_media_bg_remove_preview', { request: { token: chosen, revision, config: null } })).previewBase64);
    });
  const bgRun = () => {
    const suffix = t('media.suffix.cutout');
    confirm(t('media.background.runTitle'), [chosenLabel], outputName(chosenLabel, suffix, 'png'),
      () => invoke('zelvo_media_bg_remove_run', { request: { token: chosen, revision, config: null, suffix, format: 'png' } }));
  };

  const busy = actions.busy !== null;
  return (
    <section class="media-tools" data-media-section="tools">
      <h3>{t('media.tools.title')}</h3>
      <FileChoice selection={selection} value={chosen} onChange={(next) => { setToken(next); setPreview(null); }} label={t('media.tools.file')} />
      {kinds.image && (
        <div class="actions">
          <label>{t('media.gif.delay')}<input type="number" min={20} max={5000} value={delayMs} onInput={(e) => setDelayMs(Number(e.currentTarget.value))} /></label>
          <button type="button" data-media="encode-gif" disabled={busy} onClick={encode}>{plural('media.gif.encode', selection.tokens.length)}</button>
          {kinds.gif && (
            <>
              <button type="button" data-media="decode-gif" disabled={busy} onClick={() => void decode()}>{t('media.gif.decode')}</button>
              <button type="button" data-media="reverse-gif" disabled={busy} onClick={reverse}>{t('media.gif.reverse')}</button>
            </>
          )}
        </div>
      )}
      {kinds.subtitles && (
        <div class="actions">
          <label>{t('media.subtitles.shift')}<input type="number" value={subtitles.shiftMs} onInput={(e) => setSubtitles({ ...subtitles, shiftMs: Number(e.currentTarget.value) })} /></label>
          <label>{t('media.subtitles.scale')}
            <input type="number" min={1} value={subtitles.numerator} onInput={(e) => setSubtitles({ ...subtitles, numerator: Number(e.currentTarget.value) })} />
            /<input type="number" min={1} aria-label={t('media.subtitles.scaleDenominator')} value={subtitles.denominator} onInput={(e) => setSubtitles({ ...subtitles, denominator: Number(e.currentTarget.value) })} />
          </label>
          <select aria-label={t('media.subtitles.format')} value={subtitles.format} onChange={(e) => setSubtitles({ ...subtitles, format: e.currentTarget.value as 'srt' | 'vtt' })}>
            <option value="srt">{t('media.subtitles.srt')}</option>
            <option value="vtt">{t('media.subtitles.vtt')}</option>
          </select>
          <button type="button" data-media="adjust-subtitles" disabled={busy} onClick={() => void adjust()}>{t('media.subtitles.adjust')}</button>
        </div>
      )}
      {kinds.image && (
        <div class="actions">
          <button type="button" data-media="bg-preview" disabled={busy} onClick={() => void bgPreview()}>{t('media.background.preview')}</button>
          <button type="button" data-media="bg-run" disabled={busy || !preview} onClick={bgRun}>{t('media.background.run')}</button>
        </div>
      )}
      {result && <p class="workspace-note" data-media="tool-result">{write(result)}</p>}
      {preview && <img class="media-bg-preview" alt={t('media.background.previewAlt')} src={preview} />}
      {adjusted !== null && <textarea readOnly rows={8} aria-label={t('media.subtitles.result')} value={adjusted} />}
    </section>
  );
}
