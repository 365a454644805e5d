// The devices remembered by name (at most 32), each forgotten on its own, and the coverage:
// the guarantees, the phone setups proven with a real transfer and the honest statement, all
// as the link words them.
import { invoke } from '../../bridge/commands';
import type { LinkCoverageReport } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { LinkPageState } from './use-link';

export function Trusted({ link }: { link: LinkPageState }) {
  const t = useT();
  const idle = link.actions.busy === null;
  const trusted = link.overview?.trusted ?? [];
  return (
    <section class="link-trusted" aria-labelledby="link-trusted-title">
      <h3 id="link-trusted-title">{t('link.trusted.title')}</h3>
      <p class="workspace-note">{t('link.trusted.limit')}</p>
      {trusted.length === 0 ? (
        <p class="state" data-link="no-trusted">{t('link.trusted.none')}</p>
      ) : (
        <ul>
          {trusted.map((device) => (
            <li key={device.recordId} data-link-trusted={device.displayName}>
              <strong>{device.displayName}</strong>{' '}
              <button type="button" data-link="forget" disabled={!idle}
                onClick={() => void link.change('forget', () => invoke('zelvo_link_forget_device', { request: { recordId: device.recordId } }))}>
                {t('link.trusted.forget')}
              </button>
              {device.notice && <p class="workspace-note">{device.notice}</p>}
            </li>
          ))}
        </ul>
      )}
      {link.coverage && <Coverage coverage={link.coverage} />}
    </section>
  );
}

// The phones a transfer has been proven with, as the link lists them. The list grows only
// from a transfer proven with a real phone, never from a form of the page.
function Coverage({ coverage }: { coverage: LinkCoverageReport }) {
  const t = useT();
  return (
    <div class="link-coverage" data-link="coverage">
      <h4>{t('link.coverage.title')}</h4>
      <ul class="link-guarantees">{coverage.guarantees.map((guarantee) => <li key={guarantee}>{guarantee}</li>)}</ul>
      <p data-link="honest">{coverage.honestStatement}</p>
      <h5>{t('link.coverage.proven')}</h5>
      {coverage.proven.length === 0 ? (
        <p class="state">{t('link.coverage.noneProven')}</p>
      ) : (
        <ul>
          {coverage.proven.map((proven) => (
            <li key={`${proven.recordedMs}-${proven.platform}-${proven.browser}`}>
              {[proven.platform, proven.osVersion, proven.browser, proven.network].join(' · ')}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
