// One tab's panel. A module's page not shown for `releaseAfterMs` is let go (its elements, its
// state, what it read from the backend) and built again when its tab is shown: the panel keeps
// what the person left on it (kept-page.ts) and puts it back as the page comes. A page that shows
// work in progress or an open dialog is kept until that ends.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { keepPage, restored, restorePage, type KeptPage, type Scrolled } from './kept-page';

export const hiddenPageReleaseMs = 5 * 60 * 1000;
// How long a page built again may take to show what was kept before the rest is given up.
export const restoreLimitMs = 15 * 1000;

const holdsOpenWork = 'progress, [role="dialog"]';

export interface TabPanelProps {
  id: string;
  label: string;
  shown: boolean;
  releasable: boolean;
  rendered?: boolean;
  releaseAfterMs?: number;
  children: ComponentChildren;
}

export function TabPanel({ id, label, shown, releasable, rendered, releaseAfterMs = hiddenPageReleaseMs, children }: TabPanelProps) {
  const place = useRef<HTMLElement>(null);
  const scrolled = useRef<Scrolled>(new Map());
  const kept = useRef<KeptPage | null>(null);
  const [held, setHeld] = useState(true);
  // A page hidden is let go only after a while; shown, it is there at once.
  const live = held || shown;

  useEffect(() => {
    if (shown) setHeld(true);
    if (shown || !releasable || !held) return;
    let timer: ReturnType<typeof setTimeout>;
    const release = () => {
      const panel = place.current;
      if (!panel || panel.querySelector(holdsOpenWork)) {
        timer = setTimeout(release, releaseAfterMs);
        return;
      }
      kept.current = keepPage(panel, scrolled.current);
      scrolled.current.clear();
      setHeld(false);
    };
    timer = setTimeout(release, releaseAfterMs);
    return () => clearTimeout(timer);
  }, [shown, releasable, held, releaseAfterMs]);

  // Built again, the page gets back what was kept as its elements come, until all is back or
  // the limit; once the person acts on it, the page is no longer scrolled for them.
  useEffect(() => {
    if (!live) return;
    const panel = place.current;
    let pending = kept.current;
    kept.current = null;
    if (!panel || !pending) return;
    const putBack = () => {
      if (pending) pending = restorePage(panel, pending);
      if (!pending || restored(pending)) stop();
    };
    const leaveScrolls = () => {
      if (pending) pending = { ...pending, scrolls: [] };
    };
    const watcher = new MutationObserver(putBack);
    const limit = setTimeout(() => stop(), restoreLimitMs);
    function stop() {
      pending = null;
      watcher.disconnect();
      clearTimeout(limit);
      panel?.removeEventListener('pointerdown', leaveScrolls, true);
      panel?.removeEventListener('keydown', leaveScrolls, true);
      panel?.removeEventListener('wheel', leaveScrolls, true);
    }
    watcher.observe(panel, { childList: true, subtree: true });
    panel.addEventListener('pointerdown', leaveScrolls, true);
    panel.addEventListener('keydown', leaveScrolls, true);
    panel.addEventListener('wheel', leaveScrolls, true);
    putBack();
    return stop;
  }, [live]);

  const noteScroll = (event: Event) => {
    const target = event.target instanceof Element ? event.target : place.current;
    if (!target) return;
    for (const element of scrolled.current.keys()) if (!element.isConnected) scrolled.current.delete(element);
    scrolled.current.set(target, { top: target.scrollTop, left: target.scrollLeft });
  };

  return (
    <section ref={place} class="tab-panel" aria-label={label} data-tab-panel={id} data-rendered={rendered ? 'true' : undefined}
      data-released={live ? undefined : 'true'} hidden={!shown} onScrollCapture={noteScroll}>
      {live && children}
    </section>
  );
}
