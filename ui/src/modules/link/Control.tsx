// The presentation control and the receive folder. The control target names what a paired
// phone is to control; the link keeps it and its verbs and presses no key, and the page says
// so. The receive folder is chosen in the system's folder dialog; the page shows the name the
// link gives for it, never a path.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import { useT, type TextKey } from '../../i18n';
import { picked } from '../../shared/picked';
import type { LinkPageState } from './use-link';

// What a paired phone may do in a presentation, in the page's words.
const verbKeys = {
  'present.next': 'link.control.verb.next',
  'present.previous': 'link.control.verb.previous',
  'present.play-pause': 'link.control.verb.playPause',
  'present.stop': 'link.control.verb.stop',
} as const satisfies Record<string, TextKey>;
type Verb = keyof typeof verbKeys;

export function Control({ link }: { link: LinkPageState }) {
  const t = useT();
  const [name, setName] = useState('');
  const idle = link.actions.busy === null;
  const control = link.control;
  const target = control?.status.target ?? null;
  return (
    <section class="link-control" aria-labelledby="link-control-title">
      <h3 id="link-control-title">{t('link.control.title')}</h3>
      <p class="workspace-note">{t('link.control.about')}</p>
      <p data-link="target">{target === null ? t('link.control.none') : `${t('link.control.target')}: ${target}`}</p>
      {control && (
        <>
          <ul class="link-verbs">
            {control.actions.map((action) => (
              <li key={action.verb} data-verb={action.verb}>{action.verb in verbKeys ? t(verbKeys[action.verb as Verb]) : action.label}</li>
            ))}
          </ul>
          {control.notice && <p class="workspace-note" data-link="control-notice">{control.notice}</p>}
          {control.status.notice && control.status.notice !== control.notice && <p class="workspace-note">{control.status.notice}</p>}
        </>
      )}
      <form class="row" onSubmit={(event) => {
        event.preventDefault();
        void link.change('set-target', async () => link.setControl(await invoke('zelvo_link_set_control_target', { request: { name } })));
      }}>
        <label>{t('link.control.target')}<input data-link="target-name" value={name} onInput={(event) => setName(event.currentTarget.value)} /></label>
        <button type="submit" data-link="set-target" disabled={!idle}>{t('link.control.set')}</button>
        <button type="button" data-link="clear-target" disabled={!idle || target === null}
          onClick={() => void link.change('clear-target', async () => link.setControl(await invoke('zelvo_link_clear_control_target', { request: {} })))}>
          {t('link.control.clear')}
        </button>
      </form>
    </section>
  );
}

export function Destination({ link }: { link: LinkPageState }) {
  const t = useT();
  const idle = link.actions.busy === null;
  const destination = link.destination;
  return (
    <section class="link-destination" aria-labelledby="link-destination-title">
      <h3 id="link-destination-title">{t('link.destination.title')}</h3>
      <p data-link="destination" data-chosen={destination?.chosen ? 'yes' : 'no'}>
        {destination?.chosen ? t('link.destination.current', { name: destination.label }) : t('link.destination.none')}
      </p>
      <button type="button" data-link="choose-destination" disabled={!idle}
        onClick={() => void link.change('destination', async () => {
          const chosen = await picked(invoke('zelvo_link_choose_destination', { request: {} }));
          if (chosen) link.setDestination(chosen);
        })}>
        {t('link.destination.choose')}
      </button>
    </section>
  );
}
