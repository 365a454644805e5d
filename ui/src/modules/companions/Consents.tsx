// What the companion may do: being on the desktop and reading a settings window, each with what
// it means and what stops when it is withdrawn; the help style and the answer to the companion's
// invitation.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { CompanionsSnapshot, HelpStyle, InvitationState } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';

interface Props {
  snapshot: CompanionsSnapshot;
  actions: Actions;
  onSnapshot: (snapshot: CompanionsSnapshot) => void;
}

const consents = ['desktopPresence', 'externalContext'] as const;
type Consent = (typeof consents)[number];
const styles: HelpStyle[] = ['direct', 'explanatory', 'discreet'];
const answers = ['activated', 'later', 'neverShow'] as const;

export function Consents({ snapshot, actions, onSnapshot }: Props) {
  const t = useT();
  const idle = actions.busy === null;
  const [withdrawn, setWithdrawn] = useState<Consent | null>(null);
  const setConsent = (flag: Consent, value: boolean) =>
    actions.run('consent', async () => {
      onSnapshot(await invoke('companions_set_consent', { flag, value }));
      setWithdrawn(value ? null : flag);
    });
  const setStyle = (style: HelpStyle) =>
    actions.run('help-style', async () => onSnapshot(await invoke('companions_set_help_style', { style })));
  const answer = (state: InvitationState) =>
    actions.run('invitation', async () => onSnapshot(await invoke('companions_set_invitation', { answer: state })));
  return (
    <section class="companions-consents" aria-labelledby="companions-consents-title">
      <h3 id="companions-consents-title">{t('companions.consents.title')}</h3>
      {consents.map((flag) => (
        <div key={flag} class="companions-consent">
          <label>
            <input type="checkbox" data-consent={flag} checked={snapshot.consents[flag] ?? false} disabled={!idle}
              onChange={(event) => void setConsent(flag, event.currentTarget.checked)} />
            {t(`companions.consent.${flag}`)}
          </label>
          <p class="workspace-note">{t(`companions.consent.${flag}.about`)}</p>
          {withdrawn === flag && <p role="status" data-withdrawn={flag}>{t(`companions.consent.${flag}.withdrawn`)}</p>}
        </div>
      ))}
      <label class="companions-field">
        {t('companions.helpStyle')}
        <select data-companions="help-style" value={snapshot.helpStyle} disabled={!idle}
          onChange={(event) => void setStyle(event.currentTarget.value as HelpStyle)}>
          {styles.map((style) => <option key={style} value={style}>{t(`companions.helpStyle.${style}`)}</option>)}
        </select>
      </label>
      <div class="companions-invitation" data-invitation={snapshot.invitation}>
        <p>{t('companions.invitation', { answer: t(`companions.invitation.${snapshot.invitation}`) })}</p>
        <div class="row">
          {answers.map((state) => (
            <button type="button" key={state} data-answer={state} disabled={!idle || snapshot.invitation === state}
              onClick={() => void answer(state)}>
              {t(`companions.invitation.answer.${state}`)}
            </button>
          ))}
        </div>
      </div>
    </section>
  );
}
