// The shell's own settings, kept in the backend's store under "com.zelvo.shell": the chosen
// language (sent to the backend again at every start, which forgets it), the theme, the
// tools in the sidebar, the open tabs, whether the introduction was shown and home's widgets.
import type { SettingsTree } from '../bridge/commands';
import { isLocale, type Locale } from '../i18n';
import { readWidgetChoices, type WidgetChoices } from './widgets';

export const shellSettingsId = 'com.zelvo.shell';

export type Theme = 'system' | 'dark' | 'light';

export interface ShellSettings {
  locale: Locale | null;
  theme: Theme;
  tools: string[] | null;  // null: the catalogue's own choice
  tabs: string[];
  onboardingDone: boolean;
  widgets: WidgetChoices;
}

const themes: readonly Theme[] = ['system', 'dark', 'light'];

function strings(value: unknown): string[] | null {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : null;
}

// Reads what is stored, taking only what it understands.
export function readShellSettings(tree: SettingsTree | undefined): ShellSettings {
  const settings = tree ?? {};
  return {
    locale: isLocale(settings.locale) ? settings.locale : null,
    theme: themes.includes(settings.theme as Theme) ? (settings.theme as Theme) : 'system',
    tools: strings(settings.tools),
    tabs: strings(settings.tabs) ?? [],
    onboardingDone: settings.onboardingDone === true,
    widgets: readWidgetChoices(settings.widgets),
  };
}

// The stored tree with `change` applied; members other versions wrote are kept.
export function writeShellSettings(tree: SettingsTree | undefined, change: Partial<ShellSettings>): SettingsTree {
  return { ...(tree ?? {}), ...change };
}
