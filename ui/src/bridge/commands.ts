// Typed calls to the backend: one entry per command the interface calls, with its argument
// and answer types. The names are checked against the backend's command table
// (command-names.ts, generated from it at build time), so a renamed or removed command
// fails the type check instead of a user's click.
import type { CommandName } from './command-names';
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

type NoArgs = Record<string, never>;

// Argument and answer of every command the interface calls by name.
export interface CommandTypes extends FilesCommandTypes {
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
}

// A command typed here that the table no longer has stops the build, naming the command.
type Stale = Exclude<keyof CommandTypes, CommandName>;
export const everyTypedCommandIsInTheTable: [Stale] extends [never] ? true : Stale = true;

type ArgsOf<K extends CommandName> = K extends keyof CommandTypes ? CommandTypes[K]['args'] : Record<string, unknown>;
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
