// A handoff between tabs: a page asks the shell to open another module's tab with something
// waiting for it (an offer's id, a selection), and that page takes it once when it shows.
export type PendingOpen = Record<string, unknown>;

type Opener = (moduleId: string) => void;

const waiting = new Map<string, PendingOpen>();
let opener: Opener | null = null;

// The shell says how a module's tab is opened.
export function setTabOpener(open: Opener | null): void {
  opener = open;
}

export function openWithPending(moduleId: string, pending: PendingOpen): void {
  waiting.set(moduleId, pending);
  opener?.(moduleId);
}

// What waits for `moduleId`, once: a second call answers nothing.
export function takePendingOpen(moduleId: string): PendingOpen | undefined {
  const pending = waiting.get(moduleId);
  waiting.delete(moduleId);
  return pending;
}
