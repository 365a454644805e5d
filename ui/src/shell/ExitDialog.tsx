// The decision the backend asks for when the window closes while work runs: go on in the
// background, or stop everything and quit (which may take a minute: the dialog shows it is
// working). The backend tells how much work runs and, for each piece, its module and kind, which
// the dialog names in the person's language; beside them, what the pages show under way, by the
// names they give it (a copy's plan, a download's file).
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { ExitReadiness, RunningWork, ShellModule } from '../bridge/contract';
import { currentWindow } from '../bridge/ipc.js';
import { usePlural, useT, type TextKey } from '../i18n';
import { Dialog } from '../shared/Dialog';
import { Progress } from '../shared/Progress';
import { useWorkShown } from '../shared/shown-work';
import type { ShowNotice } from '../shared/Toasts';

export interface ExitDialogProps {
  readiness: ExitReadiness | null;
  failure: string | null;  // the exit guard's own failure, as it came
  modules: ShellModule[];   // the snapshot's, for the names of the modules whose work runs
  onClose: () => void;
  showNotice: ShowNotice;
}

// What each kind of work is called, with the module it runs in.
const kindKeys: Record<string, TextKey> = {
  recording: 'exit.work.recording',
  live_stream: 'exit.work.liveStream',
  replay_buffer: 'exit.work.replayBuffer',
  virtual_camera: 'exit.work.virtualCamera',
  virtual_microphone: 'exit.work.virtualMicrophone',
  audio_routing_monitor: 'exit.work.audioRoutingMonitor',
  pointer_control: 'exit.work.pointerControl',
  long_job: 'exit.work.longJob',
};

export function ExitDialog({ readiness, failure, modules, onClose, showNotice }: ExitDialogProps) {
  const t = useT();
  const plural = usePlural();
  const [count, setCount] = useState(readiness?.activeWorkCount ?? null);
  const [work, setWork] = useState<RunningWork[]>(readiness?.work ?? []);
  const named = (piece: RunningWork) =>
    t(kindKeys[piece.kind] ?? 'exit.work.longJob', { module: modules.find((module) => module.id === piece.module)?.name ?? t('app.name') });
  const [result, setResult] = useState<string | null>(null);
  const [stopping, setStopping] = useState(false);
  // What the pages show under way, by the names they give it.
  const tasks = useWorkShown();

  useEffect(() => {
    if (failure) return;
    invoke('get_exit_readiness').then(
      (now) => {
        setCount(now.activeWorkCount);
        setWork(now.work);
      },
      (reason) => setResult(failureText(reason)),
    );
  }, [failure]);

  const background = async () => {
    try {
      const outcome = await invoke('continue_zelvo_in_background');
      setResult(outcome.message);
      showNotice(outcome.message);
      if (outcome.ok) onClose();
    } catch (reason) {
      setResult(failureText(reason));
    }
  };
  const stop = async () => {
    setStopping(true);
    setResult(null);
    try {
      const outcome = await invoke('stop_all_active_work_for_exit');
      setResult(outcome.message);
      if (outcome.ok) await currentWindow.close('exit');
    } catch (reason) {
      setResult(failureText(reason));
    } finally {
      setStopping(false);
    }
  };

  const text = failure ?? (count === null ? '' : plural('exit.count', count));
  return (
    <Dialog label={t('exit.title')} labelledBy="exit-title" id="exit-dialog" busy={stopping} onCancel={onClose} onDefault={() => void background()}>
      <h2 id="exit-title">{t('exit.title')}</h2>
      <p id="exit-text">{text}</p>
      {!failure && work.length > 0 && <ul id="exit-work">{work.map((piece, index) => <li key={index}>{named(piece)}</li>)}</ul>}
      {!failure && tasks.length > 0 && (
        <>
          <p>{t('exit.tasks')}</p>
          <ul id="exit-tasks">{tasks.map((task, index) => <li key={index}>{task}</li>)}</ul>
        </>
      )}
      {stopping && <Progress label={t('exit.stopping')} listed={false} />}
      <p id="exit-result" role="status">{result}</p>
      <div class="actions">
        <button type="button" class="primary" data-exit="background" data-autofocus disabled={stopping} onClick={() => void background()}>
          {t('exit.background')}
        </button>
        <button type="button" data-exit="stop" disabled={stopping} onClick={() => void stop()}>
          {t('exit.stop')}
        </button>
        <button type="button" data-exit="cancel" disabled={stopping} onClick={onClose}>
          {t('exit.cancel')}
        </button>
      </div>
    </Dialog>
  );
}

