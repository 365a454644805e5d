// The window has no title bar of the system's: this one moves, minimises, maximises and
// closes it, and switches the language.
import { currentWindow } from '../bridge/ipc.js';
import { useT } from '../i18n';
import type { JSX } from 'preact';
import { ControlIcon } from '../shared/icons';
import { LanguageSelect } from './LanguageSelect';

export function TitleBar() {
  const t = useT();
  const drag = (event: JSX.TargetedMouseEvent<HTMLElement>) => {
    if (event.button !== 0 || (event.target as Element).closest('button, select')) return;
    if (event.detail === 2) void currentWindow.toggleMaximize();
    else void currentWindow.startDragging();
  };
  return (
    <header class="titlebar" onMouseDown={drag}>
      <img class="titlebar-icon" src="/favicon.png" alt="" />
      <span class="titlebar-title">{t('app.name')}</span>
      <span class="titlebar-space" />
      <LanguageSelect id="locale" />
      <button type="button" data-action="minimize" aria-label={t('titlebar.minimize')} onClick={() => void currentWindow.minimize()}>
        <ControlIcon name="minimize" />
      </button>
      <button type="button" data-action="maximize" aria-label={t('titlebar.maximize')} onClick={() => void currentWindow.toggleMaximize()}>
        <ControlIcon name="maximize" />
      </button>
      <button type="button" class="close" data-action="close" aria-label={t('titlebar.close')} onClick={() => void currentWindow.close()}>
        <ControlIcon name="close" />
      </button>
    </header>
  );
}
