// The settings tab: the shell's own (language, theme, the introduction, the hub's updates)
// and one page per module over its stored settings.
import { useContext, useEffect, useState } from 'preact/hooks';
import type { SettingsTree } from '../bridge/commands';
import type { ShellModule } from '../bridge/contract';
import { I18nContext, useT, type Texts } from '../i18n';
import { ModuleIcon } from '../shared/icons';
import { PageHeader } from '../shared/PageHeader';
import { ErrorText } from '../shared/Progress';
import { useModuleSettings } from '../shared/use-module-settings';
import { LanguageSelect } from './LanguageSelect';
import { shortcuts } from './shortcuts';
import { shellSettingsId, type Theme } from './shell-settings';
import { UpdatesSection } from './UpdatesSection';

export interface SettingsViewProps {
  modules: ShellModule[];
  channel: string;  // the build's channel, as home shows it
  selected: string;
  onSelect: (moduleId: string) => void;
  theme: Theme;
  onTheme: (theme: Theme) => void;
  onOnboarding: () => void;
}

export function SettingsView({ modules, channel, selected, onSelect, theme, onTheme, onOnboarding }: SettingsViewProps) {
  const t = useT();
  const current = modules.find((module) => module.id === selected);
  return (
    <div class="settings">
      <nav class="settings-list">
        <button type="button" data-settings-module={shellSettingsId} aria-current={selected === shellSettingsId} onClick={() => onSelect(shellSettingsId)}>
          {t('settings.shell')}
        </button>
        {modules.map((module) => (
          <button type="button" key={module.id} data-settings-module={module.id} aria-current={selected === module.id} onClick={() => onSelect(module.id)}>
            {module.name}
          </button>
        ))}
      </nav>
      <section class="settings-page">
        <PageHeader title={current?.name ?? t('settings.title')} icon={current && <ModuleIcon icon={current.icon} size={28} />} />
        {selected === shellSettingsId ? (
          <div class="settings-shell">
            <label>
              {t('settings.language')} <LanguageSelect id="settings-locale" />
            </label>
            <label>
              {t('settings.theme')}{' '}
              <select id="settings-theme" value={theme} onChange={(event) => onTheme((event.target as HTMLSelectElement).value as Theme)}>
                <option value="system">{t('settings.theme.system')}</option>
                <option value="dark">{t('settings.theme.dark')}</option>
                <option value="light">{t('settings.theme.light')}</option>
              </select>
            </label>
            <button type="button" data-settings="onboarding" onClick={onOnboarding}>
              {t('settings.onboardingAgain')}
            </button>
            <UpdatesSection buildChannel={channel} />
            <ShortcutList />
          </div>
        ) : (
          <ModuleSettingsPanel moduleId={selected} />
        )}
      </section>
    </div>
  );
}

// Every keyboard shortcut of the hub and what it does.
function ShortcutList() {
  const t = useT();
  return (
    <section class="shortcuts" aria-labelledby="settings-shortcuts">
      <h2 id="settings-shortcuts">{t('settings.shortcuts')}</h2>
      <table class="data-table">
        <thead>
          <tr>
            <th scope="col">{t('settings.shortcuts.keys')}</th>
            <th scope="col">{t('settings.shortcuts.does')}</th>
          </tr>
        </thead>
        <tbody>
          {shortcuts.map((shortcut) => (
            <tr key={shortcut.does} data-shortcut={shortcut.action ?? shortcut.does}>
              <td>
                {[...shortcut.keys.map((key) => <kbd key={key}>{key}</kbd>), ...(shortcut.click ? [<span key="click">{t('shortcut.click')}</span>] : [])]
                  .flatMap((part, index) => (index === 0 ? [part] : [<span key={index}>+</span>, part]))}
              </td>
              <td>{t(shortcut.does)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

type Scalar = string | number | boolean;

// Where a module's page texts name its stored settings: `<prefix>.<setting key>`.
const settingNamePrefixes: Record<string, string> = { 'com.zelvo.cam': 'cam.choice' };

// A stored setting's name in the interface's language; a key the module's texts do not name is
// shown as it is stored.
export function settingName(texts: Texts, moduleId: string, key: string): string {
  const prefix = settingNamePrefixes[moduleId];
  return (prefix && (texts as Record<string, string>)[`${prefix}.${key}`]) || key;
}

function isScalar(value: unknown): value is Scalar {
  return typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean';
}

// A module's stored settings: its plain values editable, saved with the revision they were
// read at. A refused save shows the backend's text and the settings as they now are.
export function ModuleSettingsPanel({ moduleId }: { moduleId: string }) {
  const t = useT();
  const { texts } = useContext(I18nContext);
  const settings = useModuleSettings(moduleId);
  const [draft, setDraft] = useState<SettingsTree>({});
  const [saved, setSaved] = useState(false);
  useEffect(() => setDraft(settings.snapshot?.settings ?? {}), [settings.snapshot]);

  const edit = (key: string, value: Scalar) => setDraft({ ...draft, [key]: value });
  const save = async () => {
    setSaved(false);
    setSaved((await settings.save(draft)) !== null);
  };
  const entries = Object.entries(draft).filter((entry): entry is [string, Scalar] => isScalar(entry[1]));
  return (
    <form class="module-settings" data-module-settings={moduleId} onSubmit={(event) => { event.preventDefault(); void save(); }}>
      <ErrorText text={settings.error} />
      {settings.reloaded && <p class="settings-reloaded">{t('settings.reloaded')}</p>}
      {entries.length === 0 && settings.snapshot && <p>{t('settings.empty')}</p>}
      {entries.map(([key, value]) => (
        <label key={key}>
          <span>{settingName(texts, moduleId, key)}</span>
          {typeof value === 'boolean' ? (
            <input type="checkbox" data-setting={key} checked={value} onChange={(event) => edit(key, (event.target as HTMLInputElement).checked)} />
          ) : (
            <input
              type={typeof value === 'number' ? 'number' : 'text'}
              data-setting={key}
              value={String(value)}
              onInput={(event) => {
                const text = (event.target as HTMLInputElement).value;
                edit(key, typeof value === 'number' ? Number(text) : text);
              }}
            />
          )}
        </label>
      ))}
      {/* Nothing stored, nothing to save: no button that could only do nothing. */}
      {entries.length > 0 && (
        <button type="submit" disabled={settings.saving || !settings.snapshot}>
          {t('settings.save')}
        </button>
      )}
      {saved && <p role="status">{t('settings.saved')}</p>}
    </form>
  );
}
