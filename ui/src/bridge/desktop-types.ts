// The desktop module's requests and answers as its commands read and write them. Window tokens
// are handles the backend gave; the page hands them back and never makes one up.
export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface MonitorView {
  key: string;
  label: string; // names the primary screen as such already
  primary: boolean;
  bounds: Rect;
  workArea: Rect;
  scalePercent: number | null;
}

export interface WindowView {
  token: string;
  title: string;
  application: string;
  instanceOrdinal: number;
  monitor: string;
  rect: Rect;
  manageable: boolean;
  notice: string | null;
}

export interface DesktopCapability {
  monitors: { key: string; label: string; primary: boolean; scalePercent: number | null; placementAvailable: boolean }[];
  remoteSession: boolean;
  elevated: boolean;
  scaleObserved: boolean;
  limitations: string[];
}

export interface InspectionView {
  revision: number;
  monitors: MonitorView[];
  windows: WindowView[];
  followSession: boolean;
  capability: DesktopCapability;
}

export interface LayoutPlanView {
  planId: number;
  planRevision: number;
  inspectionRevision: number;
  title: string;
  steps: { entryId: number; label: string; target: Rect; approximation: string | null }[];
  ambiguities: { entryId: number; candidates: WindowView[] }[];
  missingEntries: number[];
  protectedEntries: string[];
  missingMonitors: string[];
  needsResolution: boolean;
}

export type LayoutLineOutcome =
  | { kind: 'applied' }
  | { kind: 'appliedDifferently'; observedNote: string }
  | { kind: 'monitorMissing'; monitor: string; approximation: string }
  | { kind: 'windowMissing' }
  | { kind: 'unsupported'; reason: string }
  | { kind: 'protected'; reason: string };

export interface LayoutApplication {
  lines: { entryId: number; label: string; outcome: LayoutLineOutcome }[];
  cancelled: boolean;
  atomicBatch: false;
  atomicityNote: string;
}

export interface ZoneLayoutView {
  id: string;
  name: string;
  columns: number;
  rows: number;
  cells: number[];
}

export type TopologyMode = 'internal' | 'external' | 'clone' | 'extend';

export interface ModeView {
  monitor: string;
  label: string;
  width: number;
  height: number;
  refreshMhz: number;
  orientationDegrees: number;
}

export interface TopologyView {
  mode: TopologyMode;
  screens: ModeView[];
  primary: string | null;
}

export interface MonitorModesView {
  monitor: string;
  label: string;
  primary: boolean;
  state: 'ready' | 'unavailable';
  reason: string | null;
  current: ModeView | null;
  preferred: ModeView | null;
  modes: ModeView[];
}

export interface TopologyPlanView {
  planId: number;
  planRevision: number;
  previous: TopologyView;
  requested: TopologyView;
  warnings: string[];
  reversalSeconds: number;
  crashSurvival: boolean;
  reversalNotice: string;
}

export interface TopologyApplyView {
  outcome: { kind: 'applied' | 'appliedDifferently' | 'refused' | 'unsupported'; reason?: string };
  outcomeLabel: string;
  awaitingConfirmation: boolean;
  reversalSeconds: number;
}

export type WatchdogKind = 'notArmed' | 'waiting' | 'kept' | 'restored' | 'restoredSingleScreen' | 'restoreFailed';

export interface WatchdogStatusView {
  kind: WatchdogKind;
  remainingMs: number | null;
  reason: string | null;
}

export type ScreenProfileKind = 'single' | 'duplicate' | 'extend';

export interface ScreenRequest {
  monitor: string;
  width: number;
  height: number;
  refreshMhz: number;
  orientationDegrees?: number;
}

type Request<T> = { args: { request: T } };
type Empty = Record<string, never>;

// The desktop entries of the interface's command table.
export interface DesktopCommandTypes extends DesktopArrangeCommandTypes, DesktopPresentationCommandTypes {
  zelvo_desktop_inspect: Request<{ trigger: 'explicitAction' | 'followSession' }> & { answer: InspectionView };
  zelvo_desktop_forget_inspection: Request<Empty> & { answer: null };
  zelvo_desktop_unsupported_windows: Request<Empty> & { answer: string[] };
  zelvo_desktop_zone_layouts: Request<Empty> & { answer: ZoneLayoutView[] };
  zelvo_desktop_plan_zone: Request<{
    revision: number;
    layoutId: string;
    assignments: { windowToken: string; cellId: number }[];
  }> & { answer: LayoutPlanView };
  zelvo_desktop_apply_layout: Request<{ planId: number; planRevision: number; inspectionRevision: number }> & {
    answer: LayoutApplication;
  };
  zelvo_desktop_cancel_layout: Request<{ planId: number }> & { answer: null };
  zelvo_desktop_discard_layout: Request<{ planId: number }> & { answer: null };
  zelvo_desktop_query_topology: Request<Empty> & { answer: TopologyView };
  zelvo_desktop_monitor_modes: Request<Empty> & { answer: MonitorModesView[] };
  zelvo_desktop_plan_topology: Request<{ mode: TopologyMode; screens: ScreenRequest[] }> & { answer: TopologyPlanView };
  zelvo_desktop_apply_topology: Request<{ planId: number; planRevision: number; nowMs: number }> & {
    answer: TopologyApplyView;
  };
  zelvo_desktop_keep_topology: Request<Empty> & { answer: WatchdogStatusView };
  zelvo_desktop_revert_topology: Request<Empty> & { answer: WatchdogStatusView };
  zelvo_desktop_watchdog_tick: Request<{ nowMs: number; parentAlive: boolean }> & { answer: WatchdogStatusView };
  zelvo_desktop_discard_topology: Request<{ planId: number }> & { answer: null };
  zelvo_desktop_plan_screen_profile: Request<{
    profile: ScreenProfileKind;
    monitor?: string;
    primary?: string;
    screens?: ScreenRequest[];
  }> & {
    answer: TopologyPlanView;
  };
}

export interface ProfileSummary {
  id: string;
  name: string;
  entryCount: number;
  monitors: string[];
}

export type Alignment = 'left' | 'right' | 'top' | 'bottom' | 'centre_horizontally' | 'centre_vertically';
export type DistributeAxis = 'horizontal' | 'vertical';
export type ShortcutKey =
  | 'f1' | 'f2' | 'f3' | 'f4' | 'f5' | 'f6' | 'f7' | 'f8' | 'f9' | 'f10' | 'f11' | 'f12'
  | 'digit1' | 'digit2' | 'digit3' | 'digit4' | 'left' | 'right' | 'up' | 'down' | 'home' | 'end';
export type ShortcutModifier = 'control' | 'alt' | 'shift' | 'windows';

// What a shortcut does; the `zelvo://desktop-shortcut` event carries the one fired.
export type ShortcutAction =
  | { kind: 'applyProfile'; profileId: string }
  | { kind: 'toggleProfiles'; firstProfileId: string; secondProfileId: string }
  | { kind: 'rescueWindows' }
  | { kind: 'returnToPrevious' };

export interface ShortcutsView {
  enabled: boolean;
  shortcuts: { id: string; combination: string; action: string }[];
  refused: string[];
  notice: string;
}

export interface ShortcutsToggleView {
  state: ShortcutsView;
  release: { released: string[]; stillHeld: string[] } | null;
}

export type PresentationTool = 'keep_window_visible' | 'magnify_region' | 'highlight_cursor';

export interface PresentationView {
  sessionId: number;
  keepingWindow: boolean;
  captureActive: boolean;
  toolsAvailable: PresentationTool[];
  toolsUnavailable: { tool: PresentationTool; reason: string }[];
}

type Revision = { revision: number };

// The rest of the desktop commands the page calls.
export interface DesktopArrangeCommandTypes {
  zelvo_desktop_plan_align: Request<Revision & { windowTokens: string[]; alignment: Alignment }> & { answer: LayoutPlanView };
  zelvo_desktop_plan_distribute: Request<Revision & { windowTokens: string[]; axis: DistributeAxis }> & {
    answer: LayoutPlanView;
  };
  zelvo_desktop_plan_rescue: Request<Revision> & { answer: LayoutPlanView };
  zelvo_desktop_plan_return: Request<Revision> & { answer: LayoutPlanView };
  zelvo_desktop_plan_profile: Request<Revision & { profileId: string; resolutions?: { entryId: number; windowToken: string }[] }> & {
    answer: LayoutPlanView;
  };
  zelvo_desktop_save_profile: Request<Revision & { profileId: string; name: string; windowTokens: string[] }> & {
    answer: ProfileSummary;
  };
  zelvo_desktop_list_profiles: Request<Empty> & { answer: ProfileSummary[] };
  zelvo_desktop_remove_profile: Request<{ profileId: string }> & { answer: null };
  zelvo_desktop_list_shortcuts: Request<Empty> & { answer: ShortcutsView };
  zelvo_desktop_define_shortcut: Request<{
    id: string;
    combination: { modifiers: ShortcutModifier[]; key: ShortcutKey };
    action: ShortcutAction;
  }> & { answer: ShortcutsView };
  zelvo_desktop_remove_shortcut: Request<{ id: string }> & { answer: ShortcutsView };
  zelvo_desktop_set_shortcuts_enabled: Request<{ enabled: boolean }> & { answer: ShortcutsToggleView };
  zelvo_desktop_set_follow_session: Request<{ enabled: boolean }> & { answer: { enabled: boolean; notice: string } };
  zelvo_desktop_start_presentation: Request<Empty> & { answer: PresentationView };
  zelvo_desktop_stop_presentation: Request<Empty> & { answer: { releasedWindows: number[]; stillHeld: number[]; captureStopped: true } };
}

export interface DesktopPresentationCommandTypes {
  zelvo_desktop_presentation_tool: Request<{ tool: PresentationTool; windowToken?: string }> & { answer: PresentationView };
}
