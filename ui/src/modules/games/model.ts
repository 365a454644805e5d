// What the game page makes of the backend's answers: the card's one word for where a game
// stands, the way on it offers a game that cannot be played yet, the sentence for each install error code (the backend answers bare codes and leaves
// their wording to the page), and the words of the install phases.
import type { GameInstallStatus, ShellModule, StandaloneGameStatus } from '../../bridge/contract';
import type { GameInstallPhase } from '../../bridge/events';
import type { TextKey } from '../../i18n';

// Where a game stands on its card. "soon" is the catalogue's: a game not released yet is not
// offered to play, whatever its folder holds; one still running is shown running.
export type CardState = 'soon' | StandaloneGameStatus['state'];

export function cardState(module: Pick<ShellModule, 'releaseStatus'>, status: Pick<StandaloneGameStatus, 'state'>): CardState {
  if (status.state === 'running') return 'running';
  return module.releaseStatus === 'soon' ? 'soon' : status.state;
}

export const cardStateKey: Record<CardState, TextKey> = {
  soon: 'games.state.soon',
  running: 'games.state.running',
  installed: 'games.state.installed',
  not_installed: 'games.state.notInstalled',
  not_available: 'games.state.notAvailable',
  launch_failed: 'games.state.launchFailed',
};

// The page offers to start a game the backend calls launchable, unless it runs or is not out yet.
export function canLaunch(state: CardState, status: Pick<StandaloneGameStatus, 'launchable'>): boolean {
  return status.launchable && state !== 'running' && state !== 'soon';
}

// What the card tells the person to do when the game is missing or its copy failed the check:
// install it from the section below when the hub installs the game and this build can; say that
// this build cannot when the hub installs it but cannot here; otherwise install it with the
// game's own installer and read the state again. None while the game can be played, runs, or is
// not out yet (and none where the system gave no folders to look in, which the message says).
export type NextStep = 'install' | 'cannotInstall' | 'installYourself' | 'reinstall' | 'reinstallYourself';

export function nextStep(
  state: CardState,
  status: Pick<StandaloneGameStatus, 'installed'>,
  install: { managed: boolean; installable: boolean },
): NextStep | null {
  const missing = state === 'not_installed';
  const broken = state === 'not_available' && status.installed;
  if (!missing && !broken) return null;
  if (!install.managed) return missing ? 'installYourself' : 'reinstallYourself';
  if (!install.installable) return 'cannotInstall';
  return missing ? 'install' : 'reinstall';
}

export const nextStepKey: Record<NextStep, TextKey> = {
  install: 'games.next.install',
  cannotInstall: 'games.next.cannotInstall',
  installYourself: 'games.next.installYourself',
  reinstall: 'games.next.reinstall',
  reinstallYourself: 'games.next.reinstallYourself',
};

// Every code a game install, check, cancel or rollback answers, with its sentence.
const installErrorKeys = {
  'unknown-game-id': 'games.error.unknownGameId',
  'no-user-profile': 'games.error.noUserProfile',
  'not-verifiable': 'games.error.notVerifiable',
  'manifest-invalid': 'games.error.manifestInvalid',
  'manifest-signature': 'games.error.manifestSignature',
  'manifest-expired': 'games.error.manifestExpired',
  'manifest-window': 'games.error.manifestWindow',
  'payload-path': 'games.error.payloadPath',
  'publisher-not-pinned': 'games.error.publisherNotPinned',
  'bad-version-segment': 'games.error.badVersionSegment',
  'bad-payload-hash': 'games.error.badPayloadHash',
  'download-failed': 'games.error.downloadFailed',
  'download-overshoot': 'games.error.downloadOvershoot',
  'download-short': 'games.error.downloadShort',
  'hash-mismatch': 'games.error.hashMismatch',
  'publisher-rejected': 'games.error.publisherRejected',
  'archive-entry-refused': 'games.error.archiveEntryRefused',
  'game-running': 'games.error.gameRunning',
  'operation-in-flight': 'games.error.operationInFlight',
  cancelled: 'games.error.cancelled',
  'state-io': 'games.error.stateIo',
  'dev-unsigned-refused': 'games.error.devUnsignedRefused',
} as const satisfies Record<string, TextKey>;

export type InstallErrorCode = keyof typeof installErrorKeys;
export const installErrorCodes = Object.keys(installErrorKeys) as InstallErrorCode[];

// The sentence for a code; any other text (the backend's own translated sentences: a worker
// that did not answer, a game coming soon) is shown as it came.
export function installErrorText(t: (key: TextKey) => string, text: string): string {
  return Object.hasOwn(installErrorKeys, text) ? t(installErrorKeys[text as InstallErrorCode]) : text;
}

export const phaseKey: Record<GameInstallPhase, TextKey> = {
  idle: 'games.phase.idle',
  checking: 'games.phase.checking',
  downloading: 'games.phase.downloading',
  extracting: 'games.phase.extracting',
  activating: 'games.phase.activating',
  ready: 'games.phase.ready',
  failed: 'games.phase.failed',
};

// The phases of work under way; the others are where work ended.
export function isWorking(phase: string | null | undefined): boolean {
  return phase === 'checking' || phase === 'downloading' || phase === 'extracting' || phase === 'activating';
}

export type Channel = 'stable' | 'beta';
export const channels: readonly Channel[] = ['stable', 'beta'];

// The channel the page offers first: the one the last check or install used, else stable.
export function channelOf(status: Pick<GameInstallStatus, 'channel'> | null): Channel {
  return status?.channel === 'beta' ? 'beta' : 'stable';
}
