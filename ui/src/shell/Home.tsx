// The home tab: every module of the snapshot as a card, the hub's version and its folders.
import { failureText, invoke } from '../bridge/commands';
import type { ShellSnapshot } from '../bridge/contract';
import { useT } from '../i18n';
import { ModuleStateBadges } from '../shared/ModuleWorkspaceShell';
import { canOpen } from './catalogue';

export interface HomeProps {
  snapshot: ShellSnapshot;
  onOpen: (id: string) => void;
  showNotice: (text: string) => void;
}

export function Home({ snapshot, onOpen, showNotice }: HomeProps) {
  const t = useT();
  const openFolder = async (kind: 'data' | 'logs') => {
    try {
      showNotice((await invoke('open_managed_folder', { kind })).message);
    } catch (reason) {
      showNotice(failureText(reason));
    }
  };
  return (
    <div class="home">
      <h1>{t('home.title')}</h1>
      <p id="about">{t('home.about', { version: snapshot.appVersion, channel: snapshot.channel })}</p>
      <p class="home-count">{t('home.modules', { count: snapshot.modules.length })}</p>
      <div class="actions">
        <button type="button" data-folder="data" onClick={() => void openFolder('data')}>
          {t('home.openDataFolder')}
        </button>
        <button type="button" data-folder="logs" onClick={() => void openFolder('logs')}>
          {t('home.openLogsFolder')}
        </button>
      </div>
      <ul id="modules" class="modules">
        {snapshot.modules.map((module) => (
          <li class="module" key={module.id} data-module-id={module.id}>
            <h3>{module.name}</h3>
            <p class="summary">{module.summary}</p>
            <p class="facts">{[module.version, module.category, module.packState].filter(Boolean).join(' · ')}</p>
            <ModuleStateBadges module={module} />
            {canOpen(module) && (
              <button type="button" data-open-module={module.id} onClick={() => onOpen(module.id)}>
                {t('home.open')}
              </button>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}
