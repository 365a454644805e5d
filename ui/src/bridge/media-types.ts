// The media app's requests and answers as its commands read and write them. Files are
// handle tokens with the selection revision they were picked under; no answer carries a path.
import type { IntentOfferView } from './commands';
import type { FilesPlan, PlanRunReport } from './files-types';

export type SupportLevel = 'yes' | 'partial' | 'no';
export type MediaFamily = 'image' | 'audio' | 'video';
export type ImageOutputFormat = 'png' | 'jpeg' | 'webp';
export type OutputProfile = 'enviar' | 'site' | 'guardar';

export interface FormatSupportRow {
  family: MediaFamily;
  format: string;
  codec: string;
  engine: string;
  read: SupportLevel;
  preview: SupportLevel;
  write: SupportLevel;
  note: string;
}

export interface ProfileDescriptor {
  profile: OutputProfile;
  label: string;
  description: string;
}

export interface MediaCapabilities {
  matrix: FormatSupportRow[];
  imageFormats: string[];
  audioFormats: string[];
  profiles: ProfileDescriptor[];
  videoLimitation: string;
  backgroundRemovalNotice: string;
  backgroundRemovalAvailable: boolean;
  maxBatchItems: number;
  maxInspectBytes: number;
  maxPixels: number;
  maxAudioSeconds: number;
}

export interface VideoCapabilities {
  probe: unknown;
  machineRows: unknown[];
  limitation: string;
}

export interface PickedItems {
  tokens: string[];
  labels: string[];
  revision: number;
}

export interface FileInspection {
  family: MediaFamily;
  detectedFormat: string;
  declaredExtension: string | null;
  extensionMatchesContent: boolean;
  fileSizeBytes: number;
  image: { width: number; height: number; colour: string; hasAlpha: boolean } | null;
  audio: { container: string; durationMs: number | null } | null;
  writableHere: boolean;
  limitation: string | null;
}

export interface InspectedFile {
  token: string;
  label: string;
  probe: FileInspection | null;
  error: string | null;
}

export interface MediaInspectionReport {
  revision: number;
  files: InspectedFile[];
  readableCount: number;
  failedCount: number;
  videoLimitation: string | null;
}

export interface VideoProbe {
  container: string;
  videoCodec: string;
  audioCodec: string | null;
  displayWidth: number;
  displayHeight: number;
  durationMs: number | null;
  keyframesMs: number[];
  keyframeIndexComplete: boolean;
  audioStreamIndex: number | null;
}

// What a re-encoding operation carries beside its own parameters.
export interface Reencode {
  profile: OutputProfile;
  hardware: boolean;
  size_limit_bytes: number | null;
}

// One of the twelve video operations: "kind" names it, its parameters keep the backend's keys.
export type VideoOperation =
  | { kind: 'cut'; from_ms: number; to_ms: number }
  | { kind: 'extractFrame'; at_ms: number; format: 'png' | 'jpeg' }
  | { kind: 'extractFrames'; every_n: number; format: 'png' | 'jpeg' }
  | { kind: 'segmentGif'; from_ms: number; to_ms: number; fps: number }
  | { kind: 'removeTrack'; index: number }
  | ({ kind: 'preciseCut'; from_ms: number; to_ms: number } & Reencode)
  | ({ kind: 'resize'; longest_edge: number } & Reencode)
  | ({ kind: 'rotate'; quarter_turns: number } & Reencode)
  | { kind: 'extractAudio'; index: number; format: 'copy' | 'aac' | 'mp3' | 'wav' }
  | { kind: 'replaceTrack'; index: number; audio_token: string }
  | { kind: 'concat' }
  | { kind: 'convert'; target: 'webm_vp9' | 'webm_av1' | 'mkv' };

export interface ImageOperation {
  crop: { x: number; y: number; width: number; height: number } | null;
  rotate: 'none' | 'right' | 'half' | 'left';
  mirror: 'none' | 'horizontal' | 'vertical';
  resize: { width: number; height: number; framing: 'fit' | 'fill' | 'pad' | 'stretch' } | null;
}

export interface ImageEncodeSpec {
  format: ImageOutputFormat;
  quality: number;
  background: [number, number, number];
  maximumBytes: number | null;
}

export interface MediaBatchView {
  batchId: number;
  planId: number;
  revision: number;
  kind: 'image_transform' | 'audio_transform' | 'video_transform';
  state: 'prepared' | 'running' | 'finished' | 'discarded';
  itemCount: number;
  report: PlanRunReport | null;
  stopping: boolean;
}

export interface PlannedVideoItem {
  itemId: number;
  line: string;
  estimateNote: string | null;
}

export interface PlannedBatch {
  batch: MediaBatchView;
  plan: FilesPlan;
  previews?: PlannedVideoItem[];
}

export interface VideoItemDetail {
  itemId: number;
  sentence: string;
  engine: string;
  estimateBytes: number | null;
  measuredBytes: number | null;
}

export interface VideoRunAnswer {
  report: PlanRunReport;
  details: VideoItemDetail[];
}

type Request<T> = { args: { request: T } };
type Empty = Request<Record<string, never>>;
type Selected = { tokens: string[]; revision: number; suffix: string };
type Batch = Request<{ batchId: number }>;

// The media entries of the interface's command table.
export interface MediaCommandTypes {
  zelvo_media_capabilities: Empty & { answer: MediaCapabilities };
  zelvo_media_video_capabilities: Empty & { answer: VideoCapabilities };
  zelvo_media_pick_files: Empty & { answer: PickedItems };
  zelvo_media_pick_output_folder: Empty & { answer: string };
  zelvo_media_inspect: Request<{ tokens: string[] }> & { answer: MediaInspectionReport };
  zelvo_media_inspect_video: Request<{ token: string }> & { answer: VideoProbe };
  zelvo_media_plan_video: Request<Selected & { operation: VideoOperation }> & { answer: PlannedBatch };
  zelvo_media_run_video: Request<{
    batchId: number; revision: number; tokens: string[]; tokenRevision: number; operation: VideoOperation;
  }> & { answer: VideoRunAnswer };
  zelvo_media_plan_images: Request<Selected & { format: ImageOutputFormat }> & { answer: PlannedBatch };
  zelvo_media_run_images: Request<{ batchId: number; revision: number; operation: ImageOperation; spec: ImageEncodeSpec }> & {
    answer: PlanRunReport;
  };
  zelvo_media_list_batches: Empty & { answer: MediaBatchView[] };
  zelvo_media_stop_batch: Batch & { answer: MediaBatchView };
  zelvo_media_discard_batch: Batch & { answer: MediaBatchView };
  zelvo_media_failed_items: Batch & { answer: number[] };
}

export type AudioOutputFormat = 'wav_pcm16' | 'wav_pcm24' | 'wav_float32' | 'mp3' | 'flac' | 'opus' | 'm4a_aac';

export interface AudioEdit {
  startMs: number | null;
  endMs: number | null;
  fadeInMs: number;
  fadeOutMs: number;
  gainDecidb: number;
  peakTargetDecidbfs: number | null;
}

export interface GifResult {
  destination: string;
  frameCount: number;
  totalDurationMs: number;
  bytes: number;
}

export interface GifSummary {
  frameCount: number;
  width: number;
  height: number;
  totalDurationMs: number;
}

export interface SubtitleAdjustment {
  track: { cues: { index: number; startMs: number; endMs: number; lines: string[] }[]; warnings: string[] };
  rendered: string;
  format: 'srt' | 'vtt';
}

export interface BgModelStatus {
  available: boolean;
  modelName: string;
  version: string;
  license: string;
  notice: string;
}

type Single = { token: string; revision: number };

// The media tools beside the batches: GIFs, subtitles and background removal.
export interface MediaToolCommandTypes {
  zelvo_media_plan_audio: Request<Selected & { format: AudioOutputFormat }> & { answer: PlannedBatch };
  zelvo_media_run_audio: Request<{ batchId: number; revision: number; edit: AudioEdit; format: AudioOutputFormat }> & {
    answer: PlanRunReport;
  };
  zelvo_media_encode_gif: Request<{ tokens: string[]; revision: number; delayMs: number; suffix: string }> & { answer: GifResult };
  zelvo_media_decode_gif: Request<Single> & { answer: GifSummary };
  zelvo_media_reverse_gif: Request<Single & { suffix: string }> & { answer: GifResult };
  zelvo_media_adjust_subtitles: Request<{
    token: string; shiftMs: number; scaleNumerator: number; scaleDenominator: number; format: 'srt' | 'vtt';
  }> & { answer: SubtitleAdjustment };
  zelvo_media_bg_remove_status: Empty & { answer: BgModelStatus };
  zelvo_media_bg_remove_preview: Request<Single & { config: null }> & { answer: { width: number; height: number; previewBase64: string } };
  zelvo_media_bg_remove_run: Request<Single & { config: null; suffix: string; format: ImageOutputFormat }> & {
    answer: { destination: string; width: number; height: number; bytes: number };
  };
  zelvo_intents_offer_output_folder: Empty & { answer: { offer: IntentOfferView; notice: string } };
}
