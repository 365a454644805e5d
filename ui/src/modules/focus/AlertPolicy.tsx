// How alerts reach the person: with sound, shown on the page, both or neither, and the focus
// app's own notices on what alerts can and cannot do. Reading the policy starts nothing.
import { useContext, useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { AlertPolicyView } from '../../bridge/contract';
import { I18nContext, useT } from '../../i18n';
import { ErrorText } from '../../shared/Progress';
import type { Focus } from './use-focus';

export function AlertPolicy({ focus }: { focus: Focus }) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const [policy, setPolicy] = useState<AlertPolicyView | null>(null);
  // The language the notices were asked in: after a switch they are asked again and the old
  // ones are not shown meanwhile.
  const [noticesLocale, setNoticesLocale] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    invoke('zelvo_focus_alert_policy', { request: {} }).then((view) => {
      if (!current) return;
      setPolicy(view);
      setNoticesLocale(locale);
    }, (reason) => current && setFailure(failureText(reason)));
    return () => {
      current = false;
    };
  }, [locale]);
  // The boxes show the saved policy: they change with the answer, not the click.
  const save = (event: Event, sound: boolean, visual: boolean) => {
    event.preventDefault();
    void focus.actions.run('alert-policy', async () => setPolicy(await invoke('zelvo_focus_set_alert_policy', { request: { sound, visual } })));
  };
  const idle = focus.actions.busy === null;
  return (
    <section class="focus-alert-policy" aria-labelledby="focus-alert-policy-title">
      <h3 id="focus-alert-policy-title">{t('focus.policy.title')}</h3>
      <ErrorText text={failure} />
      {policy && (
        <>
          <label>
            <input type="checkbox" data-focus="policy-visual" checked={policy.visual} disabled={!idle}
              onClick={(event) => save(event, policy.sound, !policy.visual)} />
            {t('focus.policy.visual')}
          </label>
          <label>
            <input type="checkbox" data-focus="policy-sound" checked={policy.sound} disabled={!idle}
              onClick={(event) => save(event, !policy.sound, policy.visual)} />
            {t('focus.policy.sound')}
          </label>
          {noticesLocale === locale && (
            <ul class="focus-policy-notices">
              <li>{policy.backgroundNotice}</li>
              <li>{policy.exitNotice}</li>
              <li>{policy.deliveryNote}</li>
            </ul>
          )}
        </>
      )}
    </section>
  );
}
