// The window has no title bar of the system's: this one moves, minimises, maximises and
// closes it, and switches the language. Like a system's title bar, its controls are not stops
// of the Tab key: walking the page with Tab would otherwise come round to them, and one Space
// would take the window away, or a Space and an arrow key put the whole interface in another
// language. The window manager's own keys (Alt+F4 and the like) act on the window as ever, the
// language stays a stop of the Tab key in the settings, and a screen reader still finds and
// presses the controls.
import { useRef } from 'preact/hooks';
import { currentWindow } from '../bridge/ipc.js';
import { useT } from '../i18n';
import type { JSX } from 'preact';
import { ControlIcon } from '../shared/icons';
import { LanguageSelect } from './LanguageSelect';

export function TitleBar() {
  const t = useT();
  // Whether the close control's next click comes from Enter or Space: the hub's log says so.
  const byKey = useRef(false);
  const closeKey = (event: JSX.TargetedKeyboardEvent<HTMLButtonElement>) => {
    byKey.current = event.key === 'Enter' || event.key === ' ';
  };
  const close = () => {
    const by = byKey.current ? 'key' : 'pointer';
    byKey.current = false;
    void currentWindow.close(by);
  };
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
      <LanguageSelect id="locale" tabIndex={-1} />
      <button type="button" data-action="minimize" tabIndex={-1} aria-label={t('titlebar.minimize')} onClick={() => void currentWindow.minimize()}>
        <ControlIcon name="minimize" />
      </button>
      <button type="button" data-action="maximize" tabIndex={-1} aria-label={t('titlebar.maximize')} onClick={() => void currentWindow.toggleMaximize()}>
        <ControlIcon name="maximize" />
      </button>
      <button type="button" class="close" data-action="close" tabIndex={-1} aria-label={t('titlebar.close')} onKeyDown={closeKey} onClick={close}>
        <ControlIcon name="close" />
      </button>
    </header>
  );
}
