// The preview of a multi-item change before anything happens: the plan's items (blocked ones
// marked with the backend's reason, those the person's choice leaves as they are said so in
// plain words) and its totals. Only the user's confirmation starts the
// run; cancelling (or Escape) changes nothing. Enter confirms only when the focus is in the
// dialog and not on another of its buttons.
import type { ComponentChildren } from 'preact';
import type { Plan } from '../bridge/contract';
import { usePlural, useT } from '../i18n';
import { Dialog } from './Dialog';
import { Progress, ReservedLine } from './Progress';
import { useSubmission } from './use-submission';

export interface PlanItem {
  id: string;
  label: string;
  detail?: string;
  blocked?: string;  // the backend's text of why this item will not run
  leftOut?: string;  // why the person's own choice leaves this item as it is: not run, and no fault
}

export interface PlanPreview {
  title: string;
  items: PlanItem[];
  totals: { label: string; value: string }[];
  warnings?: string[];  // what the user should know before confirming, as texts to show
}

// A backend plan's items as the dialog lists them: each with where it goes, or its size, and
// why it is blocked.
export function planItems(plan: Plan, size: (bytes: number) => string): PlanItem[] {
  return plan.items.map((item) => ({
    id: String(item.id),
    label: item.label,
    detail: item.destinationLabel ? `→ ${item.destinationLabel}` : item.bytes > 0 ? size(item.bytes) : undefined,
    blocked: item.blockedReason ?? undefined,
  }));
}

export interface PlanConfirmDialogProps {
  plan: PlanPreview;
  onConfirm: () => Promise<void>;
  onCancel: () => void;
  children?: ComponentChildren;  // shown beside the items (what the plan reads, for instance)
}

export function PlanConfirmDialog({ plan, onConfirm, onCancel, children }: PlanConfirmDialogProps) {
  const t = useT();
  const plural = usePlural();
  const { running, error, submit } = useSubmission();
  const runnable = plan.items.some((item) => !item.blocked && !item.leftOut);

  const confirm = async () => {
    if (runnable) await submit(onConfirm);
  };

  return (
    <Dialog label={plan.title} class="plan-dialog" busy={running} onCancel={onCancel} onDefault={() => void confirm()}>
      <h2>{plan.title}</h2>
      <p class="plan-count">{plural('plan.items', plan.items.length)}</p>
      <ul class="plan-items">
        {plan.items.map((item) => (
          <li key={item.id} data-plan-item={item.id} class={item.blocked ? 'blocked' : item.leftOut ? 'left-out' : undefined}>
            <span class="plan-label">{item.label}</span>
            {item.detail && <span class="plan-detail">{item.detail}</span>}
            {item.blocked && <span class="plan-blocked">{t('plan.blocked', { reason: item.blocked })}</span>}
            {item.leftOut && <span class="plan-left-out">{item.leftOut}</span>}
          </li>
        ))}
      </ul>
      <dl class="plan-totals">
        {plan.totals.map((total) => (
          <div key={total.label}>
            <dt>{total.label}</dt>
            <dd>{total.value}</dd>
          </div>
        ))}
      </dl>
      {plan.warnings?.map((warning) => (
        <p key={warning} class="plan-warning" role="note">
          {warning}
        </p>
      ))}
      {children}
      {running && <Progress label={t('progress.working')} />}
      <ReservedLine text={error} error data-plan="refusal" />
      <div class="actions">
        <button type="button" class="primary" data-plan="confirm" data-autofocus disabled={running || !runnable} onClick={() => void confirm()}>
          {t('plan.confirm')}
        </button>
        <button type="button" data-plan="cancel" disabled={running} onClick={onCancel}>
          {t('plan.cancel')}
        </button>
      </div>
    </Dialog>
  );
}
