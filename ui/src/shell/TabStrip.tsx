// The tabs: home first, then the open ones, each closable and movable.
import { useT } from '../i18n';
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
  return (
    <div class="tabstrip" role="tablist" aria-label={t('tabs.label')}>
      {[homeTab, ...tabs.open].map((id) => {
        const name = title(id);
        return (
          <div class="tab" key={id} data-tab-id={id} aria-selected={tabs.active === id}>
            <button type="button" role="tab" aria-selected={tabs.active === id} onClick={() => onSelect(id)}>
              {name}
            </button>
            {id !== homeTab && (
              <>
                <button type="button" class="tab-move" aria-label={t('tabs.moveLeft', { name })} onClick={() => onMove(id, -1)}>
                  ‹
                </button>
                <button type="button" class="tab-move" aria-label={t('tabs.moveRight', { name })} onClick={() => onMove(id, 1)}>
                  ›
                </button>
                <button type="button" class="tab-close" data-tab-close={id} aria-label={t('tabs.close', { name })} onClick={() => onClose(id)}>
                  ✕
                </button>
              </>
            )}
          </div>
        );
      })}
    </div>
  );
}
