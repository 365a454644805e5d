// The media page's own logic: the cut editor's timeline, the operations it plans, and how a
// planned batch and a run's answer are shown.
import type {
  FileInspection, ImageDetails, ImageEncodeSpec, ImageOperation, ImageOutputFormat, OutputProfile, PlannedBatch, PlannedVideoBatch, PlanRunReport, Reencode,
  MediaInspectionReport, PickedItems, VideoItemDetail, VideoOperation, VideoProbe,
} from '../../bridge/contract';
import { useT, type TextKey } from '../../i18n';
import { fileKind } from '../../shared/icons';
import type { PlanPreview } from '../../shared/PlanConfirmDialog';

export type CutMode = 'lossless' | 'precise';

// A lossless cut can only begin at a keyframe: the start moves back to the keyframe at or
// before it (the first keyframe when it lies before all of them). The end moves to the
// nearest keyframe or to the video's end, whichever is closer. A precise cut keeps both.
export function snapCut(fromMs: number, toMs: number, keyframesMs: number[], durationMs: number, mode: CutMode) {
  const from = Math.max(0, Math.min(fromMs, durationMs));
  const to = Math.max(0, Math.min(toMs, durationMs));
  if (mode === 'precise' || keyframesMs.length === 0) return { fromMs: from, toMs: to };
  const sorted = [...keyframesMs].sort((a, b) => a - b);
  const before = sorted.filter((key) => key <= from);
  const snappedFrom = before.length > 0 ? before[before.length - 1]! : sorted[0]!;
  const ends = [...sorted, durationMs];
  const snappedTo = ends.reduce((best, key) => (Math.abs(key - to) < Math.abs(best - to) ? key : best), ends[0]!);
  return { fromMs: snappedFrom, toMs: snappedTo };
}

// What a form lacks before its request may be sent: the key of the text that says so, or null.
export type InputProblem = TextKey | null;

const isWholeCount = (value: number) => Number.isInteger(value) && value >= 0;

// The choices of a re-encoding beside its profile: whether hardware encoders may be used, and
// the largest output the user accepts in megabytes (empty: no limit).
export interface ReencodeChoices {
  hardware: boolean;
  sizeLimitMb: string;
}
export const softwareWithoutLimit: ReencodeChoices = { hardware: false, sizeLimitMb: '' };

// "2,5" or "2.5" as a number; undefined when the text is no number.
function decimalOf(text: string): number | undefined {
  const value = Number(text.replace(',', '.'));
  return Number.isFinite(value) ? value : undefined;
}

// "2,5" megabytes as bytes; empty text is no limit, and undefined a text that is no size.
export function megabytesToBytes(text: string): number | null | undefined {
  if (text.trim() === '') return null;
  const value = decimalOf(text);
  return value !== undefined && value > 0 ? Math.max(1, Math.round(value * 1024 * 1024)) : undefined;
}

export function reencodeProblem(choices: ReencodeChoices): InputProblem {
  return megabytesToBytes(choices.sizeLimitMb) === undefined ? 'media.reencode.sizeLimitInvalid' : null;
}

function reencodeOf(profile: OutputProfile, choices: ReencodeChoices): Reencode {
  return { profile, hardware: choices.hardware, size_limit_bytes: megabytesToBytes(choices.sizeLimitMb) ?? null };
}

// The cut as the backend reads it; a precise cut re-encodes with the chosen profile.
export function cutOperation(fromMs: number, toMs: number, mode: CutMode, profile: OutputProfile, choices = softwareWithoutLimit): VideoOperation {
  if (mode === 'lossless') return { kind: 'cut', from_ms: fromMs, to_ms: toMs };
  return { kind: 'preciseCut', from_ms: fromMs, to_ms: toMs, ...reencodeOf(profile, choices) };
}

// "00:01:05.250" for 65 250 ms: hours, minutes, seconds and milliseconds.
export function formatTimecode(ms: number): string {
  const whole = Math.max(0, Math.round(ms));
  const two = (value: number) => String(value).padStart(2, '0');
  const hours = Math.floor(whole / 3_600_000);
  const minutes = Math.floor(whole / 60_000) % 60;
  const seconds = Math.floor(whole / 1000) % 60;
  return `${two(hours)}:${two(minutes)}:${two(seconds)}.${String(whole % 1000).padStart(3, '0')}`;
}

// A typed time as milliseconds: "1:02:03.5", "02:03,250", "95.2" or "95"; null when the text is
// no time (a part out of range, letters, more than three parts).
export function parseTimecode(text: string): number | null {
  const match = /^\s*(?:(?:(\d+):)?(\d{1,2}):)?(\d+)(?:[.,](\d{1,3}))?\s*$/.exec(text);
  if (!match) return null;
  const [, hours = '0', minutes = '0', seconds = '0', fraction = ''] = match;
  const hasMinutes = match[2] !== undefined;
  if (hasMinutes && (Number(minutes) > 59 || Number(seconds) > 59)) return null;
  return ((Number(hours) * 60 + Number(minutes)) * 60 + Number(seconds)) * 1000 + Number(fraction.padEnd(3, '0'));
}

// How long one frame of the video lasts, in milliseconds (25 frames a second when unknown).
export function frameMsOf(probe: Pick<VideoProbe, 'frameRateNumerator' | 'frameRateDenominator'>): number {
  const { frameRateNumerator: frames, frameRateDenominator: seconds } = probe;
  return frames && seconds ? (1000 * seconds) / frames : 40;
}

// Where a step of a time field lands: a frame with the arrow keys, a second with Page Up and
// Page Down; in a lossless cut, the next or previous keyframe, where it can begin. Always
// within the video.
export type TimeStep = 'frame' | 'second';
export function stepTime(ms: number, direction: 1 | -1, step: TimeStep, video: { frameMs: number; durationMs: number; keyframesMs?: number[] }): number {
  const inside = (value: number) => Math.max(0, Math.min(video.durationMs, value));
  const keys = video.keyframesMs;
  if (keys && keys.length > 0) {
    const stops = [...new Set([...keys, video.durationMs])].sort((a, b) => a - b);
    const next = direction > 0 ? stops.find((key) => key > ms) : stops.findLast((key) => key < ms);
    return inside(next ?? ms);
  }
  const size = step === 'frame' ? video.frameMs : 1000;
  return inside(Math.round(ms + direction * size));
}

// The keys that step a time: in a time field, where Left and Right move in the text; and on a
// cut slider, where they step as well. A slider's own step of one frame would snap back to
// the same keyframe in a lossless cut, so the slider takes these steps instead.
export const timeFieldKeys: Partial<Record<string, [1 | -1, TimeStep]>> = {
  ArrowUp: [1, 'frame'], ArrowDown: [-1, 'frame'], PageUp: [1, 'second'], PageDown: [-1, 'second'],
};
export const timeSliderKeys: Partial<Record<string, [1 | -1, TimeStep]>> = {
  ...timeFieldKeys, ArrowRight: [1, 'frame'], ArrowLeft: [-1, 'frame'],
};

// A planned batch in the confirm dialog: each item with its destination, and for a video
// item the backend's preview line and estimate.
// `lineOf` adds a line of the page's own to an item (by its label), such as the size it writes.
export function plannedPreview(planned: PlannedBatch | PlannedVideoBatch, title: string, totals: PlanPreview['totals'],
  lineOf: (label: string) => string | null = () => null): PlanPreview {
  const previews = new Map(('previews' in planned ? planned.previews : []).map((preview) => [preview.itemId, preview]));
  return {
    title,
    items: planned.plan.items.map((item) => {
      const preview = previews.get(item.id);
      const parts = [
        item.destinationLabel ? `→ ${item.destinationLabel}` : null,
        preview?.line ?? null,
        lineOf(item.label),
        preview?.estimateNote ?? null,
      ].filter((part): part is string => part !== null && part !== '');
      return {
        id: String(item.id),
        label: item.label,
        detail: parts.length > 0 ? parts.join(' · ') : undefined,
        blocked: item.blockedReason ?? undefined,
      };
    }),
    totals,
  };
}

// What the chosen files are, each by the kind the inspection read where it read it and by its
// name's extension otherwise: which of the page's forms apply to them, and the format an
// image edit keeps by default (the images' own when they share one the page writes, else PNG).
export interface PickedKinds {
  video: boolean;
  audio: boolean;
  image: boolean;
  gif: boolean;
  subtitles: boolean;
  imageFormat: ImageOutputFormat;
}

const writtenImageFormats: readonly string[] = ['png', 'jpeg', 'webp'] satisfies ImageOutputFormat[];
const extensionFormats: Record<string, string> = { jpg: 'jpeg', jpe: 'jpeg', tif: 'tiff' };

function extensionOf(label: string): string {
  const dot = label.lastIndexOf('.');
  return dot > 0 ? label.slice(dot + 1).toLowerCase() : '';
}

export function pickedKinds(selection: PickedItems, report: MediaInspectionReport | null): PickedKinds {
  const probes = new Map((report?.files ?? []).map((file) => [file.token, file.probe]));
  const files = selection.tokens.map((token, index) => {
    const label = selection.labels[index] ?? '';
    const probe = probes.get(token);
    const extension = extensionOf(label);
    return {
      kind: probe?.family ?? fileKind(label),
      format: probe?.detectedFormat ?? extensionFormats[extension] ?? extension,
      subtitles: extension === 'srt' || extension === 'vtt',
    };
  });
  const images = files.filter((file) => file.kind === 'image');
  const imageFormats = new Set(images.map((file) => file.format));
  const [only] = imageFormats;
  return {
    video: files.some((file) => file.kind === 'video'),
    audio: files.some((file) => file.kind === 'audio'),
    image: images.length > 0,
    gif: imageFormats.has('gif'),
    subtitles: files.some((file) => file.subtitles),
    imageFormat: imageFormats.size === 1 && only !== undefined && writtenImageFormats.includes(only) ? (only as ImageOutputFormat) : 'png',
  };
}

// The size of the picture an image edit writes from a source of `source`: turned upright as
// its EXIF orientation says, cropped, turned, then resized as the backend does (a fit scales
// both sides by one ratio, rounded; fill, pad and stretch give the box).
export function editedSize(source: Pick<ImageDetails, 'width' | 'height' | 'exifOrientation'>, operation: ImageOperation): { width: number; height: number } {
  const sideways = (source.exifOrientation ?? 1) >= 5;
  let width = sideways ? source.height : source.width;
  let height = sideways ? source.width : source.height;
  if (operation.crop) ({ width, height } = operation.crop);
  if (operation.rotate === 'right' || operation.rotate === 'left') [width, height] = [height, width];
  const box = operation.resize;
  if (!box) return { width, height };
  if (box.framing !== 'fit') return { width: box.width, height: box.height };
  if (width === box.width && height === box.height) return { width, height };
  const ratio = Math.min(box.width / width, box.height / height);
  return { width: Math.max(1, Math.round(width * ratio)), height: Math.max(1, Math.round(height * ratio)) };
}

export interface ReportRow {
  itemId: number;
  label: string;
  outcome: PlanRunReport['items'][number]['outcome'];
  message: string | null;
  sentence: string | null;  // what the run of a video item produced
  sizes: string | null;  // estimate against measured size, for a video item that has both
}

// The per-item report with each video item's sizes beside its outcome.
export function reportRows(report: PlanRunReport, details: VideoItemDetail[], formatBytes: (bytes: number) => string): ReportRow[] {
  const byItem = new Map(details.map((detail) => [detail.itemId, detail]));
  return report.items.map((item) => {
    const detail = byItem.get(item.itemId);
    const sizes =
      detail && detail.measuredBytes !== null
        ? `${detail.estimateBytes !== null ? formatBytes(detail.estimateBytes) : '—'} → ${formatBytes(detail.measuredBytes)}`
        : null;
    return { itemId: item.itemId, label: item.label, outcome: item.outcome, message: item.message, sentence: detail?.sentence || null, sizes };
  });
}

// The fields of the video operation form; each kind reads the ones it needs.
export interface VideoFields {
  fromMs: number;
  toMs: number;
  atMs: number;
  everyN: number;
  fps: number;
  index: number;
  longestEdge: number;
  quarterTurns: number;
  frameFormat: 'png' | 'jpeg';
  audioFormat: 'copy' | 'aac' | 'mp3' | 'wav';
  target: 'webm_vp9' | 'webm_av1' | 'mkv';
  profile: 'enviar' | 'site' | 'guardar';
  audioToken: string;
}

export type OtherVideoKind = Exclude<VideoOperation['kind'], 'cut' | 'preciseCut'>;
export const otherVideoKinds: OtherVideoKind[] = [
  'extractFrame', 'extractFrames', 'segmentGif', 'removeTrack', 'resize', 'rotate', 'extractAudio', 'replaceTrack', 'concat', 'convert',
];

// The operation of `kind` with its parameters from the form.
export function videoOperation(kind: OtherVideoKind, f: VideoFields, choices = softwareWithoutLimit): VideoOperation {
  const reencode = reencodeOf(f.profile, choices);
  switch (kind) {
    case 'extractFrame': return { kind, at_ms: f.atMs, format: f.frameFormat };
    case 'extractFrames': return { kind, every_n: f.everyN, format: f.frameFormat };
    case 'segmentGif': return { kind, from_ms: f.fromMs, to_ms: f.toMs, fps: f.fps };
    case 'removeTrack': return { kind, index: f.index };
    case 'resize': return { kind, longest_edge: f.longestEdge, ...reencode };
    case 'rotate': return { kind, quarter_turns: f.quarterTurns, ...reencode };
    case 'extractAudio': return { kind, index: f.index, format: f.audioFormat };
    case 'replaceTrack': return { kind, index: f.index, audio_token: f.audioToken };
    case 'concat': return { kind };
    case 'convert': return { kind, target: f.target };
  }
}

// Which form fields a kind shows.
export function fieldsOf(kind: OtherVideoKind): (keyof VideoFields)[] {
  const table: Record<OtherVideoKind, (keyof VideoFields)[]> = {
    extractFrame: ['atMs', 'frameFormat'],
    extractFrames: ['everyN', 'frameFormat'],
    segmentGif: ['fromMs', 'toMs', 'fps'],
    removeTrack: ['index'],
    resize: ['longestEdge', 'profile'],
    rotate: ['quarterTurns', 'profile'],
    extractAudio: ['index', 'audioFormat'],
    replaceTrack: ['index', 'audioToken'],
    concat: [],
    convert: ['target'],
  };
  return table[kind];
}

export const reencodes = (kind: OtherVideoKind) => kind === 'resize' || kind === 'rotate';

// Every number the kind shows is a whole count; a re-encoding kind's size limit must be readable.
export function videoProblem(kind: OtherVideoKind, fields: VideoFields, choices: ReencodeChoices): InputProblem {
  const numbers = fieldsOf(kind).map((key) => fields[key]).filter((value) => typeof value === 'number');
  if (!numbers.every(isWholeCount)) return 'media.input.wholeNumbers';
  return reencodes(kind) ? reencodeProblem(choices) : null;
}

// The image operation and encoding as the form holds them: a crop only while it is on, and a
// new size when a side is given (both zero: the size is kept). One side alone keeps each
// picture's proportions: it is fitted into a box whose other side is as long as the largest
// box the backend takes allows, so only the side given binds.
export interface ImageChoices {
  format: ImageOutputFormat;
  rotate: ImageOperation['rotate'];
  mirror: ImageOperation['mirror'];
  cropOn: boolean;
  crop: { x: number; y: number; width: number; height: number };
  size: { width: number; height: number };
  framing: NonNullable<ImageOperation['resize']>['framing'];
  quality: number;
  background: string;  // "#rrggbb", under transparency in a JPEG and around a padded image
}

export function imageProblem(choices: ImageChoices): InputProblem {
  const { crop, size } = choices;
  const numbers = [size.width, size.height, ...(choices.cropOn ? [crop.x, crop.y, crop.width, crop.height] : [])];
  if (!numbers.every(isWholeCount)) return 'media.input.wholeNumbers';
  if (choices.cropOn && (crop.width === 0 || crop.height === 0)) return 'media.image.cropZero';
  if (choices.format === 'jpeg' && !(isWholeCount(choices.quality) && choices.quality >= 1 && choices.quality <= 100)) return 'media.image.qualityRange';
  return null;
}

// "#ff8000" as red, green and blue.
export function rgbOf(hex: string): [number, number, number] {
  const channel = (at: number) => parseInt(hex.slice(at, at + 2), 16) || 0;
  return [channel(1), channel(3), channel(5)];
}

export const largestResizeBoxPixels = 120_000_000;

export function resizeBoxOf(size: { width: number; height: number }, framing: ImageChoices['framing']): ImageOperation['resize'] {
  const { width, height } = size;
  if (width > 0 && height > 0) return { width, height, framing };
  if (width > 0) return { width, height: Math.floor(largestResizeBoxPixels / width), framing: 'fit' };
  if (height > 0) return { width: Math.floor(largestResizeBoxPixels / height), height, framing: 'fit' };
  return null;
}

export function imageRequestOf(choices: ImageChoices): { operation: ImageOperation; spec: ImageEncodeSpec } {
  const { format, rotate, mirror, crop, size, framing } = choices;
  return {
    operation: {
      crop: choices.cropOn ? { ...crop } : null,
      rotate,
      mirror,
      resize: resizeBoxOf(size, framing),
    },
    spec: { format, quality: choices.quality, background: rgbOf(choices.background), maximumBytes: null },
  };
}

// The audio form's texts: times are empty (start and end: not set; fades: none) or whole
// milliseconds, gain and peak empty or decibels.
export interface AudioForm {
  startMs: string;
  endMs: string;
  fadeInMs: string;
  fadeOutMs: string;
  gainDb: string;
  peakDb: string;
}

export function audioProblem(form: AudioForm): InputProblem {
  const times = [form.startMs, form.endMs, form.fadeInMs, form.fadeOutMs].filter((text) => text.trim() !== '');
  if (!times.every((text) => /^\s*\d+\s*$/.test(text))) return 'media.input.wholeNumbers';
  const decibels = [form.gainDb, form.peakDb].filter((text) => text.trim() !== '');
  return decibels.every((text) => decibelsToTenths(text) !== null) ? null : 'media.audio.decibelsInvalid';
}

// "-6.5" dB as the backend's tenths of a decibel; empty or unreadable text is none.
export function decibelsToTenths(text: string): number | null {
  if (text.trim() === '') return null;
  const value = decimalOf(text);
  return value !== undefined ? Math.round(value * 10) : null;
}

// A planned batch waiting for the user's confirmation, and the run that confirmation starts
// (answering the video items' details, none for other batches).
export interface PendingRun {
  title: string;
  planned: PlannedBatch | PlannedVideoBatch;
  run: () => Promise<VideoItemDetail[]>;
  lineOf?: (label: string) => string | null;
}

// A file by its name: the last part of a path the backend answered.
export function nameOf(path: string): string {
  return path.split(/[\\/]/).filter((part) => part !== '').at(-1) ?? path;
}

// The output name the backend makes: the first source's name without its extension, the
// suffix and the new extension.
export function outputName(source: string, suffix: string, extension: string): string {
  const dot = source.lastIndexOf('.');
  return `${dot > 0 ? source.slice(0, dot) : source}${suffix}.${extension}`;
}

// Containers and codecs by the names a person knows them by; an engine's id we do not know is
// shown in capitals, and a name the backend already wrote for a person ("other format") as it is.
const formatNames: Record<string, string> = {
  png: 'PNG', jpeg: 'JPEG', gif: 'GIF', webp: 'WebP', tiff: 'TIFF', bmp: 'BMP', wav: 'WAV', flac: 'FLAC', mp3: 'MP3',
  ogg: 'Ogg', aac: 'AAC', aiff: 'AIFF', avi: 'AVI', isomp4: 'MP4', mov: 'MOV', matroska: 'Matroska', webm: 'WebM',
  h264: 'H.264', hevc: 'H.265', h265: 'H.265', vp8: 'VP8', vp9: 'VP9', av1: 'AV1', mpeg4: 'MPEG-4', mjpeg: 'Motion JPEG',
  opus: 'Opus', vorbis: 'Vorbis', alac: 'ALAC', ac3: 'AC-3', eac3: 'E-AC-3',
};

// The text key and values that name a codec or container, or the name itself.
export function mediaName(id: string): { key: 'media.codec.pcm' | 'media.codec.pcmFloat'; bits: number } | string {
  const pcm = /^pcm_([suf])(\d+)/.exec(id);
  if (pcm) return { key: pcm[1] === 'f' ? 'media.codec.pcmFloat' : 'media.codec.pcm', bits: Number(pcm[2]) };
  if (formatNames[id]) return formatNames[id];
  return /\s/.test(id) ? id : id.replace(/[_-]+/g, ' ').toUpperCase();
}

// What the inspection of one file says about its duration, picture size and codecs.
export interface FileFacts {
  durationMs: number | null;
  width: number | null;
  height: number | null;
  codecs: string[];
}

export function factsOf(probe: FileInspection, video: VideoProbe | undefined): FileFacts {
  if (video) {
    return {
      durationMs: video.durationMs, width: video.displayWidth, height: video.displayHeight,
      codecs: [video.videoCodec, video.audioCodec].filter((codec): codec is string => codec !== null && codec !== ''),
    };
  }
  if (probe.image) return { durationMs: null, width: probe.image.width, height: probe.image.height, codecs: [] };
  if (probe.audio) {
    const codecs = probe.audio.tracks.map((track) => track.codec).filter((codec): codec is string => codec !== null);
    return { durationMs: probe.audio.durationMs, width: null, height: null, codecs: [...new Set(codecs)] };
  }
  return { durationMs: null, width: null, height: null, codecs: [] };
}

// mediaName as the person reads it, in the interface's language where it has words.
export function useMediaName(): (id: string) => string {
  const t = useT();
  return (id) => {
    const name = mediaName(id);
    return typeof name === 'string' ? name : t(name.key, { bits: name.bits });
  };
}
