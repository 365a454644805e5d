// The camera runtime as the tab sees it: its status, read at an interval while the tab is
// shown, and the changing calls, each naming the revision of the newest status read. A
// refused call shows the backend's text and reads the status again.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { ZelvoCamStatus } from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { useSequence } from '../../shared/use-sequence';

export const statusIntervalMs = 1000;

export interface CameraRuntime {
  status: ZelvoCamStatus | null;
  error: string | null;
  working: boolean;
  // Runs a call that answers the new status; false when it was refused.
  change: (call: (revision: number) => Promise<ZelvoCamStatus>) => Promise<boolean>;
  setError: (text: string | null) => void;
  show: (status: ZelvoCamStatus) => void;
}

export function useCameraRuntime(): CameraRuntime {
  const [status, setStatus] = useState<ZelvoCamStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const latest = useRef<ZelvoCamStatus | null>(null);

  const show = useCallback((next: ZelvoCamStatus) => {
    latest.current = next;
    setStatus(next);
  }, []);

  useEffect(() => {
    const stop = new AbortController();
    poll({
      read: () => invoke('get_zelvocam_status'),
      onValue: show,
      onError: (reason) => setError(failureText(reason)),
      intervalMs: statusIntervalMs,
      signal: stop.signal,
    });
    return () => stop.abort();
  }, [show]);

  // Calls run one after the other, each naming the revision the one before it left.
  const inTurn = useSequence();
  const change = useCallback(
    (call: (revision: number) => Promise<ZelvoCamStatus>) => {
      const run = async () => {
        setWorking(true);
        setError(null);
        try {
          show(await call(latest.current?.runtimeRevision ?? 0));
          return true;
        } catch (reason) {
          setError(failureText(reason));
          await invoke('get_zelvocam_status').then(show, () => undefined);
          return false;
        } finally {
          setWorking(false);
        }
      };
      return inTurn(run);
    },
    [show, inTurn],
  );

  return { status, error, working, change, setError, show };
}
