// The theme on the page's root (data-theme "dark" or "light"): the user's choice, or the
// system's preference, followed as it changes, while the choice is "system".
import type { Theme } from './shell-settings';

const systemDark = matchMedia('(prefers-color-scheme: dark)');
let followSystem = false;

function show(theme: 'dark' | 'light') {
  document.documentElement.dataset.theme = theme;
}

systemDark.addEventListener('change', () => {
  if (followSystem) show(systemDark.matches ? 'dark' : 'light');
});

export function applyTheme(theme: Theme): void {
  followSystem = theme === 'system';
  show(theme === 'system' ? (systemDark.matches ? 'dark' : 'light') : theme);
}
