// The browser's settings over the content area: search, tracking prevention, what a start and
// a new tab show, downloads and autofill; back to the defaults; and deleting what the pages
// stored, once confirmed.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { BrowserPreferences, SearchProvider, TrackingPrevention } from '../../bridge/contract';
import { useT } from '../../i18n';
import { ErrorText } from '../../shared/Progress';
import { ConfirmedButton, type PanelProps } from './Panels';

const providers: SearchProvider[] = ['duckduckgo', 'google', 'bing', 'custom'];
const trackingLevels: TrackingPrevention[] = ['off', 'basic', 'balanced', 'strict'];
const switches = ['restorePreviousSession', 'bookmarkBarVisible', 'showRecentOnNewTab', 'askWhereToSave', 'generalAutofill'] as const;

export function SettingsPanel({ snapshot, actions, apply, revision }: PanelProps) {
  const t = useT();
  const [preferences, setPreferences] = useState<BrowserPreferences | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  // Read again whenever the state moves on, so a reset or another page's save shows here.
  useEffect(() => {
    invoke('get_browser_settings').then(setPreferences, (reason) => setReadError(failureText(reason)));
  }, [snapshot.settingsSummary]);
  const busy = actions.busy !== null;
  if (!preferences) return <section class="browser-panel" data-browser-panel="settings"><ErrorText text={readError} /></section>;
  const change = (next: Partial<BrowserPreferences>) => setPreferences((shown) => shown && { ...shown, ...next });
  const save = (event: Event) => {
    event.preventDefault();
    void apply('settings-save', async () => invoke('save_browser_settings', { request: { preferences, expectedRevision: await revision() } }));
  };
  return (
    <section class="browser-panel" data-browser-panel="settings" aria-label={t('browser.settings')}>
      <h3>{t('browser.settings')}</h3>
      <ErrorText text={readError} />
      <form onSubmit={save}>
        <label>
          {t('browser.settings.search')}{' '}
          <select data-browser="search-provider" value={preferences.searchProvider}
            onChange={(event) => change({ searchProvider: event.currentTarget.value as SearchProvider })}>
            {providers.map((provider) => <option key={provider} value={provider}>{t(`browser.settings.provider.${provider}`)}</option>)}
          </select>
        </label>
        {preferences.searchProvider === 'custom' && (
          <label>
            {t('browser.settings.template')}{' '}
            <input data-browser="search-template" value={preferences.customSearchTemplate ?? ''}
              onInput={(event) => change({ customSearchTemplate: event.currentTarget.value || null })} />
          </label>
        )}
        <label>
          {t('browser.settings.tracking')}{' '}
          <select value={preferences.trackingPrevention} onChange={(event) => change({ trackingPrevention: event.currentTarget.value as TrackingPrevention })}>
            {trackingLevels.map((level) => <option key={level} value={level}>{t(`browser.settings.tracking.${level}`)}</option>)}
          </select>
        </label>
        {switches.map((name) => (
          <label key={name}>
            <input type="checkbox" data-browser-setting={name} checked={preferences[name]} onChange={(event) => change({ [name]: event.currentTarget.checked })} />
            {t(`browser.settings.${name}`)}
          </label>
        ))}
        <button type="submit" data-browser="settings-save" disabled={busy}>{t('browser.save')}</button>
        <button type="button" disabled={busy} onClick={() => void apply('settings-reset', () => invoke('reset_browser_settings'))}>{t('browser.settings.reset')}</button>
      </form>
      <ConfirmedButton name="clear-data" label={t('browser.settings.clearData')} question={t('browser.settings.clearDataAsk')} busy={busy}
        onConfirm={() => apply('clear-data', () => invoke('clear_browser_webview_data'))} />
    </section>
  );
}
