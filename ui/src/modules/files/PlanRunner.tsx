// A files plan from its preview to its end: the confirm dialog (items, blocked items with
// their reasons, totals and warnings), then the operation it started, polled until it ends.
// A running operation whose plan has a size shows the bytes done of its total, the percent
// and about how long is left; one without shows that it runs, for how long, and how many items
// its plan has. Its end is counted from the report, so a stopped run says how many items were
// done before it stopped.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { Plan, OperationStatus } from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { PlanConfirmDialog, planItems, type PlanPreview } from '../../shared/PlanConfirmDialog';
import { ErrorText, Progress } from '../../shared/Progress';
import { operationEnd, timeLeftMs } from './model';

export interface PendingPlan {
  title: string;
  plan: Plan;
  // The folder the run stages its work in: the destination, or the folder of the items.
  destinationToken: string;
  totals?: { label: string; value: string }[];
  // The names a rename plan gives, by the name each file has before it.
  renamed?: ReadonlyMap<string, string>;
  // Why the person's choice leaves an item as it is, by the item's id: shown in place of its block.
  leftOut?: ReadonlyMap<string, string>;
  warnings?: string[];
  aside?: ComponentChildren;
}

export function planPreview(pending: PendingPlan, size: (bytes: number) => string): PlanPreview {
  return {
    title: pending.title,
    items: planItems(pending.plan, size).map((item) => {
      const leftOut = pending.leftOut?.get(item.id);
      return leftOut ? { ...item, blocked: undefined, leftOut } : item;
    }),
    totals: pending.totals ?? [],
    warnings: pending.warnings,
  };
}

export interface FilesPlanDialogProps {
  pending: PendingPlan;
  onStarted: (status: OperationStatus) => void;
  onClosed: (error?: string) => void;
}

export function FilesPlanDialog({ pending, onStarted, onClosed }: FilesPlanDialogProps) {
  const format = useFormat();
  const confirm = async () => {
    const status = await invoke('zelvo_files_start_operation', {
      request: { planId: pending.plan.id, revision: pending.plan.revision, destinationToken: pending.destinationToken },
    });
    onStarted(status);
  };
  // A plan the user will not run is thrown away.
  const cancel = () => {
    invoke('zelvo_files_discard_plan', { request: { planId: pending.plan.id } }).then(
      () => onClosed(),
      (reason) => onClosed(failureText(reason)),
    );
  };
  return (
    <PlanConfirmDialog plan={planPreview(pending, format.size)} onConfirm={confirm} onCancel={cancel}>
      {pending.aside}
    </PlanConfirmDialog>
  );
}

export const operationPollMs = 500;

// The text a person reads when the operation has ended, whole in the page's language: the
// status's own label is the backend's fixed name, not a text of the interface.
export function useEndText(): (status: OperationStatus) => string {
  const plural = usePlural();
  const t = useT();
  const format = useFormat();
  return (status) => {
    const end = operationEnd(status);
    if (end.kind === 'stopped') return plural('files.op.stopped', end.total, { done: format.number(end.done) });
    if (end.kind === 'finished') return plural('files.op.ended', end.total, { done: format.number(end.done) });
    return t('files.op.failed');
  };
}

// `onEnded` hears the final status once.
export function OperationPanel({ started, onEnded }: { started: OperationStatus; onEnded: (status: OperationStatus) => void }) {
  const t = useT();
  const plural = usePlural();
  const endText = useEndText();
  const format = useFormat();
  const [status, setStatus] = useState(started);
  const [error, setError] = useState<string | null>(null);
  const [began] = useState(() => Date.now());
  // The page's newest callback: the folder it refreshes may have changed while the run went on.
  const ended = useRef(onEnded);
  ended.current = onEnded;

  useEffect(() => {
    if (!started.running) {
      ended.current(started);
      return;
    }
    const controller = new AbortController();
    const stopPolling = poll({
      read: () => invoke('zelvo_files_operation_status', { request: { operationId: started.operationId } }),
      intervalMs: operationPollMs,
      signal: controller.signal,
      onValue: (value) => {
        setStatus(value);
        setError(null);
        if (!value.running) {
          stopPolling();
          ended.current(value);
        }
      },
      onError: (reason) => setError(failureText(reason)),
    });
    return () => controller.abort();
    // One operation per panel: the page gives each its own key.
  }, []);

  const runningLabel = (current: OperationStatus) => {
    const left = timeLeftMs(current.bytesDone, current.bytesTotal, Date.now() - began);
    const running = plural('files.op.running', current.total);
    return left === null ? running : `${running} · ${t('files.op.timeLeft', { time: format.duration(left) })}`;
  };

  const cancel = async () => {
    try {
      setStatus(await invoke('zelvo_files_cancel_operation', { request: { operationId: status.operationId } }));
    } catch (reason) {
      setError(failureText(reason));
    }
  };

  return (
    <section class="files-operation" data-operation={status.operationId} data-running={String(status.running)}>
      <h3>{t('files.op.title')}</h3>
      {status.running && status.bytesTotal > 0 ? (
        <Progress label={status.stopping ? t('files.op.stopping') : runningLabel(status)} done={status.bytesDone}
          total={status.bytesTotal} unit="bytes" onStop={() => void cancel()} />
      ) : status.running ? (
        <Progress label={status.stopping ? t('files.op.stopping') : plural('files.op.running', status.total)} startedAt={began}
          onStop={() => void cancel()} />
      ) : (
        <p class="files-op-ended">{endText(status)}</p>
      )}
      <ErrorText text={status.failure ?? error} />
      {status.report && (
        <>
          <ul class="files-op-report">
            {status.report.items.map((item) => (
              <li key={item.itemId} data-outcome={item.outcome}>
                <span>{item.label}</span> <span>{t(`files.outcome.${item.outcome}`)}</span>
                {item.message && <span class="error-text"> {item.message}</span>}
              </li>
            ))}
          </ul>
          <p class="files-note">{status.report.atomicityNote}</p>
        </>
      )}
    </section>
  );
}
