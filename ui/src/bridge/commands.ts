// Typed calls to the backend: one entry per command the interface calls, with its argument
// and answer types. The names are checked against the backend's command table
// (command-names.ts, generated from it at build time), so a renamed or removed command
// fails the type check instead of a user's click. The commands of contract.d.ts (written at
// build time from the backend's record tables) are typed from the C++ records themselves, so
// a changed record fails the type check of every page that relies on it.
import type { CommandName } from './command-names';
import type { CommandContract } from './contract';
import { invoke as send } from './ipc.js';

// The voice session, its outputs and the device diagnostics.
export type VoiceSessionPhase = 'stopped' | 'starting' | 'running' | 'stopping' | 'failed';
export type VoiceOutputRole = 'monitor' | 'virtualCable';
export type VoicePreset = 'clean' | 'broadcast' | 'character' | 'singing';

export interface VoiceOutputStatus {
  role: VoiceOutputRole;
  active: boolean;
  playing: boolean;
  displayName: string | null;
  telemetry: Record<string, number | null>;
  lastError: string | null;
}

export interface VoicePhysicalStatus {
  phase: VoiceSessionPhase;
  active: boolean;
  busy: boolean;
  outputActive: boolean;
  runtimeRevision: number;
  candidatesRevision: number;
  inputDisplayName: string | null;
  virtualMicrophone: { state: string; reason: string; message: string };
  telemetry: {
    capturedFrames: number;
    processedFrames: number;
    callbackDropouts: number;
    busDrops: number;
    sampleRate: number | null;
    inputPeak: number | null;
    processedPeak: number | null;
  };
  outputs: { monitor: VoiceOutputStatus; virtualCable: VoiceOutputStatus };
  lastError: string | null;
}

export interface VoiceCandidate {
  token: string;
  displayName: string;
  isDefault: boolean;
  isVirtualCable?: boolean;
}

// The user's voice settings as every start and effects update carries them.
export interface VoiceProcessing {
  preset: VoicePreset;
  inputGainDb: number;
  noiseGatePercent: number;
  compressorPercent: number;
  deEsserPercent: number;
  autoTune: boolean;
  tuneStrengthPercent: number;
}

export interface VoiceDevice {
  device_type: string;
  interface_type: string;
  is_default: boolean;
  manufacturer: string | null;
  max_channels: number;
  name: string;
  sample_rates: number[];
}

export interface VoiceLatencyFloor {
  device: string;
  sample_rate: number;
  min_frames: number | null;
  max_frames: number | null;
  min_buffer_ms: number | null;
  max_buffer_ms: number | null;
}

// System-audio recording and the effect previews.
export type RecordingPhase = 'idle' | 'starting' | 'recording' | 'stopping' | 'complete' | 'failed';

export interface AudioRecordingStatus {
  engineActive: boolean;
  outputDirectory: string | null;
  recorder: {
    phase: RecordingPhase;
    recordingId: string | null;
    outputPath: string | null;
    partialPath: string | null;
    sampleRate: number;
    channels: number;
    elapsedMs: number;
    framesWritten: number;
    bytesWritten: number;
    peak: number;
    rms: number;
    error: string | null;
  };
}

export type PreviewKind = 'voice' | 'systemAudio';
export type AudioPreviewEffect = 'compressor' | 'limiter' | 'reverb';

export interface PreviewCaptureStatus {
  phase: 'idle' | 'starting' | 'recording' | 'stopping' | 'ready' | 'failed';
  kind: PreviewKind | null;
  active: boolean;
  sourceReady: boolean;
  requestedDurationSeconds: number | null;
  elapsedMs: number;
  peak: number;
  rms: number;
  lastError: string | null;
}

export interface PreviewRender {
  kind: PreviewKind;
  beforeDataUrl: string;
  afterDataUrl: string;
  durationMs: number;
  sampleRate: number;
  channels: number;
}

export type VoicePreviewDsp = Record<
  | 'inputGainDb' | 'highPassHz' | 'lowPassHz' | 'warmthDb' | 'bodyDb' | 'presenceDb' | 'airDb' | 'compressorPercent'
  | 'deEsserPercent' | 'pitchRatio' | 'robotMix' | 'robotFrequencyHz' | 'bitcrushMix' | 'bitDepth' | 'drive'
  | 'reverbMix' | 'roomSize' | 'limiterCeilingDb',
  number | null
>;

// The routing snapshot and what a change or read-back answers. Endpoints and applications are
// named only by the candidate keys of one snapshot revision.
export type RoutingRole = 'console' | 'multimedia' | 'communications';

export interface RoutingEndpoint {
  candidateKey: string;
  displayName: string;
  direction: 'output' | 'input';
  defaultRoles: RoutingRole[];
  activeForAudio: boolean;
}

export interface RoutingApplication {
  candidateKey: string;
  displayName: string;
  observedEndpointKeys: string[];
  sessionCount: number;
  identityState: string;
  routable: boolean;
}

export interface RoutingNotice {
  code: string;
  message: string;
}

export interface RoutingSnapshot {
  modelVersion: string;
  revision: number;
  endpoints: RoutingEndpoint[];
  bluetoothInventory: {
    state: string;
    detail: string;
    devices: { candidateKey: string; displayName: string; paired: boolean; connected: boolean; activeForAudio: boolean }[];
  };
  applications: RoutingApplication[];
  warnings: RoutingNotice[];
  capabilities: Record<string, { state: string; detail: string }>;
}

export interface RoutingOutcome {
  revision: number;
  state: 'applied' | 'rejected' | 'rollback_failed';
  desiredEndpointKey: string | null;
  observedEndpointKey: string | null;
  policyApplied: boolean;
  verified: boolean;
  message: string;
}

export type SoundSettingsPage = 'sound' | 'devices' | 'volumeMixer' | 'defaultOutput' | 'defaultInput';

export interface FactoryProfile {
  id: string;
  name: string;
  description: string;
  moduleCount: number;
  estimatedMaxBoostDb: number | null;
  automaticPreampDb: number | null;
}

export interface AudioStreamInfo {
  index: number;
  codecName: string;
  sampleRateHz: number | null;
  channels: number | null;
  channelLayout: string | null;
  durationMs: number | null;
  bitrateBps: number | null;
}

export interface AudioInspection {
  path: string;
  fileSizeBytes: number;
  durationMs: number | null;
  formatNames: string[];
  formatLongName: string | null;
  overallBitrateBps: number | null;
  audioStreams: AudioStreamInfo[];
  videoStreamCount: number;
  subtitleStreamCount: number;
}

export interface AudioDecoderStatus {
  available: boolean;
  source: string;
  version: string | null;
  detail: string | null;
}

export interface ReconciliationSnapshot {
  lifecycleState: 'disabled' | 'starting' | 'running' | 'stopping' | 'stopped' | 'error';
  optedIn: boolean;
  sourceState: string;
  sourceActive: boolean;
  batchesConsumed: number;
  notificationsConsumed: number;
  discoveriesSucceeded: number;
  lastDiscoveryRevision: number | null;
  lastEndpointCount: number | null;
  lastApplicationCount: number | null;
  baselineComplete: boolean;
  sourceSessionCoverageDegraded: boolean;
  ruleBindingState: string;
  rulesLoaded: number;
  rulesBound: number;
  rulesPendingApplication: number;
  rulesPendingEndpoint: number;
  rulesObservedOnTarget: number;
  rulesDiverged: number;
  blocker: string | null;
  terminalError: string | null;
}

type NoArgs = Record<string, never>;

// A module's settings tree as the pages read and change it: the backend keeps any JSON object.
export type SettingsTree = Record<string, unknown>;

// Argument and answer of every command the interface calls by name.
export interface CommandTypes extends CommandContract {
  get_voice_physical_status: { args: NoArgs; answer: VoicePhysicalStatus };
  refresh_voice_physical_inputs: { args: NoArgs; answer: { status: VoicePhysicalStatus; inputs: VoiceCandidate[] } };
  start_voice_physical_session: {
    args: { request: VoiceProcessing & { candidateToken: string; expectedRevision: number } };
    answer: VoicePhysicalStatus;
  };
  stop_voice_physical_session: { args: { request: { expectedRevision: number } }; answer: VoicePhysicalStatus };
  update_voice_physical_effects: { args: { request: VoiceProcessing }; answer: VoicePhysicalStatus };
  refresh_voice_outputs: {
    args: NoArgs;
    answer: { status: VoicePhysicalStatus; outputs: VoiceCandidate[]; virtualCableDetected: boolean };
  };
  start_voice_output: {
    args: { request: { role: VoiceOutputRole; candidateToken: string; expectedRevision: number } };
    answer: VoicePhysicalStatus;
  };
  stop_voice_output: { args: { request: { role: VoiceOutputRole; expectedRevision: number } }; answer: VoicePhysicalStatus };
  list_voice_devices: { args: NoArgs; answer: { host: string; inputs: VoiceDevice[]; outputs: VoiceDevice[] } };
  measure_voice_latency_floor: { args: NoArgs; answer: VoiceLatencyFloor };
  start_audio_system_recording: {
    args: { endpointKey?: string; expectedDiscoveryRevision?: number; maxDurationSeconds?: number };
    answer: AudioRecordingStatus;
  };
  stop_audio_recording: { args: NoArgs; answer: AudioRecordingStatus };
  get_audio_recording_status: { args: NoArgs; answer: AudioRecordingStatus };
  start_media_preview_capture: { args: { kind: PreviewKind; durationSeconds: number }; answer: PreviewCaptureStatus };
  stop_media_preview_capture: { args: NoArgs; answer: PreviewCaptureStatus };
  get_media_preview_capture_status: { args: NoArgs; answer: PreviewCaptureStatus };
  clear_media_preview: { args: NoArgs; answer: PreviewCaptureStatus };
  render_audio_preview: {
    args: { request: { effect: AudioPreviewEffect; intensityPercent: number } };
    answer: PreviewRender;
  };
  render_voice_preview: {
    args: { request: { intensityPercent: number; dsp: VoicePreviewDsp; tuning: null } };
    answer: PreviewRender;
  };
  refresh_audio_routing_snapshot: { args: NoArgs; answer: RoutingSnapshot };
  set_audio_default_output: {
    args: { request: { endpointKey: string; expectedRevision: number; roles: RoutingRole[] } };
    answer: RoutingOutcome;
  };
  set_audio_application_output: {
    args: { request: { applicationKey: string; endpointKey: string | null; expectedRevision: number } };
    answer: RoutingOutcome;
  };
  read_audio_application_output: {
    args: { request: { applicationKey: string; expectedRevision: number } };
    answer: RoutingOutcome;
  };
  open_audio_routing_settings: { args: { page: SoundSettingsPage }; answer: null };
  get_audio_factory_profiles: { args: NoArgs; answer: FactoryProfile[] };
  inspect_audio_media_file: { args: { path: string }; answer: AudioInspection };
  get_audio_file_runtime_status: { args: NoArgs; answer: AudioDecoderStatus };
  start_audio_reconciliation: { args: NoArgs; answer: ReconciliationSnapshot };
  stop_audio_reconciliation: { args: NoArgs; answer: ReconciliationSnapshot };
  get_audio_reconciliation_snapshot: { args: NoArgs; answer: ReconciliationSnapshot };
}

// A command typed here that the table no longer has stops the build, naming the command.
type Stale = Exclude<keyof CommandTypes, CommandName>;
export const everyTypedCommandIsInTheTable: [Stale] extends [never] ? true : Stale = true;

export type ArgsOf<K extends CommandName> = K extends keyof CommandTypes ? CommandTypes[K]['args'] : Record<string, unknown>;
export type AnswerOf<K extends CommandName> = K extends keyof CommandTypes ? CommandTypes[K]['answer'] : unknown;

// Calls `command`; rejects with the backend's one translated text, which is shown as it is.
export function invoke<K extends CommandName>(
  command: K,
  ...args: ArgsOf<K> extends NoArgs ? [] : [ArgsOf<K>]
): Promise<AnswerOf<K>> {
  return send(command, args[0] ?? {}) as Promise<AnswerOf<K>>;
}

// The text to show for a failed call: the backend's text as it came.
export function failureText(reason: unknown): string {
  return typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : String(reason);
}
