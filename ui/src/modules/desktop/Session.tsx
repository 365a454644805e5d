// Following the session (the desktop inspected again as it changes) and presentation mode with
// its tools; the tools this machine cannot offer are shown with the reason, and so is why the
// screen may go dark where the session lets no program keep it awake.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { PresentationTool, PresentationView } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';

interface Props {
  actions: Actions;
  followSession: boolean | null;
  chosen: string[];
}

export function Session({ actions, followSession, chosen }: Props) {
  const t = useT();
  const plural = usePlural();
  const [follow, setFollow] = useState<{ enabled: boolean; notice: string } | null>(null);
  const [presentation, setPresentation] = useState<PresentationView | null>(null);
  const [stopped, setStopped] = useState<{ releasedWindows: number[]; stillHeld: number[] } | null>(null);
  const idle = actions.busy === null;
  const following = follow?.enabled ?? followSession ?? false;
  const setFollowing = (enabled: boolean) =>
    actions.run('follow-session', async () => setFollow(await invoke('zelvo_desktop_set_follow_session', { request: { enabled } })));
  const start = () =>
    actions.run('start-presentation', async () => {
      setStopped(null);
      setPresentation(await invoke('zelvo_desktop_start_presentation', { request: {} }));
    });
  const stop = () =>
    actions.run('stop-presentation', async () => {
      setStopped(await invoke('zelvo_desktop_stop_presentation', { request: {} }));
      setPresentation(null);
    });
  const useTool = (tool: PresentationTool) =>
    actions.run('presentation-tool', async () => {
      const windowToken = tool === 'keep_window_visible' ? chosen[0] : undefined;
      setPresentation(await invoke('zelvo_desktop_presentation_tool', {
        request: windowToken === undefined ? { tool } : { tool, windowToken },
      }));
    });
  return (
    <section class="desktop-session" aria-labelledby="desktop-session-title">
      <h3 id="desktop-session-title">{t('desktop.session.title')}</h3>
      <label>
        <input type="checkbox" data-desktop="follow-session" checked={following} disabled={!idle}
          onChange={(event) => void setFollowing(event.currentTarget.checked)} />
        {t('desktop.session.follow')}
      </label>
      {follow && <p class="workspace-note" role="note">{follow.notice}</p>}
      <div class="row">
        <button type="button" data-desktop="start-presentation" disabled={!idle || presentation !== null} onClick={() => void start()}>
          {t('desktop.presentation.start')}
        </button>
        <button type="button" data-desktop="stop-presentation" disabled={!idle || presentation === null} onClick={() => void stop()}>
          {t('desktop.presentation.stop')}
        </button>
      </div>
      {presentation && (
        <>
          <div class="row">
            {presentation.toolsAvailable.map((tool) => (
              <button type="button" key={tool} data-tool={tool}
                disabled={!idle || (tool === 'keep_window_visible' && chosen.length === 0)} onClick={() => void useTool(tool)}>
                {t(`desktop.tool.${tool}`)}
              </button>
            ))}
          </div>
          {presentation.screenMaySleep !== null && (
            <p class="workspace-note" role="note" data-desktop="screen-may-sleep">{presentation.screenMaySleep}</p>
          )}
          <ul>
            {presentation.toolsUnavailable.map((tool) => (
              <li key={tool.tool} data-tool-unavailable={tool.tool}>{t(`desktop.tool.${tool.tool}`)}: {tool.reason}</li>
            ))}
          </ul>
        </>
      )}
      {stopped && (
        <p role="status">{t('desktop.presentation.stopped', {
          released: plural('desktop.presentation.released', stopped.releasedWindows.length),
          held: plural('desktop.presentation.held', stopped.stillHeld.length),
        })}</p>
      )}
    </section>
  );
}
