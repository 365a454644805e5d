// Whether the tab panel holding a page's element is shown, in a window whose document is
// visible. A hidden tab's page stays mounted and keeps what it holds; what it would take for
// itself from the backend while hidden (a reminder's firing) it leaves to the shell.
import type { RefObject } from 'preact';
import { useEffect, useState } from 'preact/hooks';

export function usePanelShown(place: RefObject<HTMLElement>): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const panel = place.current?.closest('[data-tab-panel]') ?? null;
    const judge = () => setShown(document.visibilityState === 'visible' && !(panel?.hasAttribute('hidden') ?? false));
    judge();
    const watcher = new MutationObserver(judge);
    if (panel) watcher.observe(panel, { attributes: true, attributeFilter: ['hidden'] });
    document.addEventListener('visibilitychange', judge);
    return () => {
      watcher.disconnect();
      document.removeEventListener('visibilitychange', judge);
    };
  }, [place]);
  return shown;
}
