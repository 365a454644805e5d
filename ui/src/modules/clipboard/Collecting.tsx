// Collecting: the state with its fixed label and explanation, the counts, the notice that
// collecting only runs while Zelvo is open (and, where the session lets no other program watch
// the clipboard, only while Zelvo's window has the focus), the buttons the state allows, and the excluded
// applications. Nothing starts until the person presses start.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import { useT } from '../../i18n';
import type { ClipboardPage } from './use-clipboard';

export function Collecting({ clipboard }: { clipboard: ClipboardPage }) {
  const t = useT();
  const [name, setName] = useState('');
  const status = clipboard.status;
  if (!status) return null;
  const idle = clipboard.actions.busy === null;
  const words = (text: string) => (clipboard.statusInLanguage ? text : '\u00a0');
  const act = (name: string, command: 'zelvo_clipboard_start_collecting' | 'zelvo_clipboard_pause_collecting' |
    'zelvo_clipboard_resume_collecting' | 'zelvo_clipboard_stop_collecting') =>
    void clipboard.change(name, () => invoke(command, { request: {} }));
  const exclude = () =>
    void clipboard.change('exclude', async () => {
      await invoke('zelvo_clipboard_exclude_application', { request: { name } });
      setName('');
    });
  return (
    <section class="clipboard-collecting" aria-labelledby="clipboard-collecting-title" data-clipboard-state={status.state}>
      <h3 id="clipboard-collecting-title">{t('clipboard.collecting.title')}</h3>
      {/* The backend's words, shown once read in the page's language; their lines keep their room. */}
      <p><strong data-clipboard="state-label">{words(status.stateLabel)}</strong> <span data-clipboard="explanation">{words(status.explanation)}</span></p>
      <p class="workspace-note" data-clipboard="counts">{t('clipboard.collecting.counts', { entries: status.entries, ignored: status.ignored })}</p>
      <p class="workspace-note" data-clipboard="background">{words(status.backgroundNotice)}</p>
      {status.ownWindowOnly && <p class="workspace-note" data-clipboard="own-window-only">{t('clipboard.collecting.ownWindowOnly')}</p>}
      <div class="row">
        {status.state === 'off' && (
          <button type="button" class="primary" data-clipboard="start" disabled={!idle} onClick={() => act('start', 'zelvo_clipboard_start_collecting')}>
            {t('clipboard.collecting.start')}
          </button>
        )}
        {status.state === 'collecting' && (
          <button type="button" data-clipboard="pause" disabled={!idle} onClick={() => act('pause', 'zelvo_clipboard_pause_collecting')}>
            {t('clipboard.collecting.pause')}
          </button>
        )}
        {status.state === 'paused' && (
          <button type="button" data-clipboard="resume" disabled={!idle} onClick={() => act('resume', 'zelvo_clipboard_resume_collecting')}>
            {t('clipboard.collecting.resume')}
          </button>
        )}
        {status.state !== 'off' && (
          <button type="button" data-clipboard="stop" disabled={!idle} onClick={() => act('stop', 'zelvo_clipboard_stop_collecting')}>
            {t('clipboard.collecting.stop')}
          </button>
        )}
      </div>
      <form class="row" onSubmit={(event) => { event.preventDefault(); exclude(); }}>
        <label>{t('clipboard.collecting.excludeName')}
          <input data-clipboard="exclude-name" value={name} onInput={(event) => setName(event.currentTarget.value)} />
        </label>
        <button type="submit" data-clipboard="exclude" disabled={!idle || name.trim() === ''}>{t('clipboard.collecting.exclude')}</button>
      </form>
      {status.excludedApplications.length > 0 && (
        <p class="workspace-note" data-clipboard="excluded">{t('clipboard.collecting.excluded', { names: status.excludedApplications.join(', ') })}</p>
      )}
    </section>
  );
}
