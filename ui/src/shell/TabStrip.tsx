// The tabs: home first, then the open ones, each closable and movable. They stay on one line:
// when they do not fit, the strip scrolls by the wheel, without a scroll bar over the titles
// (the shown tab is kept in view), and the menu at its end lists every tab. Each tab carries buttons of its own (move, close), so the strip is a
// toolbar of buttons, the shown tab's marked as the current page, rather than a tab list,
// which may hold nothing but its tabs.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useT } from '../i18n';
import { ContextMenu } from '../shared/ContextMenu';
import { ControlIcon } from '../shared/icons';
import { homeTab, type TabState } from './tabs';

export interface TabStripProps {
  tabs: TabState;
  title: (id: string) => string;
  onSelect: (id: string) => void;
  onClose: (id: string) => void;
  onMove: (id: string, by: number) => void;
}

export function TabStrip({ tabs, title, onSelect, onClose, onMove }: TabStripProps) {
  const t = useT();
  const strip = useRef<HTMLDivElement>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const ids = [homeTab, ...tabs.open];

  useEffect(() => {
    const shown = strip.current?.querySelector(`[data-tab-id="${CSS.escape(tabs.active)}"]`);
    shown?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [tabs.active, tabs.open.length]);

  return (
    <div class="tabbar">
      <div ref={strip} class="tabstrip" role="toolbar" aria-label={t('tabs.label')}
        onWheel={(event) => {
          if (strip.current && event.deltaY !== 0) strip.current.scrollLeft += event.deltaY;
        }}>
        {ids.map((id) => {
          const name = title(id);
          const shown = tabs.active === id;
          return (
            <div class="tab" key={id} data-tab-id={id} data-shown={shown || undefined}>
              <button type="button" class="tab-title" aria-current={shown ? 'page' : undefined} title={name} onClick={() => onSelect(id)}>
                {name}
              </button>
              {id !== homeTab && (
                <>
                  <button type="button" class="tab-move" aria-label={t('tabs.moveLeft', { name })} onClick={() => onMove(id, -1)}>
                    <ControlIcon name="left" size={12} />
                  </button>
                  <button type="button" class="tab-move" aria-label={t('tabs.moveRight', { name })} onClick={() => onMove(id, 1)}>
                    <ControlIcon name="right" size={12} />
                  </button>
                  <button type="button" class="tab-close" data-tab-close={id} aria-label={t('tabs.close', { name })} onClick={() => onClose(id)}>
                    <ControlIcon name="close" size={12} />
                  </button>
                </>
              )}
            </div>
          );
        })}
      </div>
      <button type="button" class="tab-list icon-button" data-tabs="all" aria-label={t('tabs.more')} aria-haspopup="menu"
        onClick={(event) => {
          const box = event.currentTarget.getBoundingClientRect();
          setMenuAt({ x: box.right - 220, y: box.bottom });
        }}>
        <ControlIcon name="down" />
      </button>
      {menuAt && (
        <ContextMenu {...menuAt} onClose={() => setMenuAt(null)}
          items={ids.map((id) => ({ id, label: title(id), onSelect: () => onSelect(id) }))} />
      )}
    </div>
  );
}
