// Typed listeners for the backend's events. These are all the events it sends; everything
// else is read by polling its status commands (./poll.ts).
import type {
  AlertEvent,
  AudioReconciliationSnapshot,
  BrowserSnapshot,
  CompanionsSnapshot,
  CompatibilityNotice,
  ExitReadiness,
  OverlayState,
  ReminderSweep,
  UpdateStatusView,
} from './contract';
import { listen as subscribe } from './ipc.js';

// A pairing code the companion game shows while it waits for the person to confirm the hub.
export interface PairingAnnouncement {
  pairingCode: string;
  expiresInSeconds: number;
}

// A pack transfer's progress (FeaturePackProgress of the feature packs' views): no command
// answers it, so it is not in the generated contract.
export interface FeaturePackProgress {
  moduleId: string;
  phase: 'preparing' | 'downloading' | 'verifying' | 'ready';
  downloadedBytes: number;
  totalBytes: number;
}

// How many times the term searched for in a tab's page occurs there.
export interface FindMatches {
  tabId: string;
  matches: number;
}

// The phase a managed game's install, update or check has reached.
export type GameInstallPhase = 'idle' | 'checking' | 'downloading' | 'extracting' | 'activating' | 'ready' | 'failed';

// A step of a managed game's install, update or check: the byte counts only while the payload
// downloads, the bare error code only with a failure (the page words it).
export interface GameInstallChangedEvent {
  gameId: string;
  phase: GameInstallPhase;
  downloadedBytes: number | null;
  totalBytes: number | null;
  code: string | null;
}

export interface EventPayloads {
  'zelvo://exit-decision-required': ExitReadiness;
  'zelvo://exit-guard-failed': string;
  'zelvo://update-state-changed': UpdateStatusView;
  'zelvo://feature-pack-progress': FeaturePackProgress;
  'zelvo://game-install-changed': GameInstallChangedEvent;
  'zelvo://audio-reconciliation-state': AudioReconciliationSnapshot;
  'zelvo://desktop-shortcut': unknown;
  'zelvo://browser-state-changed': BrowserSnapshot;
  'zelvo://browser-find-matches': FindMatches;
  // The name of the shortcut pressed in a tab view ("reload", "next-tab", ...).
  'zelvo://browser-shortcut': string;
  'zelvo://browser-compatibility-notice': CompatibilityNotice;
  // The snapshot, or a pairing announcement while a connection to the game waits.
  'zelvo://companions-state-changed': CompanionsSnapshot | PairingAnnouncement;
  'zelvo://companions-overlay-changed': OverlayState;
  // Reminders the agenda's own sweep found while the window had the person's attention (or no
  // notification service answered): shown beside what the page's sweep found.
  'zelvo://agenda-reminders-due': ReminderSweep;
  // Alerts the focus app's own observation raised, for the page as for reminders.
  'zelvo://focus-alerts': AlertEvent[];
}

export type EventName = keyof EventPayloads;

// Calls `handler` with each payload of `name`; resolves with the function that stops.
export function listen<E extends EventName>(
  name: E,
  handler: (payload: EventPayloads[E]) => void,
): Promise<() => Promise<void>> {
  return subscribe(name, ({ payload }) => handler(payload as EventPayloads[E]));
}
