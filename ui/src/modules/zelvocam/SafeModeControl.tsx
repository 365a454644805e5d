// Camera safe mode: the switch for the on-screen notice shown while any camera is in use,
// and what the backend says of it (camera in use, notice shown and kept out of captures,
// its last failure). A change names the revision read; a refused one reads the state again.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { CameraSafeModeSnapshot } from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { useT } from '../../i18n';
import { ErrorText } from '../../shared/Progress';
import { Switch } from './Switch';

export function SafeModeControl() {
  const t = useT();
  const [state, setState] = useState<CameraSafeModeSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    const stop = new AbortController();
    poll({
      read: () => invoke('get_camera_safe_mode'),
      onValue: setState,
      onError: (reason) => setError(failureText(reason)),
      intervalMs: 2000,
      signal: stop.signal,
    });
    return () => stop.abort();
  }, []);

  const toggle = useCallback(
    async (enabled: boolean) => {
      if (!state) return;
      setSaving(true);
      setError(null);
      try {
        setState(await invoke('set_camera_safe_mode', { enabled, expectedRevision: state.revision }));
      } catch (reason) {
        setError(failureText(reason));
        await invoke('get_camera_safe_mode').then(setState, () => undefined);
      } finally {
        setSaving(false);
      }
    },
    [state],
  );

  return (
    <section class="cam-safe" data-cam="safe-mode">
      <h3>{t('cam.safe')}</h3>
      <Switch name="safe-mode" label={t('cam.safe.enabled')} checked={state?.enabled ?? false} disabled={!state || saving}
        onChange={(enabled) => void toggle(enabled)} />
      {state && (
        <p class="cam-facts">
          <span>{t(state.cameraActive ? 'cam.safe.active' : 'cam.safe.idle')}</span>
          {state.enabled && (
            <span data-cam="indicator">
              {t(state.indicatorVisible && state.displayCaptureExcluded ? 'cam.safe.shown' : 'cam.safe.hidden')}
            </span>
          )}
        </p>
      )}
      <ErrorText text={error ?? state?.lastError} />
    </section>
  );
}
