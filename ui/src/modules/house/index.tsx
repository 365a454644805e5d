// The house page: the household's things, their papers and their upkeep. The page opens the
// inventory when it is first shown (reading the stored records starts no work); then the
// items with their search, the item chosen in detail, the contacts and moving lists, the
// export and import, and what other apps hand over. An opening that failed is tried again
// from its button.
import { useEffect } from 'preact/hooks';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { QuickActions } from '../../shared/workspace-scaffold';
import { useT } from '../../i18n';
import { Contacts, MovingLists } from './Directory';
import { Exchange } from './Exchange';
import { Inbox } from './Inbox';
import { Inventory } from './Inventory';
import { ItemPanel } from './ItemPanel';
import { useHouse } from './use-house';
import './house.css';

export default function HousePage(props: ModulePageProps) {
  const t = useT();
  const house = useHouse();
  const { overview, detail } = house;
  useEffect(() => {
    void house.open();
  }, []);
  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} reserveError error={house.actions.error}>
      <QuickActions {...props} />
      {overview ? (
        <>
          <Inventory house={house} overview={overview} />
          {detail && <ItemPanel key={detail.item.id} house={house} detail={detail} showNotice={props.showNotice} />}
          <Contacts house={house} overview={overview} />
          <MovingLists house={house} overview={overview} />
          <Exchange house={house} showNotice={props.showNotice} />
          <Inbox house={house} showNotice={props.showNotice} />
        </>
      ) : (
        <section class="house-start">
          <p>{t('house.open.about')}</p>
          <button type="button" class="primary" data-house="open" disabled={house.actions.busy !== null} onClick={() => void house.open()}>
            {t('house.open.run')}
          </button>
        </section>
      )}
      {house.actions.busy && <p class="workspace-note" role="status" data-house="busy">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
