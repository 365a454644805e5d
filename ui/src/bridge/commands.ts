// Typed calls to the backend: one entry per command the interface calls, with its argument
// and answer types. The names are checked against the backend's command table
// (command-names.ts, generated from it at build time), so a renamed or removed command
// fails the type check instead of a user's click. The commands of contract.d.ts (written at
// build time from the backend's record tables) are typed from the C++ records themselves, so
// a changed record fails the type check of every page that relies on it.
import type { CommandName } from './command-names';
import type { CommandContract } from './contract';
import type { DesktopCommandTypes } from './desktop-types';
import type { FilesCommandTypes } from './files-types';
import { invoke as send } from './ipc.js';

export type PackState =
  | 'built_in' | 'bundled' | 'not_downloaded' | 'installed' | 'update_available' | 'unavailable' | 'external';

export interface ShellQuickAction {
  id: string;
  enabled: boolean;
  active: boolean;
  busy: boolean;
}

export interface ShellModule {
  id: string;
  name: string;
  summary: string;
  version: string;
  category: string;
  accent: string;
  icon: string;
  integrationStatus: string;
  delivery: string;
  runtimeKind: string;
  loadPolicy: string;
  resourceClass: string;
  capabilities: string[];
  selected: boolean;
  workspaceAvailable: boolean;
  engineIntegrated: boolean;
  engineLoaded: boolean;
  outputActive: boolean;
  runtimeRevision: number;
  packState: PackState;
  installedPackVersion: string | null;
  availablePackVersion: string | null;
  packDownloadBytes: number | null;
  quickActions: ShellQuickAction[];
  blocker: string | null;
  releaseStatus: string;
  developmentPlayable: boolean;
}

export interface ShellSnapshot {
  appVersion: string;
  channel: string;
  catalogueVerified: boolean;
  releaseSignatureVerified: boolean;
  modules: ShellModule[];
  dataRoot: string;
  logsRoot: string;
}

// What a user's action in the shell answers: its message is shown as it comes.
export interface ShellActionResult {
  ok: boolean;
  message: string;
}

export type SettingsTree = Record<string, unknown>;

export interface ModuleSettingsSnapshot {
  schemaVersion: number;
  moduleId: string;
  revision: number;
  settings: SettingsTree;
}

// The exit knows how much work runs, not which.
export interface ExitReadiness {
  revision: number;
  activeWorkCount: number;
  needsDecision: boolean;
}

export interface TabObservation {
  id: string;
  rendered: boolean;
  ms: number;
}

export interface IntentItemView {
  label: string;
  payload: string;
  reference?: string;
}

export interface IntentOfferView {
  intentId: string;
  kind: string;
  requirement: string;
  source: string;
  sourceName: string;
  target: string;
  targetName: string;
  payload: string;
  items: IntentItemView[];
  itemCount: number;
  state: 'offered' | 'accepted' | 'declined' | 'expired';
  confirmation: string;
  expiresInMs: number;
}

// The camera: runtime status, cameras, live settings, previews, readiness and safe mode.
export type ZelvoCamPhase = 'unavailable' | 'stopped' | 'sidecar_ready' | 'starting' | 'running' | 'stopping' | 'failed';

export interface ZelvoCamStats {
  captureFps: number | null;
  outputFps: number | null;
  captureFrames: number;
  outputFrames: number;
  droppedCaptureFrames: number;
  latencyMs: number | null;
  actualWidth: number;
  actualHeight: number;
  targetFps: number;
}

export interface ZelvoCamEffects {
  faceEffectId: string;
  cameraEffectId: string;
  faceUnavailable: string;
  cameraUnavailable: string;
  combinationRefused: string;
  faceVariant: number;
  cameraVariant: number;
  animationPaused: boolean;
  historyBytes: number;
  lastMicroseconds: number;
  faceBoxTenThousandths: number[];
  dependencyBlocks: Record<string, string>;
}

export interface ZelvoCamStatus {
  available: boolean;
  phase: ZelvoCamPhase;
  sidecarReady: boolean;
  outputActive: boolean;
  busy: boolean;
  runtimeRevision: number;
  generation: number | null;
  previewEnabled: boolean;
  latestPreviewSequence: number | null;
  stats: ZelvoCamStats;
  lastError: string | null;
  effects: ZelvoCamEffects;
}

export interface ZelvoCamDevice {
  cameraId: string;
  displayName: string;
  backend: string;
}

// The live settings as the engine takes them; a patch holds any of them.
export interface ZelvoCamLiveSettings {
  mirror: boolean;
  fitMode: 'cover' | 'contain';
  resourceIntensity: number;
  autoFrame: boolean;
  faceTargetPercent: number;
  maxZoomEnabled: boolean;
  maxZoomTenths: number;
  manualZoomTenths: number;
  panXPercent: number;
  panYPercent: number;
  backgroundMode: 'off' | 'blur';
  backgroundBlurPercent: number;
  backgroundPersonMarginPx: number;
  denoise: boolean;
  denoiseStrengthPercent: number;
  autoEnhance: boolean;
  autoEnhanceStrengthPercent: number;
  gainPercent: number;
  brightnessPercent: number;
  contrastPercent: number;
  shadowsPercent: number;
  saturationPercent: number;
  warmthPercent: number;
  tintPercent: number;
  sharpnessPercent: number;
  vignette: boolean;
  vignetteStrengthPercent: number;
  vignetteStyle: string;
  faceEffectId: string;
  cameraEffectId: string;
  faceEffectIntensity: number;
  cameraEffectIntensity: number;
  effectPreset: string;
}

export interface StartZelvoCamRequest extends ZelvoCamLiveSettings {
  cameraId: string;
  width: number;
  height: number;
  requestedFps: number;
  outputFps: number;
  lowLatency: boolean;
  previewEnabled: boolean;
  expectedRevision: number;
}

export type ZelvoCamEffectCommand = 'toggle_animation' | 'next_variant' | 'reset';
export type ZelvoCamSlot = 'face' | 'camera';

export interface VirtualCameraReadiness {
  state: 'registered' | 'registrationBroken' | 'notRegistered' | 'probeUnavailable';
  clsid: string;
  registrationPresent: boolean;
  binaryPresent: boolean;
  startPreconditionMet: boolean;
}

export interface CameraSafeModeSnapshot {
  enabled: boolean;
  cameraActive: boolean;
  indicatorVisible: boolean;
  displayCaptureExcluded: boolean;
  revision: number;
  lastError: string | null;
}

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

// Argument and answer of every command the interface calls by name.
export interface CommandTypes extends CommandContract, FilesCommandTypes, DesktopCommandTypes {
  get_shell_snapshot: { args: NoArgs; answer: ShellSnapshot };
  set_backend_locale: { args: { tag: string }; answer: boolean };
  get_system_locale: { args: NoArgs; answer: string };
  get_module_settings: { args: { moduleId: string }; answer: ModuleSettingsSnapshot };
  save_module_settings: {
    args: { moduleId: string; expectedRevision: number; settings: SettingsTree };
    answer: ModuleSettingsSnapshot;
  };
  set_module_workspace_state: { args: { moduleId: string; active: boolean }; answer: ShellActionResult };
  run_module_quick_action: {
    args: { moduleId: string; actionId: string; expectedRevision: number };
    answer: ShellActionResult;
  };
  open_managed_folder: { args: { kind: 'data' | 'logs' }; answer: ShellActionResult };
  get_exit_readiness: { args: NoArgs; answer: ExitReadiness };
  continue_zelvo_in_background: { args: NoArgs; answer: ShellActionResult };
  stop_all_active_work_for_exit: { args: NoArgs; answer: ShellActionResult };
  get_tab_self_test_plan: { args: NoArgs; answer: { tabIds: string[] } | null };
  submit_tab_self_test_report: { args: { tabs: TabObservation[] }; answer: null };
  zelvo_intents_pending: { args: { request: { party: string } }; answer: IntentOfferView[] };
  zelvo_intents_decline: { args: { request: { intentId: string; party: string } }; answer: IntentOfferView };
  zelvo_intents_offer_output_folder: {
    args: { request: Record<string, never> };
    answer: { offer: IntentOfferView; notice: string };
  };
  get_zelvocam_status: { args: NoArgs; answer: ZelvoCamStatus };
  list_zelvocam_cameras: { args: NoArgs; answer: { status: ZelvoCamStatus; devices: ZelvoCamDevice[] } };
  start_zelvocam_virtual_camera: { args: { request: StartZelvoCamRequest }; answer: ZelvoCamStatus };
  stop_zelvocam_virtual_camera: { args: { expectedRevision: number }; answer: ZelvoCamStatus };
  update_zelvocam_live: {
    args: { patch: Partial<ZelvoCamLiveSettings>; expectedRevision: number };
    answer: ZelvoCamStatus;
  };
  send_zelvocam_effect_command: {
    args: { command: ZelvoCamEffectCommand; slot: ZelvoCamSlot; expectedRevision: number };
    answer: ZelvoCamStatus;
  };
  set_zelvocam_preview_enabled: { args: { enabled: boolean; expectedRevision: number }; answer: ZelvoCamStatus };
  // Raw bodies: one JPEG (empty when none), and the before/after pair (empty when none).
  get_zelvocam_preview: { args: NoArgs; answer: Uint8Array<ArrayBuffer> };
  get_zelvocam_preview_pair: { args: NoArgs; answer: Uint8Array<ArrayBuffer> };
  get_zelvocam_virtual_camera_readiness: { args: NoArgs; answer: VirtualCameraReadiness };
  get_camera_safe_mode: { args: NoArgs; answer: CameraSafeModeSnapshot };
  set_camera_safe_mode: { args: { enabled: boolean; expectedRevision: number }; answer: CameraSafeModeSnapshot };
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
