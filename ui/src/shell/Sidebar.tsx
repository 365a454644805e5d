// The modules the user chose, grouped as the catalogue groups them, with their state.
import type { ShellModule } from '../bridge/contract';
import { useT, type TextKey } from '../i18n';
import { ModuleIcon } from '../shared/icons';
import { ModuleLiveState } from '../shared/ModuleWorkspaceShell';
import { sidebarGroups } from './catalogue';

export interface SidebarProps {
  modules: ShellModule[];
  tools: string[] | null;
  active: string;
  onOpen: (id: string) => void;
  onChooseTools: () => void;
  onSettings: () => void;
}

export function categoryKey(category: string): TextKey {
  return category === 'utility' || category === 'game' ? `category.${category}` : 'category.other';
}

export function Sidebar({ modules, tools, active, onOpen, onChooseTools, onSettings }: SidebarProps) {
  const t = useT();
  const groups = sidebarGroups(modules, tools);
  return (
    <nav class="sidebar" aria-label={t('sidebar.label')}>
      {groups.length === 0 && <p class="sidebar-empty">{t('sidebar.empty')}</p>}
      {groups.map((group) => (
        <section key={group.category} data-category={group.category}>
          <h2>{t(categoryKey(group.category))}</h2>
          <ul>
            {group.modules.map((module) => (
              <li key={module.id}>
                <button
                  type="button"
                  data-sidebar-module={module.id}
                  aria-current={active === module.id ? 'page' : undefined}
                  onClick={() => onOpen(module.id)}
                >
                  <ModuleIcon icon={module.icon} size={18} />
                  <span class="sidebar-name">{module.name}</span>
                  <ModuleLiveState module={module} compact />
                </button>
              </li>
            ))}
          </ul>
        </section>
      ))}
      <div class="sidebar-footer">
        <button type="button" data-sidebar="choose-tools" onClick={onChooseTools}>
          {t('sidebar.chooseTools')}
        </button>
        <button type="button" data-sidebar="settings" onClick={onSettings}>
          {t('sidebar.settings')}
        </button>
      </div>
    </nav>
  );
}
