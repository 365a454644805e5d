// Window profiles: the chosen windows saved under a name, listed, removed, and planned back
// onto the desktop (settling which window is which when more than one fits).
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { InspectionView, ProfileSummary } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';
import { freshId } from './model';
import type { LayoutFlow, Resolution } from './use-layout-plan';

interface Props {
  inspection: InspectionView;
  actions: Actions;
  flow: LayoutFlow;
  chosen: string[];
}

// A profile's plan, and the same plan made again with its ambiguities settled.
export function profilePlan(revision: number, profileId: string) {
  const replan = (resolutions: Resolution[]) =>
    invoke('zelvo_desktop_plan_profile', { request: { revision, profileId, resolutions } });
  return { make: () => replan([]), replan };
}

// A screen as a person knows it: the main one, or its place in the inspection's list; the
// system's own name only for a screen the inspection no longer shows.
export function screenNameIn(inspection: InspectionView, t: ReturnType<typeof useT>): (key: string) => string {
  return (key) => {
    const at = inspection.monitors.findIndex((monitor) => monitor.key === key);
    if (at < 0) return key;
    return inspection.monitors[at]!.primary ? t('desktop.monitor.primary') : t('desktop.monitor.number', { number: at + 1 });
  };
}

export function Profiles({ inspection, actions, flow, chosen }: Props) {
  const t = useT();
  const plural = usePlural();
  const screenName = screenNameIn(inspection, t);
  const [profiles, setProfiles] = useState<ProfileSummary[] | null>(null);
  const [name, setName] = useState('');
  const idle = actions.busy === null;
  const list = () => actions.run('profiles', async () => setProfiles(await invoke('zelvo_desktop_list_profiles', { request: {} })));
  const save = () =>
    actions.run('save-profile', async () => {
      await invoke('zelvo_desktop_save_profile', {
        request: { revision: inspection.revision, profileId: freshId('profile'), name: name.trim(), windowTokens: chosen },
      });
      setName('');
      setProfiles(await invoke('zelvo_desktop_list_profiles', { request: {} }));
    });
  const remove = (profileId: string) =>
    actions.run('remove-profile', async () => {
      await invoke('zelvo_desktop_remove_profile', { request: { profileId } });
      setProfiles(await invoke('zelvo_desktop_list_profiles', { request: {} }));
    });
  const plan = (profileId: string) => {
    const planned = profilePlan(inspection.revision, profileId);
    void flow.plan('plan-profile', planned.make, planned.replan);
  };
  return (
    <section class="desktop-profiles" aria-labelledby="desktop-profiles-title">
      <h3 id="desktop-profiles-title">{t('desktop.profiles.title')}</h3>
      <div class="row">
        <label>
          {t('desktop.profiles.name')}
          <input id="desktop-profile-name" value={name} onInput={(event) => setName(event.currentTarget.value)} />
        </label>
        <button type="button" data-desktop="save-profile" disabled={!idle || chosen.length === 0 || name.trim() === ''}
          onClick={() => void save()}>
          {plural('desktop.profiles.save', chosen.length)}
        </button>
        <button type="button" data-desktop="list-profiles" disabled={!idle} onClick={() => void list()}>
          {t('desktop.profiles.list')}
        </button>
      </div>
      {profiles && profiles.length === 0 && <p>{t('desktop.profiles.none')}</p>}
      {profiles && profiles.length > 0 && (
        <ul>
          {profiles.map((profile) => (
            <li key={profile.id} data-profile={profile.id}>
              {plural('desktop.profiles.entry', profile.entryCount, { name: profile.name, monitors: profile.monitors.map(screenName).join(', ') })}
              <button type="button" data-desktop="plan-profile" disabled={!idle} onClick={() => plan(profile.id)}>
                {t('desktop.zones.plan')}
              </button>
              <button type="button" data-desktop="remove-profile" disabled={!idle} onClick={() => void remove(profile.id)}>
                {t('desktop.profiles.remove')}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
