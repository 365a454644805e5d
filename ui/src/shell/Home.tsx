// The home tab: the modules in three groups (the tools this build has, the games, and what it
// does not have yet), each with its icon, a plain word for its state and the note of what is
// left to do on it; a search over names and summaries; the hub's version and its folders;
// the widgets the person chose and the feature packs the hub offers.
import { useContext, useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { ShellModule, ShellSnapshot } from '../bridge/contract';
import { I18nContext, usePlural, useT, type TextKey } from '../i18n';
import { ModuleIcon } from '../shared/icons';
import { BlockerNote, ModuleLiveState, ModuleStatus } from '../shared/ModuleWorkspaceShell';
import { PageHeader } from '../shared/PageHeader';
import { EmptyState } from '../shared/States';
import type { ShowNotice } from '../shared/Toasts';
import { homeGroup, homeGroups, matchModules, offersOpen, type HomeGroup } from './catalogue';
import type { FeaturePacks } from './feature-packs';
import { PackSection, PackState } from './FeaturePacks';
import type { WidgetChoices } from './widgets';
import { HomeWidgets } from './Widgets';

export interface HomeProps {
  snapshot: ShellSnapshot;
  onOpen: (id: string) => void;
  showNotice: ShowNotice;
  packs: FeaturePacks;
  widgets: WidgetChoices;
  onWidgets: (widgets: WidgetChoices) => void;
  // Home is the tab shown.
  shown: boolean;
}

const groupTitle: Record<HomeGroup, TextKey> = {
  tools: 'home.group.tools',
  games: 'home.group.games',
  absent: 'home.group.absent',
};

function ModuleCard({ module, onOpen }: { module: ShellModule; onOpen: (id: string) => void }) {
  const t = useT();
  return (
    <li class="module" data-module-id={module.id}>
      <div class="module-title">
        <ModuleIcon icon={module.icon} size={24} />
        <h3>{module.name}</h3>
      </div>
      <p class="summary">{module.summary}</p>
      <div class="module-facts">
        <ModuleStatus module={module} />
        <PackState module={module} />
        <ModuleLiveState module={module} />
        {offersOpen(module) && homeGroup(module) !== 'absent' && (
          <button type="button" data-open-module={module.id} onClick={() => onOpen(module.id)}>
            {t('home.open')}
          </button>
        )}
      </div>
      {homeGroup(module) === 'games' && !offersOpen(module) && (
        <p class="module-closed" data-closed-reason>{t(module.releaseStatus === 'soon' ? 'home.closed.soon' : 'home.closed.notIncluded')}</p>
      )}
      <BlockerNote module={module} />
    </li>
  );
}

export function Home({ snapshot, onOpen, showNotice, packs, widgets, onWidgets, shown }: HomeProps) {
  const t = useT();
  const plural = usePlural();
  const { locale } = useContext(I18nContext);
  const [query, setQuery] = useState('');
  const openFolder = async (kind: 'data' | 'logs') => {
    try {
      showNotice((await invoke('open_managed_folder', { kind })).message);
    } catch (reason) {
      showNotice(failureText(reason));
    }
  };
  const found = matchModules(snapshot.modules, query, locale);
  const version = t('home.version', { version: snapshot.appVersion });
  return (
    <div class="home">
      <PageHeader
        title={t('home.title')}
        subtitle={snapshot.channel === 'development' ? `${version} · ${t('home.development')}` : version}
        actions={
          <>
            <button type="button" data-folder="data" onClick={() => void openFolder('data')}>
              {t('home.openDataFolder')}
            </button>
            <button type="button" data-folder="logs" onClick={() => void openFolder('logs')}>
              {t('home.openLogsFolder')}
            </button>
          </>
        }
      />
      <HomeWidgets choices={widgets} shown={shown} onChange={onWidgets} />
      <input
        type="search"
        class="home-search"
        data-page-search
        aria-label={t('home.search')}
        placeholder={t('home.search')}
        value={query}
        onInput={(event) => setQuery(event.currentTarget.value)}
      />
      {found.length === 0 && <EmptyState text={t('home.noMatch', { query })} />}
      <div id="modules">
        {homeGroups.map((group) => {
          const modules = found.filter((module) => homeGroup(module) === group);
          if (modules.length === 0) return null;
          return (
            <section key={group} class="home-group" data-home-group={group} aria-labelledby={`home-group-${group}`}>
              <h2 id={`home-group-${group}`}>
                {t(groupTitle[group])} <span class="home-count">{plural('home.modules', modules.length)}</span>
              </h2>
              {group === 'absent' && <p class="home-hint">{t('home.group.absent.hint')}</p>}
              <ul class="modules">
                {modules.map((module) => <ModuleCard key={module.id} module={module} onOpen={onOpen} />)}
              </ul>
            </section>
          );
        })}
      </div>
      <PackSection modules={snapshot.modules} packs={packs} />
    </div>
  );
}
