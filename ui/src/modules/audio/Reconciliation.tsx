// The reconciliation monitor: started and stopped by the user; its state comes with the
// backend's event, and is read once when the page is shown.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { AudioReconciliationSnapshot } from '../../bridge/contract';
import { listen } from '../../bridge/events';
import { useT } from '../../i18n';
import { ErrorText } from '../../shared/Progress';
import type { Actions } from '../../shared/use-action';

export function Reconciliation({ actions }: { actions: Actions }) {
  const t = useT();
  const [state, setState] = useState<AudioReconciliationSnapshot | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    const stop = listen('zelvo://audio-reconciliation-state', (snapshot) => current && setState(snapshot));
    invoke('get_audio_reconciliation_snapshot').then(
      (snapshot) => current && setState((shown) => shown ?? snapshot),
      (reason) => current && setReadError(failureText(reason)),
    );
    return () => {
      current = false;
      void stop.then((unlisten) => unlisten());
    };
  }, []);
  const lifecycle = state?.lifecycleState ?? 'disabled';
  const running = lifecycle === 'starting' || lifecycle === 'running';
  const start = () => actions.run('reconcile-start', async () => setState(await invoke('start_audio_reconciliation')));
  const stop = () => actions.run('reconcile-stop', async () => setState(await invoke('stop_audio_reconciliation')));
  return (
    <section class="audio-reconciliation" aria-labelledby="audio-reconciliation-title">
      <h3 id="audio-reconciliation-title">{t('audio.reconciliation.title')}</h3>
      <ErrorText text={readError} />
      <div class="row">
        <button type="button" data-audio="reconcile-start" disabled={actions.busy !== null || running} onClick={() => void start()}>
          {t('audio.reconciliation.start')}
        </button>
        <button type="button" data-audio="reconcile-stop" disabled={actions.busy !== null || !running} onClick={() => void stop()}>
          {t('audio.reconciliation.stop')}
        </button>
      </div>
      {state && (
        <dl class="facts" data-reconciliation-state={lifecycle}>
          <dt>{t('audio.reconciliation.state')}</dt>
          <dd>{t(`audio.reconciliation.lifecycle.${lifecycle}`)}</dd>
          <dt>{t('audio.reconciliation.activity')}</dt>
          <dd>{t('audio.reconciliation.activityValue', {
            batches: state.batchesConsumed, notifications: state.notificationsConsumed, discoveries: state.discoveriesSucceeded,
          })}</dd>
          {state.lastDiscoveryRevision !== null && (
            <>
              <dt>{t('audio.reconciliation.seen')}</dt>
              <dd>{t('audio.reconciliation.seenValue', {
                outputs: state.lastEndpointCount ?? 0, applications: state.lastApplicationCount ?? 0,
              })}</dd>
            </>
          )}
          <dt>{t('audio.reconciliation.rules')}</dt>
          <dd>{t('audio.reconciliation.rulesValue', {
            loaded: state.rulesLoaded, bound: state.rulesBound, onTarget: state.rulesObservedOnTarget, diverged: state.rulesDiverged,
          })}</dd>
          {state.sourceSessionCoverageDegraded && <dd class="warn">{t('audio.reconciliation.degraded')}</dd>}
          {state.blocker && <dd class="warn">{state.blocker}</dd>}
          {state.terminalError && <dd class="error-text">{state.terminalError}</dd>}
        </dl>
      )}
    </section>
  );
}
