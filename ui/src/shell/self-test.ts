// The tab self-test, when the hub was started for it: every tab of the plan is opened in
// order, and the report says for each whether its page came on screen and how long it took.
import type { TabObservation } from '../bridge/contract';

export const tabRenderLimitMs = 15000;

// Resolves when `rendered()` holds, checking after every frame; false at the limit.
export function waitUntil(rendered: () => boolean, limitMs: number, now = () => performance.now()): Promise<boolean> {
  const start = now();
  return new Promise((resolve) => {
    const check = () => {
      if (rendered()) resolve(true);
      else if (now() - start > limitMs) resolve(false);
      else requestAnimationFrame(check);
    };
    check();
  });
}

export function panelRendered(id: string): boolean {
  return document.querySelector(`[data-tab-panel="${CSS.escape(id)}"] [data-rendered="true"]`) !== null ||
    document.querySelector(`[data-tab-panel="${CSS.escape(id)}"][data-rendered="true"]`) !== null;
}

export async function walkTabs(tabIds: string[], open: (id: string) => void): Promise<TabObservation[]> {
  const observations: TabObservation[] = [];
  for (const id of tabIds) {
    const start = performance.now();
    open(id);
    const rendered = await waitUntil(() => panelRendered(id), tabRenderLimitMs);
    observations.push({ id, rendered, ms: Math.round(performance.now() - start) });
  }
  return observations;
}
