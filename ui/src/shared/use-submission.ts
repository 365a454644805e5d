// A dialog's one action: while it runs the dialog is busy and a second press does nothing; a
// failure leaves the backend's text to show inside the dialog, as it came.
import { useState } from 'preact/hooks';
import { failureText } from '../bridge/commands';

export interface Submission {
  running: boolean;
  error: string | null;
  submit: (work: () => Promise<unknown>) => Promise<void>;
}

export function useSubmission(): Submission {
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async (work: () => Promise<unknown>) => {
    if (running) return;
    setRunning(true);
    setError(null);
    try {
      await work();
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setRunning(false);
    }
  };
  return { running, error, submit };
}
