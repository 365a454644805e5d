// Global shortcuts: the list (with what the desktop bound, where it binds them itself),
// defining one with its modifiers, key and action, removing one, and switching them on (they
// are off after every start). A fired shortcut arrives as `zelvo://desktop-shortcut`; the page
// carries its action out through the plan-and-apply path on a fresh inspection.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type {
  InspectionView,
  ProfileSummary,
  ShortcutAction,
  ShortcutKey,
  Modifier,
  ShortcutsToggleView,
  ShortcutsView,
} from '../../bridge/contract';
import { listen } from '../../bridge/events';
import { useT } from '../../i18n';
import { ReservedLine } from '../../shared/Progress';
import type { Actions } from '../../shared/use-action';
import { freshId } from './model';
import { profilePlan } from './Profiles';
import type { LayoutFlow } from './use-layout-plan';

export const modifiers: Modifier[] = ['control', 'alt', 'shift', 'windows'];
export const keys: ShortcutKey[] = [
  'f1', 'f2', 'f3', 'f4', 'f5', 'f6', 'f7', 'f8', 'f9', 'f10', 'f11', 'f12',
  'digit1', 'digit2', 'digit3', 'digit4', 'left', 'right', 'up', 'down', 'home', 'end',
];
export const maxShortcuts = 24;
type ActionKind = ShortcutAction['kind'];
const actionKinds: ActionKind[] = ['applyProfile', 'toggleProfiles', 'rescueWindows', 'returnToPrevious'];

// The plan a fired shortcut's action asks for, on the inspection just made.
export function firedPlan(action: ShortcutAction, revision: number) {
  switch (action.kind) {
    case 'applyProfile': return profilePlan(revision, action.profileId);
    // The backend announces which of the two profiles is next; this form never arrives fired.
    case 'toggleProfiles': return profilePlan(revision, action.firstProfileId);
    case 'rescueWindows': return { make: () => invoke('zelvo_desktop_plan_rescue', { request: { revision } }) };
    case 'returnToPrevious': return { make: () => invoke('zelvo_desktop_plan_return', { request: { revision } }) };
  }
}

interface Props {
  actions: Actions;
  flow: LayoutFlow;
  inspectNow: () => Promise<InspectionView>;
}

export function Shortcuts({ actions, flow, inspectNow }: Props) {
  const t = useT();
  const [view, setView] = useState<ShortcutsView | null>(null);
  const [released, setReleased] = useState<ShortcutsToggleView['release']>(null);
  const [held, setHeld] = useState<Modifier[]>(['control', 'alt']);
  const [key, setKey] = useState<ShortcutKey>('f1');
  const [kind, setKind] = useState<ActionKind>('rescueWindows');
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const [fired, setFired] = useState<{ action: ShortcutAction; done: boolean } | null>(null);
  const [profiles, setProfiles] = useState<ProfileSummary[]>([]);
  const idle = actions.busy === null;

  // The latest flow and inspection, for a shortcut fired whenever.
  const latest = useRef({ flow, inspectNow });
  latest.current = { flow, inspectNow };
  useEffect(() => {
    let stop: (() => Promise<void>) | null = null;
    let gone = false;
    void listen('zelvo://desktop-shortcut', (payload) => {
      const action = payload as ShortcutAction;
      const { flow: current, inspectNow: inspect } = latest.current;
      void current
        .carryOut(`shortcut-${action.kind}`, async () => firedPlan(action, (await inspect()).revision))
        .then((done) => setFired({ action, done }));
    }).then((unlisten) => {
      if (gone) void unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      if (stop) void stop();
    };
  }, []);

  const list = () =>
    actions.run('shortcuts', async () => {
      setView(await invoke('zelvo_desktop_list_shortcuts', { request: {} }));
      setProfiles(await invoke('zelvo_desktop_list_profiles', { request: {} }));
    });
  const action = (): ShortcutAction => {
    switch (kind) {
      case 'applyProfile': return { kind, profileId: first };
      case 'toggleProfiles': return { kind, firstProfileId: first, secondProfileId: second };
      default: return { kind };
    }
  };
  const define = () =>
    actions.run('define-shortcut', async () =>
      setView(await invoke('zelvo_desktop_define_shortcut', {
        request: { id: freshId('shortcut'), combination: { modifiers: modifiers.filter((m) => held.includes(m)), key }, action: action() },
      })));
  const remove = (id: string) =>
    actions.run('remove-shortcut', async () => setView(await invoke('zelvo_desktop_remove_shortcut', { request: { id } })));
  const enable = (enabled: boolean) =>
    actions.run('enable-shortcuts', async () => {
      const answer = await invoke('zelvo_desktop_set_shortcuts_enabled', { request: { enabled } });
      setView(answer.state);
      setReleased(answer.release);
    });

  return (
    <section class="desktop-shortcuts" aria-labelledby="desktop-shortcuts-title">
      <h3 id="desktop-shortcuts-title">{t('desktop.shortcuts.title')}</h3>
      <p class="workspace-note" role="note">{t('desktop.shortcuts.offAfterStart')}</p>
      <div class="row">
        <button type="button" data-desktop="list-shortcuts" disabled={!idle} onClick={() => void list()}>
          {t('desktop.shortcuts.list')}
        </button>
        {view && (
          <button type="button" data-desktop="enable-shortcuts" disabled={!idle} onClick={() => void enable(!view.enabled)}>
            {view.enabled ? t('desktop.shortcuts.disable') : t('desktop.shortcuts.enable')}
          </button>
        )}
      </div>
      {view && (
        <>
          <p class="workspace-note" role="note">{view.notice}</p>
          <p data-shortcuts-enabled={String(view.enabled)}>
            {view.enabled ? t('desktop.shortcuts.on') : t('desktop.shortcuts.off')}
          </p>
          {view.refused.map((text) => <p key={text} class="error-text">{text}</p>)}
          <ReservedLine data-desktop-note="still-held"
            text={released && released.stillHeld.length > 0 ? t('desktop.shortcuts.stillHeld', { combinations: released.stillHeld.join(', ') }) : null} />
          <fieldset>
            <legend>{t('desktop.shortcuts.define')}</legend>
            {modifiers.map((modifier) => (
              <label key={modifier}>
                <input type="checkbox" data-modifier={modifier} checked={held.includes(modifier)}
                  onChange={(event) => {
                    const on = event.currentTarget.checked;
                    setHeld((current) => on ? [...current, modifier] : current.filter((m) => m !== modifier));
                  }} />
                {t(`desktop.modifier.${modifier}`)}
              </label>
            ))}
            <select id="desktop-shortcut-key" value={key} onChange={(event) => setKey(event.currentTarget.value as ShortcutKey)}>
              {keys.map((candidate) => <option key={candidate} value={candidate}>{t(`desktop.key.${candidate}`)}</option>)}
            </select>
            <select id="desktop-shortcut-action" value={kind} onChange={(event) => setKind(event.currentTarget.value as ActionKind)}>
              {actionKinds.map((candidate) => <option key={candidate} value={candidate}>{t(`desktop.action.${candidate}`)}</option>)}
            </select>
            {(kind === 'applyProfile' || kind === 'toggleProfiles') && (
              <ProfileChoice id="desktop-shortcut-first" profiles={profiles} value={first} onChoose={setFirst} />
            )}
            {kind === 'toggleProfiles' && (
              <ProfileChoice id="desktop-shortcut-second" profiles={profiles} value={second} onChoose={setSecond} />
            )}
            <button type="button" data-desktop="define-shortcut"
              disabled={!idle || held.length === 0 || view.shortcuts.length >= maxShortcuts} onClick={() => void define()}>
              {t('desktop.shortcuts.add', { max: maxShortcuts })}
            </button>
          </fieldset>
          {/* Below the form, so a shortcut added leaves the form where it was. */}
          <ul>
            {view.shortcuts.map((shortcut) => (
              <li key={shortcut.id} data-shortcut={shortcut.id}>
                {shortcut.combination} — {shortcut.action}
                {shortcut.boundAs !== null && (
                  <span class="workspace-note" data-bound-as> · {t('desktop.shortcuts.boundAs', { trigger: shortcut.boundAs })}</span>
                )}
                <button type="button" data-desktop="remove-shortcut" disabled={!idle} onClick={() => void remove(shortcut.id)}>
                  {t('desktop.profiles.remove')}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
      {fired && (
        <p role="status" data-fired={fired.action.kind} data-fired-done={String(fired.done)}>
          {t(fired.done ? 'desktop.shortcuts.fired' : 'desktop.shortcuts.firedNotDone', { action: t(`desktop.action.${fired.action.kind}`) })}
        </p>
      )}
    </section>
  );
}

function ProfileChoice(props: { id: string; profiles: ProfileSummary[]; value: string; onChoose: (id: string) => void }) {
  const t = useT();
  return (
    <select id={props.id} value={props.value} onChange={(event) => props.onChoose(event.currentTarget.value)}>
      <option value="">{t('desktop.shortcuts.profile')}</option>
      {props.profiles.map((profile) => <option key={profile.id} value={profile.id}>{profile.name}</option>)}
    </select>
  );
}
